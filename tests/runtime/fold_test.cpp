// The fold the SQL driver hashes keys by: texts that a case- and
// accent-insensitive collation takes as equal (one that spells ß as ss, Æ as
// ae and Œ as oe) fold alike, so their keys hash alike. The table below is
// that collation's view of the upper half of Windows-1252, written as the
// characters themselves; every byte from 0x80 to 0xFF is in it once.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/base/code_page.h"

namespace rt {
namespace {

// The bytes of a text written in UTF-8.
std::string Cp1252(const char* utf8) {
  const std::optional<std::string> bytes = Utf8ToCp1252Exact(utf8);
  EXPECT_TRUE(bytes) << utf8 << " is not in the code page";
  return bytes.value_or("");
}

struct Letters {
  const char* plain;    // the letters, unaccented, as the collation takes them
  const char* members;  // every character of the upper half equal to them
};

// The letters of the upper half, by the plain letters each one equals.
const Letters kLetters[] = {
    {"a", "ÀÁÂÃÄÅàáâãäåª"},
    {"ae", "Ææ"},
    {"c", "Çç"},
    {"d", "Ðð"},
    {"e", "ÈÉÊËèéêë"},
    {"f", "ƒ"},
    {"i", "ÌÍÎÏìíîï"},
    {"n", "Ññ"},
    {"o", "ÒÓÔÕÖØòóôõöøº"},
    {"oe", "Œœ"},
    {"s", "Šš"},
    {"ss", "ß"},
    {"t", "Þþ"},
    {"u", "ÙÚÛÜùúûü"},
    {"y", "ÝýÿŸ"},
    {"z", "Žž"},
};

// What is no letter: each stays itself, equal to nothing else.
const char* const kSigns =
    "€‚„…†‡ˆ‰‹‘’“”•–—˜™›"                       // 0x80..0x9F
    "\u00A0¡¢£¤¥¦§¨©«¬\u00AD®¯°±²³´µ¶·¸¹»¼½¾¿"  // 0xA0..0xBF but ª and º (no-break space, soft hyphen)
    "×÷";
// The five bytes the code page leaves undefined.
const std::string kUndefined = "\x81\x8D\x8F\x90\x9D";

TEST(KeyFold, EveryByteOfTheUpperHalfFoldsWithWhatTheCollationTakesAsEqual) {
  std::map<int, std::string> where;  // byte -> the row that holds it
  const auto note = [&where](const std::string& bytes, const std::string& row) {
    for (unsigned char b : bytes) {
      EXPECT_TRUE(b >= 0x80) << row << " holds an ASCII byte";
      EXPECT_TRUE(where.emplace(b, row).second) << "byte " << int(b) << " is in " << where[b] << " and " << row;
    }
  };

  for (const Letters& l : kLetters) {
    const std::string members = Cp1252(l.members);
    note(members, l.plain);
    std::string upper = l.plain;
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    for (const char m : members) {
      const std::string one(1, m);
      SCOPED_TRACE(Cp1252ToUtf8(one) + " with " + l.plain);
      EXPECT_EQ(FoldForComparison(one), FoldForComparison(l.plain));
      EXPECT_EQ(FoldForComparison(one), FoldForComparison(upper));
      // In a text, beside other letters, it folds the same.
      EXPECT_EQ(FoldForComparison("x" + one + "b"), FoldForComparison("X" + upper + "B"));
    }
  }
  // Letters that are not equal fold apart.
  for (const Letters& a : kLetters)
    for (const Letters& b : kLetters)
      if (&a != &b) {
        EXPECT_NE(FoldForComparison(Cp1252(a.members).substr(0, 1)), FoldForComparison(Cp1252(b.members).substr(0, 1)))
            << a.plain << " and " << b.plain;
      }

  const std::string signs = Cp1252(kSigns);
  note(signs, "signs");
  note(kUndefined, "undefined");
  for (const char s : signs + kUndefined) {
    const std::string one(1, s);
    EXPECT_EQ(FoldForComparison(one), one) << "byte " << int(static_cast<unsigned char>(s));
  }

  for (int b = 0x80; b <= 0xFF; ++b) EXPECT_TRUE(where.count(b)) << "byte " << b << " is in no row";
}

// Whole keys a case- and accent-insensitive collation takes as equal fold alike.
TEST(KeyFold, KeysTheCollationTakesAsEqualFoldAlike) {
  const std::vector<std::vector<const char*>> equal = {
      {"Ÿvonne", "ÿvonne", "Ývonne", "ývonne", "YVONNE"},
      {"Straße", "STRASSE", "strasse"},
      {"Æro", "aero", "AERO"},
      {"Œuvre", "oeuvre", "OEUVRE"},
      {"Peña Ñandú", "PENA NANDU"},
      {"Šibenik Žalec", "sibenik zalec"},
      {"Ça va", "CA VA"},
  };
  for (const auto& texts : equal)
    for (const char* t : texts) {
      EXPECT_EQ(FoldForComparison(Cp1252(t)), FoldForComparison(Cp1252(texts[0]))) << t << " and " << texts[0];
    }
}

}  // namespace
}  // namespace rt
