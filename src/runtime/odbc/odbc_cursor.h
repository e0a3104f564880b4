// Rows of a statement's result, read through the driver in the kinds asked.
#pragma once

#include <memory>
#include <vector>

#include "runtime/odbc/odbc_call.h"
#include "runtime/odbc/odbc_params.h"
#include "runtime/odbc/server_watch.h"
#include "runtime/sql/sql_session.h"

namespace rt::odbc {

// The rows of the statement run on stmt, read as kinds. params: the storage
// its parameters are bound to, kept as long as the cursor. asTexts: numbers
// and stamps are read as texts and checked, for a server whose columns hold
// any value. bind: the driver reads any column with SQLGetData, bound ones
// too, so the columns are bound at the first fetch and a value longer than
// its buffer is read again whole. Every fetch waits on the server within the
// statement bound of watch.
std::unique_ptr<SqlCursor> OpenCursor(std::shared_ptr<ServerWatch> watch, StmtHandle stmt,
                                      std::vector<SqlValue::Kind> kinds, std::unique_ptr<BoundParams> params,
                                      bool asTexts = false, bool bind = false);

}  // namespace rt::odbc
