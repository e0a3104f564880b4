// A server that took a connection and did not answer it within the login
// bound: the connect ends, refused as unanswered; in the same run every table
// of that owner is refused at once with the same error, instead of waiting
// the bound again; the next run tries anew. No other refused connection is
// tried again in the run either: a refused login counts against the account at
// each attempt, and a driver may tell it as it tells a server it could not reach.
// A server not reached is told with the driver's record that says why.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>

#include "runtime/files/files.h"
#include "runtime/odbc/connection_string.h"
#include "runtime/odbc/odbc_call.h"
#include "runtime/odbc/odbc_session.h"
#include "runtime/sql/sql_driver.h"
#include "sql/sql_fixtures.h"
#include "support/program_state.h"
#include "support/silent_listener.h"
#include "support/sqlserver_double.h"

using namespace rt;
using namespace testsupport;

namespace {

// A loopback server that accepts the connection and never answers, reached
// through psqlODBC by the program's own connect: the connect ends, refused
// and marked unanswered, once the login bound has run out. The outer limit,
// well past the bound, only keeps a connect that never ends from holding the
// tests.
TEST(UnansweredConnection, ASilentServerIsRefusedAsUnansweredOnceTheLoginBoundRunsOut) {
  ProgramState state({.sqlDriver = "PostgreSQL Unicode"});
  Listener server(true);
  ASSERT_NE(server.port(), 0) << "no loopback port";
  const std::string owner = "127.0.0.1,datos,admin,clave,Port=" + std::to_string(server.port());
  auto connecting = std::async(std::launch::async, [&] { return OdbcConnect(owner); });
  const auto outerLimit = std::chrono::seconds(4 * kLoginTimeoutSeconds);
  const bool ended = connecting.wait_for(outerLimit) == std::future_status::ready;
  EXPECT_TRUE(ended) << "the connect had not ended after " << outerLimit.count() << " s";
  if (!ended) server.Close();  // the driver sees its connection closed and gives up
  const SqlResult<std::unique_ptr<SqlSession>> connected = connecting.get();
  EXPECT_GE(server.accepted(), 1) << "the driver never reached the listener";
  ASSERT_FALSE(connected.ok());
  EXPECT_TRUE(connected.error().unanswered) << connected.error().state << " " << connected.error().message;
}

// Whether the system's driver list registers the driver.
bool SystemDriver(const std::string& driver) {
  std::ifstream in("/etc/odbcinst.ini");
  std::string line;
  while (std::getline(in, line))
    if (line == "[" + driver + "]") return true;
  return false;
}

// A server nothing listens at, through FreeTDS, which puts a record of its own
// ("Unable to connect to data source") ahead of the one that says why: the
// failure is told with both.
TEST(UnansweredConnection, AServerNotReachedIsToldWithTheRecordThatSaysWhy) {
  if (!SystemDriver("FreeTDS")) GTEST_SKIP() << "FreeTDS is not registered (scripts/install-deps.sh installs it)";
  const Listener closed(false);  // its port refuses connections
  ASSERT_NE(closed.port(), 0) << "no loopback port";
  const std::shared_ptr<const odbc::EnvHandle> env = odbc::Environment();
  ASSERT_TRUE(env);
  SqlResult<odbc::DbcHandle> dbc = odbc::Allocate<SQL_HANDLE_DBC>(SQL_HANDLE_ENV, env->get());
  ASSERT_TRUE(dbc.ok());
  // The driver by its library, which the driver manager finds in its folder.
  std::string in = "Driver=libtdsodbc.so;Server=127.0.0.1;Port=" + std::to_string(closed.port()) +
                   ";TDS_Version=7.4;UID=admin;PWD=clave";
  const SQLRETURN rc = SQLDriverConnect(dbc->get(), nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT);
  const odbc::Answer answer = odbc::AnswerOf("SQLDriverConnect", *dbc, rc);
  ASSERT_FALSE(answer.ok());
  const std::string& told = answer.error().message;
  EXPECT_NE(told.find("Unable to connect to data source"), std::string::npos) << told;
  EXPECT_NE(told.find("\nUnable to connect: "), std::string::npos) << told;
}

TEST(UnansweredConnection, IsNotTriedAgainInTheSameRun) {
  struct Case {
    const char* name;
    SqlError refusal;
  };
  const Case cases[] = {
      {"the login bound ran out", {"S1T00", 0, "Timeout expired", "SQLDriverConnect", true}},
      {"the login was refused", {"28000", 18456, "Login failed for user 'admin'.", "SQLDriverConnect", false, true}},
      // psqlODBC's answer to a wrong password: the state of any connection it could not make.
      {"a wrong password told as a failed connection",
       {"08001", 101,
        "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  password authentication failed for user "
        "\"admin\"",
        "SQLDriverConnect"}},
      {"the server could not be reached", {"08001", 0, "Connection refused", "SQLDriverConnect"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SqlServerDouble server;
    auto driver = std::make_shared<SqlDriver>(server.Factory());
    RegisterDriver(driver);
    BeginFileRun();
    server.state().refuseLogin = c.refusal;
    const std::string owner = "127.0.0.1,51181,datos,admin";
    auto logs = Logs().Decl("LOGS", owner);
    auto imagenes = Imagenes().Decl("IMAGENES", owner);
    FileBlock a(*logs), b(*imagenes);
    OPEN(a);
    OPEN(a);
    SET_PROPERTY(a, FilePropSql, "SP_RENAME LOGS,XLOGS");
    OPEN(b);
    EXPECT_EQ(LastErrorCode(), kFileSystemError);
    EXPECT_EQ(LastFileErrorCode(), c.refusal.state);
    EXPECT_EQ(LastFileErrorText(), c.refusal.message);
    // One attempt for four operations that need the connection.
    EXPECT_EQ(server.state().owners.size(), 1U);
    EXPECT_TRUE(server.state().log.empty());
    // The server answers again: one that refused the connection is not asked
    // in this run, and the refusal is told again.
    server.state().refuseLogin.reset();
    OPEN(b);
    EXPECT_EQ(LastErrorCode(), kFileSystemError);
    EXPECT_EQ(LastFileErrorText(), c.refusal.message);
    // Another server is tried; the next run tries this one again and reaches it.
    auto other = Logs().Decl("LOGS", "otro,datos,admin");
    FileBlock o(*other);
    OPEN(o);
    EXPECT_EQ(LastErrorCode(), kFileNotFound);
    BeginFileRun();
    OPEN(b);
    EXPECT_EQ(LastErrorCode(), kFileNotFound);
    EXPECT_EQ(server.state().connects, 2);
    RegisterSqlDriver();
  }
}

}  // namespace
