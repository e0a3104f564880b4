// Whole numbers past 32 bits (an unsigned long field reaches 4,294,967,295)
// sent as parameters, in queued rows and in a statement of one row, on each
// backend: each arrives as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/odbc/odbc_session.h"
#include "runtime/sql/row_batch.h"
#include "sql/odbc_backends.h"
#include "support/sql_status.h"

namespace {

using rt::SqlValue;

class QueuedValuesRange : public testsupport::OdbcBackends {
 protected:
  std::unique_ptr<rt::SqlSession> Connect() {
    rt::SqlResult<std::unique_ptr<rt::SqlSession>> session = rt::OdbcConnect(Owner("a"));
    EXPECT_TRUE(testsupport::IsOk(session));
    return session ? rt::WithRowBatches(std::move(*session)) : nullptr;
  }
};

// Whole numbers each side of 32 bits, queued and sent in one batch: each
// arrives as it was, none wrapped into another number.
TEST_P(QueuedValuesRange, WholeNumbersPast32BitsArriveAsSent) {
  const std::vector<int64_t> numbers = {0,          -1,          2147483647,  2147483648,
                                        4294967295, -2147483648, -2147483649, 9999999999};
  std::unique_ptr<rt::SqlSession> session = Connect();
  ASSERT_TRUE(session);
  ASSERT_TRUE(testsupport::IsOk(session->Exec("CREATE TABLE WIDEN (N INTEGER, W BIGINT)", {})));
  const rt::InsertHead head = std::make_shared<const rt::InsertInto>(rt::InsertInto{"WIDEN", "N, W"});
  ASSERT_TRUE(testsupport::IsOk(session->BeginTransaction()));
  for (size_t n = 0; n < numbers.size(); ++n)
    ASSERT_TRUE(testsupport::IsOk(
        session->ExecDeferred(head, {SqlValue::Long(static_cast<int64_t>(n)), SqlValue::Long(numbers[n])})));
  ASSERT_TRUE(testsupport::IsOk(session->EndTransaction(true)));
  // The statement of one row too.
  ASSERT_TRUE(testsupport::IsOk(
      session->Exec("INSERT INTO WIDEN (N, W) VALUES (?, ?)", {SqlValue::Long(100), SqlValue::Long(4294967295)})));

  std::vector<std::string> expected;
  for (int64_t w : numbers) expected.push_back(std::to_string(w));
  expected.push_back("4294967295");
  EXPECT_EQ(testsupport::Rows(Probe(Database("a")), "SELECT CAST(W AS VARCHAR(30)) FROM WIDEN ORDER BY N"), expected);
}

INSTANTIATE_TEST_SUITE_P(Backends, QueuedValuesRange, ::testing::Values("SQLite", "SqlServerStandIn", "PostgreSQL"),
                         [](const auto& info) { return info.param; });

}  // namespace
