// A catalog query's list of names, in its server's own text of an array: a
// name in it is as the catalog keeps it, each escape undone.
#include "runtime/sql/catalog_names.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "runtime/base/text.h"

namespace rt {

namespace {

// The characters from text[i] up to the next quote or backslash (or the end)
// appended to out; i then there. A plain loop: names are short, and a search
// for either of two characters costs more than the run.
void AppendPlainRun(std::string_view text, size_t& i, std::string& out) {
  const size_t from = i;
  while (i < text.size() && text[i] != '"' && text[i] != '\\') ++i;
  out.append(text.data() + from, i - from);
}

// Room for a list's names at once where they are the first of their table: a
// comma follows each name but the last (a name may hold commas too, which
// only gives more room).
void ReserveForList(std::string_view text, std::vector<std::string>& names) {
  if (names.empty()) names.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), ',')) + 1);
}

// The element of an array's text (its braces cut) at text[i] into name; i
// then past it.
bool ArrayElement(std::string_view text, size_t& i, std::string& name) {
  if (text[i] != '"') {
    const size_t from = i;
    while (i < text.size() && text[i] != ',') ++i;
    name.assign(text.substr(from, i - from));
    const bool quotable =
        std::any_of(name.begin(), name.end(), [](char c) { return c == '{' || c == '}' || c == '"' || c == '\\'; });
    return !name.empty() && !quotable && !SameText(name, "NULL");
  }
  for (++i; i < text.size(); ++i) {
    AppendPlainRun(text, i, name);
    if (i == text.size()) break;
    if (text[i] == '"') {
      ++i;
      return true;
    }
    if (++i == text.size()) return false;
    name += text[i];
  }
  return false;  // no closing quote
}

// PostgreSQL's text of a one-dimensional array, {a,b}: an element that is
// empty, holds a brace, a comma, a quote, a backslash or white space, or
// reads NULL, is in double quotes, a quote or backslash in it after a
// backslash. An unquoted NULL is a null element, which a name never is.
bool SplitArrayText(std::string_view text, std::vector<std::string>& names) {
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return false;
  const size_t end = text.size() - 1;
  ReserveForList(text, names);
  for (size_t i = 1; i < end;) {
    if (!ArrayElement(text.substr(0, end), i, names.emplace_back())) return false;
    if (i == end) return true;
    if (text[i] != ',' || ++i == end) return false;  // a comma, another element after it
  }
  return true;
}

// Appends the code point to out in UTF-8.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The four hexadecimal digits at text[i], or -1.
int32_t Hex4(std::string_view text, size_t i) {
  if (i + 4 > text.size()) return -1;
  const char* const from = text.data() + i;
  uint16_t v = 0;
  const auto [end, error] = std::from_chars(from, from + 4, v, 16);
  return error == std::errc{} && end == from + 4 ? v : -1;
}

// The escape whose letter is at text[i] into out; i then at its last character.
// A \u escape of a surrogate pair is one character.
bool JsonEscape(std::string_view text, size_t& i, std::string& out) {
  const char c = text[i];
  switch (c) {
    case '"':
    case '\\':
    case '/': out += c; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return false;
  }
  int32_t u = Hex4(text, i + 1);
  if (u < 0) return false;
  i += 4;
  if (u >= 0xDC00 && u < 0xE000) return false;
  if (u >= 0xD800 && u < 0xDC00) {
    const bool next = i + 2 < text.size() && text[i + 1] == '\\' && text[i + 2] == 'u';
    const int32_t low = next ? Hex4(text, i + 3) : -1;
    if (low < 0xDC00 || low >= 0xE000) return false;
    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    i += 6;
  }
  AppendUtf8(static_cast<char32_t>(u), out);
  return true;
}

// The JSON string at text[i] (its opening quote) into out; i then past its
// closing quote.
bool JsonString(std::string_view text, size_t& i, std::string& out) {
  if (i >= text.size() || text[i] != '"') return false;
  for (++i; i < text.size(); ++i) {
    AppendPlainRun(text, i, out);
    if (i == text.size()) break;
    if (text[i] == '"') {
      ++i;
      return true;
    }
    if (++i >= text.size() || !JsonEscape(text, i, out)) return false;
  }
  return false;
}

// A JSON array of strings, ["a","b"], as SQLite's json_group_array writes it
// (no white space), or with white space between its tokens.
bool SplitJsonArray(std::string_view text, std::vector<std::string>& names) {
  size_t i = 0;
  const auto skipSpace = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  };
  skipSpace();
  if (i >= text.size() || text[i] != '[') return false;
  ++i;
  skipSpace();
  if (i < text.size() && text[i] == ']') {
    ++i;
    skipSpace();
    return i == text.size();
  }
  ReserveForList(text, names);
  while (true) {
    skipSpace();
    if (!JsonString(text, i, names.emplace_back())) return false;
    skipSpace();
    if (i >= text.size()) return false;
    if (text[i] == ']') break;
    if (text[i] != ',') return false;
    ++i;
  }
  ++i;
  skipSpace();
  return i == text.size();
}

}  // namespace

bool SplitCatalogNames(CatalogForm form, std::string_view text, std::vector<std::string>& names) {
  const size_t had = names.size();
  bool ok = true;
  switch (form) {
    case CatalogForm::RowEach: names.emplace_back(text); break;
    case CatalogForm::ArrayText: ok = SplitArrayText(text, names); break;
    case CatalogForm::JsonArray: ok = SplitJsonArray(text, names); break;
  }
  if (!ok) names.resize(had);
  return ok;
}

}  // namespace rt
