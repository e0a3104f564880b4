// What a server reports about itself through ODBC: its identifier rules,
// keywords and name, and the rows of its type list, by ODBC 2 type codes.
// The session reads them; the SQL form is built from them.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "runtime/sql/server_dialect.h"

namespace rt {

// ODBC 2 SQL data type codes the driver works with.
namespace sqlcode {
inline constexpr int kWLongVarChar = -10, kWVarChar = -9, kWChar = -8, kBit = -7, kTinyInt = -6,
                     kBigInt = -5, kLongVarBinary = -4, kVarBinary = -3, kBinary = -2,
                     kLongVarChar = -1, kChar = 1, kNumeric = 2, kDecimal = 3, kInteger = 4,
                     kSmallInt = 5, kFloat = 6, kReal = 7, kDouble = 8, kDate = 9, kTime = 10,
                     kTimestamp = 11, kVarChar = 12;
}

// One row of the server's type list (SQLGetTypeInfo).
struct TypeInfoRow {
  int dataType = 0;
  std::string typeName;
  std::optional<std::string> createParams;
};

// A set of words looked up by any text, with no copy of it made: the hash
// of a string and of its view are the same.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// A set of words, looked up for every column name of every table a program
// start opens. Few names share a length, a first and a last character with
// any word: a bitmap of those three says so before the set is hashed.
class WordSet {
 public:
  void insert(std::string word);
  void clear();
  bool contains(std::string_view word) const { return MayHold(word) && words_.contains(word); }
  // False when no word has the text's length, first and last character.
  bool MayHold(std::string_view word) const {
    return word.empty() || may_[Slot(word.size(), word.front(), word.back())];
  }
  bool MayHold(size_t size, char first, char last) const { return may_[Slot(size, first, last)]; }
  size_t size() const { return words_.size(); }
  friend bool operator==(const WordSet& a, const WordSet& b) { return a.words_ == b.words_; }

 private:
  static constexpr size_t kSlots = 4096;
  static size_t Slot(size_t size, char first, char last) {
    const uint32_t key = static_cast<uint32_t>(size & 0xFFFF) << 16 |
                         static_cast<uint32_t>(static_cast<uint8_t>(first)) << 8 | static_cast<uint8_t>(last);
    return (key * 2654435761U) >> 20;  // the top 12 bits: kSlots
  }

  std::unordered_set<std::string, TextHash, std::equal_to<>> words_;
  std::bitset<kSlots> may_;
};

// What the server reports about identifiers and columns.
struct ServerInfo {
  std::string identifierQuote = "\"";      // SQL_IDENTIFIER_QUOTE_CHAR
  bool quotedCaseSensitive = false;        // SQL_QUOTED_IDENTIFIER_CASE == SQL_IC_SENSITIVE
  bool nonNullableColumns = true;          // SQL_NON_NULLABLE_COLUMNS == SQL_NNC_NON_NULL
  int identifierCase = 0;                  // SQL_IDENTIFIER_CASE (1 upper, 2 lower, 3 sensitive, 4 mixed)
  WordSet keywords;                        // SQL_KEYWORDS, upper case: looked up for every column name
  std::string searchPatternEscape;         // SQL_SEARCH_PATTERN_ESCAPE
  std::string dbmsName;                    // SQL_DBMS_NAME
  std::string dbmsVersion;                 // SQL_DBMS_VER: "major.minor.build"
  std::string driverName;                  // SQL_DRIVER_NAME: the driver's file
  bool ddlTransactions = false;            // SQL_TXN_CAPABLE == SQL_TC_ALL: DDL can be rolled back

  // What the server means by its refusals and how it behaves, by its name.
  const ServerDialect& Dialect() const { return DialectOf(dbmsName); }
  // What the driver needs to be sent, by its name.
  const DriverDialect& Driver() const { return DriverDialectOf(driverName); }

  // Whether a quoted name matches only the name in the same letter case: as the
  // driver answers, unless the server matches every name in any case.
  bool QuotedNamesKeepCase() const { return quotedCaseSensitive && !Dialect().namesMatchInAnyCase; }

  // The major version, the number dbmsVersion begins with; 0 when none.
  int MajorVersion() const;

  // Reads the comma-separated SQL_KEYWORDS text.
  void SetKeywords(std::string_view commaList);
};

}  // namespace rt
