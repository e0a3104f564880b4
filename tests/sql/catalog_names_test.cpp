// The catalog query's list of a table's columns in each server's text of an
// array: every name back as the catalog keeps it, whatever the server had to
// quote or escape in it; a text not of its form is refused whole.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/sql/catalog_names.h"

using namespace rt;

namespace {

using Names = std::vector<std::string>;

struct Case {
  CatalogForm form;
  const char* text;
  std::optional<Names> names;  // none: refused
};

TEST(CatalogNames, SplitEachFormOrRefuseIt) {
  const Case cases[] = {
      // PostgreSQL: an element with a brace, comma, quote, backslash or space,
      // an empty one and one reading NULL in any case are quoted.
      {CatalogForm::ArrayText, "{}", Names{}},
      {CatalogForm::ArrayText, "{unico}", Names{"unico"}},
      {CatalogForm::ArrayText, "{unico,UNICOREFERE,fecha_mod}", Names{"unico", "UNICOREFERE", "fecha_mod"}},
      {CatalogForm::ArrayText, R"({"a,b","x y","q\"uote","back\\slash","{brace}","NULL","null",""})",
       Names{"a,b", "x y", "q\"uote", "back\\slash", "{brace}", "NULL", "null", ""}},
      {CatalogForm::ArrayText, "{año,\"Año b\"}", Names{"año", "Año b"}},
      {CatalogForm::ArrayText, "{\"tab\there\",\"new\nline\"}", Names{"tab\there", "new\nline"}},
      {CatalogForm::ArrayText, "{NULL}", std::nullopt},  // a null element: never a name
      {CatalogForm::ArrayText, "{a\"b}", std::nullopt},
      {CatalogForm::ArrayText, "{Null,a}", std::nullopt},
      {CatalogForm::ArrayText, "{a,}", std::nullopt},
      {CatalogForm::ArrayText, "{,a}", std::nullopt},
      {CatalogForm::ArrayText, "{\"a}", std::nullopt},
      {CatalogForm::ArrayText, "{\"a\"b}", std::nullopt},
      {CatalogForm::ArrayText, "{a", std::nullopt},  // cut short
      {CatalogForm::ArrayText, "a,b", std::nullopt},
      {CatalogForm::ArrayText, "", std::nullopt},
      // SQLite: a JSON array of strings, each escape undone.
      {CatalogForm::JsonArray, "[]", Names{}},
      {CatalogForm::JsonArray, R"(["UNICO","unicorefere"])", Names{"UNICO", "unicorefere"}},
      {CatalogForm::JsonArray,
       R"(["a,b","q\"uote","back\\slash","s\/l","\t\n\r\b\f","\u0001","\u00e9","\ud83d\ude00","[x]"])",
       Names{"a,b", "q\"uote", "back\\slash", "s/l", "\t\n\r\b\f", "\x01", "\xC3\xA9", "\xF0\x9F\x98\x80", "[x]"}},
      {CatalogForm::JsonArray, " [ \"a\" , \"b\" ] ", Names{"a", "b"}},
      {CatalogForm::JsonArray, "[\"año\"]", Names{"año"}},
      {CatalogForm::JsonArray, R"(["a",])", std::nullopt},
      {CatalogForm::JsonArray, R"(["a")", std::nullopt},  // cut short
      {CatalogForm::JsonArray, R"(["a\"])", std::nullopt},
      {CatalogForm::JsonArray, R"(["\u00C9\u00c9"])", Names{"\xC3\x89\xC3\x89"}},
      {CatalogForm::JsonArray, R"(["\ud83d"])", std::nullopt},  // half a pair
      {CatalogForm::JsonArray, R"(["\ud83d\u0041"])", std::nullopt},
      {CatalogForm::JsonArray, R"(["\ude00"])", std::nullopt},
      {CatalogForm::JsonArray, R"(["\x41"])", std::nullopt},
      {CatalogForm::JsonArray, R"([1])", std::nullopt},
      {CatalogForm::JsonArray, R"(["a"] x)", std::nullopt},
      // A row a column: the value is the name.
      {CatalogForm::RowEach, "{a,b}", Names{"{a,b}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Names names{"before"};
    const bool ok = SplitCatalogNames(c.form, c.text, names);
    EXPECT_EQ(ok, c.names.has_value());
    Names want{"before"};
    if (c.names) want.insert(want.end(), c.names->begin(), c.names->end());
    EXPECT_EQ(names, want);  // a refused text adds nothing
  }
}

}  // namespace
