// A PostgreSQL server that goes silent in the middle of an exchange, through
// the tests' stalling proxy: in the login, in the middle of a batch of rows,
// after a COMMIT went out, at a CREATE TABLE. Each wait ends when its bound
// runs out with a refusal that says so, the connection counts as lost, and a
// new connection afterwards works. The bounds are the tests' short ones.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/odbc/odbc_session.h"
#include "runtime/sql/row_batch.h"
#include "runtime/sql/owner_text.h"
#include "runtime/sql/server_dialect.h"
#include "runtime/test_hooks.h"
#include "support/cut_proxy.h"
#include "support/database_probe.h"
#include "support/program_state.h"
#include "support/sql_status.h"

namespace {

using rt::SqlValue;
using testsupport::CutProxy;
using Direction = CutProxy::Direction;

constexpr std::chrono::seconds kTestBound{3};
constexpr const char* kBoundRanOut = "The server did not answer within 3 seconds";
// How long a stall holds at most: a client that never gives up fails the test instead of holding it.
constexpr std::chrono::seconds kOuterLimit{60};

class SilentServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto pg = testsupport::UsePgTestServer();
    if (!pg) GTEST_SKIP() << "no PostgreSQL test server";
    pg_ = *pg;
    ASSERT_TRUE(testsupport::EmptySchema(pg_.ConnectionString("ortavia_scratch")));
    rt::SetServerBoundsForTesting(rt::ServerBounds{kTestBound, kTestBound});
    state_.emplace(testsupport::ProgramState::Options{.sqlDriver = "PostgreSQL Unicode"});
  }
  void TearDown() override {
    state_.reset();
    rt::SetServerBoundsForTesting(std::nullopt);
  }

  // The owner text of the scratch database through the proxy.
  std::string Owner(const CutProxy& proxy) const {
    return "127.0.0.1," + rt::OwnerPart("ortavia_scratch") + "," + rt::OwnerPart(pg_.login) + "," +
           rt::OwnerPart(pg_.password) + ",Port=" + std::to_string(proxy.port());
  }
  std::unique_ptr<rt::SqlSession> Connect(const CutProxy& proxy) {
    rt::SqlResult<std::unique_ptr<rt::SqlSession>> session = rt::OdbcConnect(Owner(proxy));
    if (!session) {
      ADD_FAILURE() << session.error().state << " " << session.error().message;
      return nullptr;
    }
    return rt::WithRowBatches(std::move(*session));
  }
  // A new connection through the proxy takes a statement and answers a query.
  void NextConnectionWorks(const CutProxy& proxy) {
    std::unique_ptr<rt::SqlSession> session = Connect(proxy);
    ASSERT_TRUE(session);
    EXPECT_TRUE(testsupport::IsOk(session->Exec("CREATE TEMPORARY TABLE SILENT_AFTER (N INTEGER)", {})));
    auto cursor = session->Query("SELECT count(*) FROM SILENT_AFTER", {}, {SqlValue::Kind::Long});
    ASSERT_TRUE(testsupport::IsOk(cursor));
    std::vector<SqlValue> row;
    ASSERT_TRUE(testsupport::IsOk((*cursor)->Fetch(row)));
    EXPECT_EQ(row.at(0).i, 0);
    EXPECT_FALSE(session->Broken());
  }

  testsupport::PgTestServer pg_;
  std::optional<testsupport::ProgramState> state_;
};

// A watcher that stalls the connection the first time its client sends the
// text: the server's answer to it never comes (toServer false), or the rest of
// the client's message never goes, from `past` bytes after the chunk that
// carried the text.
struct StallAt {
  std::string text;
  bool toServer = false;
  int64_t past = 0;
  CutProxy* proxy = nullptr;
  std::atomic<bool> armed{false};

  CutProxy::Watcher Watcher() {
    return [this](const CutProxy::Chunk& c) {
      if (c.direction != Direction::ClientToServer || armed ||
          std::string_view(c.data, c.size).find(text) == std::string_view::npos)
        return;
      armed = true;
      proxy->Arm(toServer
                     ? CutProxy::Rule{CutProxy::Action::Stall, Direction::ClientToServer,
                                      c.offset + static_cast<int64_t>(c.size) + past, c.connection, false, kOuterLimit}
                     : CutProxy::Rule{CutProxy::Action::Stall, Direction::ServerToClient, c.otherBytes, c.connection,
                                      false, kOuterLimit});
    };
  }
};

