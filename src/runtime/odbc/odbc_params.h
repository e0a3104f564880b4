// The parameters of a statement bound to storage of their own.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "runtime/odbc/odbc_call.h"
#include "runtime/sql/sql_session.h"

namespace rt::odbc {

// The parameters of one statement: each bound once to storage of its own,
// which later runs of the statement fill with their values; a parameter is
// bound again only when the form it goes in changes or its text outgrows the
// storage. The storage stays put until the statement is freed. Where the
// driver asks it, a stamp goes as its text.
class BoundParams {
 public:
  explicit BoundParams(bool stampsAsText) : stampsAsText_(stampsAsText) {}

  SqlStatus Set(const StmtHandle& stmt, std::span<const SqlValue> params);

 private:
  // The form a value is bound in.
  enum class As { Nothing, Number, Real, Stamp, Binary, Text };
  struct Slot {
    As as = As::Nothing;
    SQLBIGINT number = 0;  // a whole number's 64 bits: an unsigned long field passes 32
    double real = 0;
    SQL_TIMESTAMP_STRUCT stamp{};
    std::string bytes;  // text or binary, sized to its capacity
    SQLLEN length = 0;  // the length or SQL_NULL_DATA

    SqlStatus Set(const StmtHandle& handle, SQLUSMALLINT n, const SqlValue& v, bool stampsAsText);
    // Takes the value in the form wanted; true when its storage grew.
    bool Fill(const SqlValue& v, As wanted, std::string_view stampText);
    // Binds the storage in the form wanted.
    SQLRETURN Bind(SQLHSTMT stmt, SQLUSMALLINT n, As wanted);
  };
  bool stampsAsText_;
  std::vector<Slot> slots_;
};

}  // namespace rt::odbc
