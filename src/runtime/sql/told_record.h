// Which of a failed call's diagnostic records tells the failure.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/sql/sql_result.h"

namespace rt::odbc {

// The index of the record that tells the failure among the records read, in
// their order (at least one): the first that is no class-01 warning, else the
// first. A driver ranks its records, errors first, but a driver manager may put
// a warning of its own (class 01) ahead of them.
size_t ToldRecord(const std::vector<SqlError>& records);

// The text the failure is told by: the told record's, then each later
// error's (no class-01 warning) not said already, a line each. A driver may put
// a record of its own ("Unable to connect to data source") ahead of the one
// that says why (the server not reached, the login refused).
std::string ToldMessage(const std::vector<SqlError>& records, size_t told);

// Whether a record says the server refused the login: SQLSTATE class 28
// (invalid authorization), or SQL Server's "Login failed" (18456), which some
// drivers give under a general state and behind a record of their own.
bool TellsRefusedLogin(const std::vector<SqlError>& records);

}  // namespace rt::odbc