void ExpectBoundRanOut(const rt::SqlError& error) {
  EXPECT_EQ(error.state, "HYT00");
  EXPECT_EQ(error.message, kBoundRanOut);
}

TEST_F(SilentServer, ALoginThatStallsEndsWithinTheLoginBound) {
  struct Case {
    const char* where;
    Direction direction;
    int64_t offset;
  };
  for (const Case& c : {Case{"after 300 bytes of the client", Direction::ClientToServer, 300},
                        Case{"after the server's first byte", Direction::ServerToClient, 1}}) {
    SCOPED_TRACE(c.where);
    CutProxy proxy(std::stoi(pg_.port));
    proxy.Arm(CutProxy::Rule{CutProxy::Action::Stall, c.direction, c.offset, 0, false, kOuterLimit});
    rt::SqlResult<std::unique_ptr<rt::SqlSession>> session = rt::OdbcConnect(Owner(proxy));
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(proxy.Acted(), 1);
    EXPECT_EQ(session.error().state, "HYT00");
    EXPECT_EQ(session.error().message, "The server did not answer the login within 3 seconds");
    // Not tried again in the same run of the press.
    EXPECT_TRUE(session.error().unanswered);
    NextConnectionWorks(proxy);
  }
}

TEST_F(SilentServer, AStatementThatStallsEndsWithinItsBoundAndTheConnectionCountsAsLost) {
  const std::vector<SqlValue> row = {SqlValue::Long(1),      SqlValue::Text("uno"),    SqlValue::Long(2),
                                     SqlValue::Text("dos"),  SqlValue::Long(3),        SqlValue::Text("tres"),
                                     SqlValue::Long(4),      SqlValue::Text("cuatro"), SqlValue::Long(5),
                                     SqlValue::Text("cinco")};
  const std::string table =
      "CREATE TABLE SILENT_ROWS (A INTEGER, B VARCHAR(10), C INTEGER, D VARCHAR(10), "
      "E INTEGER, F VARCHAR(10), G INTEGER, H VARCHAR(10), I INTEGER, J VARCHAR(10))";
  const auto head =
      std::make_shared<const rt::InsertInto>(rt::InsertInto{"SILENT_ROWS", "A, B, C, D, E, F, G, H, I, J"});
  struct Case {
    const char* where;
    const char* text;  // what the client sends when the server goes silent
    bool toServer;     // the client's message stops halfway, else the server's answer never comes
    bool inTransaction;
  };
  const Case cases[] = {
      {"in the middle of a batch of rows", "INSERT INTO SILENT_ROWS", true, true},
      {"after the COMMIT went out", "COMMIT", false, true},
      {"at a CREATE TABLE in a transaction", "CREATE TABLE SILENT_NEW", false, true},
      {"at a CREATE TABLE", "CREATE TABLE SILENT_NEW", false, false},
      {"at a query", "SELECT count(*) FROM SILENT_ROWS", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ASSERT_TRUE(testsupport::EmptySchema(pg_.ConnectionString("ortavia_scratch")));
    StallAt stall{c.text, c.toServer, 1000};
    CutProxy proxy(std::stoi(pg_.port), stall.Watcher());
    stall.proxy = &proxy;
    std::unique_ptr<rt::SqlSession> session = Connect(proxy);
    ASSERT_TRUE(session);
    ASSERT_TRUE(testsupport::IsOk(session->Exec(table, {})));
    if (c.inTransaction) {
      ASSERT_TRUE(testsupport::IsOk(session->BeginTransaction()));
    }
    rt::SqlStatus refused;
    const std::string_view text = c.text;
    if (text.starts_with("INSERT")) {
      // Rows until a batch goes out: many thousands of parameters, far more
      // than the proxy hands on in one piece.
      for (int i = 0; i < 20000 && refused; ++i) refused = session->ExecDeferred(head, std::vector<SqlValue>(row));
    } else if (text.starts_with("COMMIT")) {
      ASSERT_TRUE(
          session->Exec("INSERT INTO SILENT_ROWS (A, B, C, D, E, F, G, H, I, J) VALUES (?,?,?,?,?,?,?,?,?,?)", row)
              .ok());
      refused = session->EndTransaction(true);
    } else if (text.starts_with("CREATE")) {
      refused = session->Exec("CREATE TABLE SILENT_NEW (N INTEGER)", {});
    } else {
      auto cursor = session->Query(c.text, {}, {SqlValue::Kind::Long});
      if (!cursor) refused = rt::Failed(cursor.error());
    }
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(stall.armed);
    EXPECT_EQ(proxy.Acted(), 1);
    ExpectBoundRanOut(refused.error());
    EXPECT_TRUE(session->Info().Dialect().Means(refused.error(), rt::Refusal::ConnectionLost));
    EXPECT_TRUE(session->Broken());
    // The connection is closed: what follows is refused at once.
    if (c.inTransaction) {
      EXPECT_FALSE(session->EndTransaction(false).ok());
    }
    session.reset();
    NextConnectionWorks(proxy);
  }
}

// A table another connection holds locked: the statement that waits for it
// is refused by the server itself at the login bound, long before the
// statement bound would cut the connection in the middle of its transaction
// (leaving its outcome unknown, told as a silent server). The refusal is the
// server's, the transaction is rolled back, and the connection goes on.
TEST_F(SilentServer, AStatementWaitingForALockIsRefusedByTheServerAtTheLoginBound) {
  rt::SetServerBoundsForTesting(rt::ServerBounds{std::chrono::seconds(1), std::chrono::seconds(20)});
  CutProxy proxy(std::stoi(pg_.port));
  std::unique_ptr<rt::SqlSession> session = Connect(proxy), holder = Connect(proxy);
  ASSERT_TRUE(session && holder);
  ASSERT_TRUE(testsupport::IsOk(session->Exec("CREATE TABLE LOCKED_ROWS (N INTEGER)", {})));
  ASSERT_TRUE(testsupport::IsOk(holder->BeginTransaction()));
  ASSERT_TRUE(testsupport::IsOk(holder->Exec("LOCK TABLE LOCKED_ROWS IN ACCESS EXCLUSIVE MODE", {})));

  ASSERT_TRUE(testsupport::IsOk(session->BeginTransaction()));
  const rt::SqlStatus refused = session->Exec("INSERT INTO LOCKED_ROWS (N) VALUES (1)", {});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(rt::DialectOf("PostgreSQL").Means(refused.error(), rt::Refusal::Busy))
      << refused.error().state << " " << refused.error().message;
  EXPECT_NE(refused.error().message.find("lock timeout"), std::string::npos) << refused.error().message;
  EXPECT_FALSE(session->Broken());
  EXPECT_TRUE(testsupport::IsOk(session->EndTransaction(false)));

  ASSERT_TRUE(testsupport::IsOk(holder->EndTransaction(false)));
  EXPECT_TRUE(testsupport::IsOk(session->Exec("INSERT INTO LOCKED_ROWS (N) VALUES (1)", {})));

  // The bound outlives the transaction rolled back, and holds a statement
  // that commits by itself; a new connection's first statement is bounded too.
  ASSERT_TRUE(testsupport::IsOk(holder->BeginTransaction()));
  ASSERT_TRUE(testsupport::IsOk(holder->Exec("LOCK TABLE LOCKED_ROWS IN ACCESS EXCLUSIVE MODE", {})));
  std::unique_ptr<rt::SqlSession> fresh = Connect(proxy);
  ASSERT_TRUE(fresh);
  for (rt::SqlSession* waiting : {session.get(), fresh.get()}) {
    const rt::SqlStatus alone = waiting->Exec("INSERT INTO LOCKED_ROWS (N) VALUES (2)", {});
    ASSERT_FALSE(alone.ok());
    EXPECT_NE(alone.error().message.find("lock timeout"), std::string::npos) << alone.error().message;
  }
  ASSERT_TRUE(testsupport::IsOk(holder->EndTransaction(false)));
}

// The driver's listing of columns reads each column's default through a
// function that waits for the table's lock: a connection whose first act is
// listing the columns of a table another session holds locked (one made
// elsewhere, with a default) is refused by the server at the login bound too,
// not cut at the statement bound, and goes on.
TEST_F(SilentServer, ACatalogListingWaitingForALockIsRefusedByTheServerAtTheLoginBound) {
  rt::SetServerBoundsForTesting(rt::ServerBounds{std::chrono::seconds(1), std::chrono::seconds(5)});
  CutProxy proxy(std::stoi(pg_.port));
  std::unique_ptr<rt::SqlSession> holder = Connect(proxy);
  ASSERT_TRUE(holder);
  ASSERT_TRUE(testsupport::IsOk(holder->Exec("CREATE TABLE LOCKED_LISTED (ID SERIAL PRIMARY KEY, N INTEGER)", {})));
  ASSERT_TRUE(testsupport::IsOk(holder->BeginTransaction()));
  ASSERT_TRUE(testsupport::IsOk(holder->Exec("LOCK TABLE LOCKED_LISTED IN ACCESS EXCLUSIVE MODE", {})));
  for (bool oneTable : {true, false}) {
    SCOPED_TRACE(oneTable ? "the table's columns" : "the schema's columns");
    std::unique_ptr<rt::SqlSession> fresh = Connect(proxy);
    ASSERT_TRUE(fresh);
    rt::SqlStatus listed;
    if (oneTable) {
      auto columns = fresh->Columns("", "locked_listed");
      if (!columns) listed = rt::Failed(columns.error());
    } else {
      auto tables = fresh->AllColumns("public");
      if (!tables) listed = rt::Failed(tables.error());
    }
    ASSERT_FALSE(listed.ok());
    // The driver tells the server's refusal in words of its own.
    EXPECT_NE(listed.error().state, "HYT00") << listed.error().message;
    EXPECT_FALSE(fresh->Broken());
  }
  ASSERT_TRUE(testsupport::IsOk(holder->EndTransaction(false)));
}

// The new connection's end of a session lost at its COMMIT is part of the
// login: a server that takes the login and then leaves the query that ends
// the lost session unanswered is given up on at the login bound, and told so,
// not at the statement bound.
TEST_F(SilentServer, EndingALostSessionWaitsNoLongerThanTheLoginBound) {
  rt::SetServerBoundsForTesting(rt::ServerBounds{std::chrono::seconds(1), kTestBound});
  std::atomic<int> stalled{0};
  std::unique_ptr<CutProxy> proxy;
  proxy = std::make_unique<CutProxy>(std::stoi(pg_.port), [&](const CutProxy::Chunk& c) {
    const std::string_view text(c.data, c.size);
    if (c.direction != Direction::ClientToServer) return;
    const bool commit = stalled == 0 && text.find("COMMIT") != std::string_view::npos;
    const bool ending = stalled == 1 && text.find("pg_terminate_backend") != std::string_view::npos;
    if (!commit && !ending) return;
    ++stalled;
    proxy->Arm(CutProxy::Rule{CutProxy::Action::Stall, Direction::ServerToClient, c.otherBytes, c.connection, false,
                              kOuterLimit});
  });
  {
    std::unique_ptr<rt::SqlSession> session = Connect(*proxy);
    ASSERT_TRUE(session);
    ASSERT_TRUE(testsupport::IsOk(session->BeginTransaction()));
    ASSERT_TRUE(testsupport::IsOk(session->Exec("CREATE TEMPORARY TABLE LOST_AT_END (N INTEGER)", {})));
    const rt::SqlStatus committed = session->EndTransaction(true);
    ASSERT_FALSE(committed.ok());
    ASSERT_TRUE(session->Broken());
  }
  ASSERT_EQ(stalled, 1);
  rt::SqlResult<std::unique_ptr<rt::SqlSession>> again = rt::OdbcConnect(Owner(*proxy));
  EXPECT_EQ(stalled, 2) << "the lost session was not asked to end";
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().state, "HYT00");
  EXPECT_NE(again.error().message.find("1 second"), std::string::npos) << again.error().message;
}

}  // namespace
