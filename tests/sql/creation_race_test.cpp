// A table another process makes between the program's check and its
// creation, through the real driver manager on each backend: the creation's
// refused CREATE TABLE is rolled back before the table is looked at again, so
// the other process's table is opened as it is, its rows kept, on a server
// whose refusal ends the transaction as on any other.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "runtime/files/files.h"
#include "runtime/odbc/odbc_session.h"
#include "sql/odbc_backends.h"
#include "sql/sql_fixtures.h"
#include "support/creation_road.h"
#include "support/database_probe.h"

using namespace rt;
using namespace testsupport;

namespace {

class CreationRace : public OdbcBackends {};

TEST_P(CreationRace, ATableMadeSinceTheCheckIsOpenedAsItIs) {
  auto decl = Hdscrap().Decl("HDSCRAP", Owner("a"));
  const std::string probe = Probe(Database("a"));
  // The other process's table, of the program's layout, kept aside until the check has been made.
  {
    FileBlock made(*decl);
    CREATE(made);
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  }
  ASSERT_TRUE(Execute(probe, "INSERT INTO HDSCRAP (PK_CONTROL) VALUES (7)"));
  ASSERT_TRUE(Execute(probe, "ALTER TABLE HDSCRAP RENAME TO HDSAVED"));
  UseNewDriver();
  FileBlock f(*decl);
  OPEN(f);
  ASSERT_EQ(LastErrorCode(), kFileNotFound) << ErrorTextForMessage();
  ASSERT_TRUE(Execute(probe, "ALTER TABLE HDSAVED RENAME TO HDSCRAP"));
  observer_->ends.clear();
  CREATE(f);
  EXPECT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  EXPECT_EQ(observer_->ends, std::vector<std::string>{"rollback"});
  OPEN(f);
  EXPECT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  EXPECT_EQ(Rows(probe, "SELECT PK_CONTROL FROM HDSCRAP"), std::vector<std::string>{"7"});
}

// Another connection is creating the table in a transaction of its own when
// the creation sends its CREATE TABLE; the other commits a moment later. The
// server holds the CREATE TABLE on the other's lock, or refuses it while the
// other holds the database, or, once the other has committed, refuses a
// second entry of the name in its own catalog. A creation of its own waits
// and opens the other's table as it is. One inside a transaction begun
// already (a migration's) cannot undo its part: it answers Access Denied,
// the table held by another connection, for its owner to undo and try again.
TEST_P(CreationRace, ATableAnotherConnectionIsCreatingIsWaitedForOrToldAsHeld) {
  auto decl = Hdscrap().Decl("HDSCRAP", Owner("a"));
  const std::string probe = Probe(Database("a"));
  // The table's statements, learned from a creation that is then dropped, each in a call of its own.
  {
    CreationOneByOne oneByOne;
    FileBlock made(*decl);
    CREATE(made);
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  }
  std::vector<std::string> creates;
  for (const std::string& sql : observer_->statements)
    if (sql.starts_with("CREATE ")) creates.push_back(sql);
  ASSERT_FALSE(creates.empty());
  for (const bool joined : {false, true}) {
    SCOPED_TRACE(joined ? "in a transaction begun already" : "a creation of its own");
    ASSERT_TRUE(Execute(probe, "DROP TABLE HDSCRAP"));
    UseNewDriver();
    FileBlock f(*decl);
    OPEN(f);
    ASSERT_EQ(LastErrorCode(), kFileNotFound) << ErrorTextForMessage();
    if (joined) {
      BeginTransaction(f);
      ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    }
    auto other = rt::OdbcConnect(Owner("a"));
    ASSERT_TRUE(other) << other.error().message;
    ASSERT_TRUE((*other)->BeginTransaction());
    for (const std::string& sql : creates) ASSERT_TRUE((*other)->Exec(sql, {})) << sql;
    ASSERT_TRUE((*other)->Exec("INSERT INTO HDSCRAP (PK_CONTROL) VALUES (7)", {}));
    std::thread commits([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      EXPECT_TRUE((*other)->EndTransaction(true));
    });
    CREATE(f);
    const int created = LastErrorCode();
    const std::string why = ErrorTextForMessage();
    commits.join();
    if (joined) {
      RollbackTransaction(f);
      // SQLite answers an existing table as any other refusal: it is refused all the same.
      if (GetParam() == "SQLite") {
        EXPECT_EQ(created, kFileSystemError) << why;
      } else {
        EXPECT_EQ(created, kAccessDenied) << why;
        EXPECT_NE(why.find("Another connection is creating the table"), std::string::npos) << why;
      }
    } else {
      EXPECT_EQ(created, kNoError) << why;
    }
    OPEN(f);
    EXPECT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    EXPECT_EQ(Rows(probe, "SELECT PK_CONTROL FROM HDSCRAP"), std::vector<std::string>{"7"});
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, CreationRace, ::testing::Values("SQLite", "SqlServerStandIn", "PostgreSQL"),
                         [](const auto& info) { return info.param; });

}  // namespace
