// Rows sent in batches: a session over another that queues the rows handed to
// ExecDeferred and sends them, many to one INSERT in the form the server's
// dialect gives, before any other statement and at the latest before a commit.
// The session beneath is handed each batch's statement and values, as any
// other statement of them.
#pragma once

#include <memory>

#include "runtime/sql/sql_session.h"

namespace rt {

// The session, its rows sent in batches.
std::unique_ptr<SqlSession> WithRowBatches(std::unique_ptr<SqlSession> session);

}  // namespace rt
