// A table's creation on a server that takes no DDL in a transaction (the SQL
// Server stand-in answering SQL_TC_DML), through the real driver manager,
// whose connection is lost before the server took its CREATE TABLE, while
// another copy of the program makes the table and a record goes into it:
// the creation made on a new connection keeps that table and its record.
// And one lost after its CREATE TABLE leaves no table without its indexes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/files/files.h"
#include "runtime/sql/sql_driver.h"
#include "sql/odbc_backends.h"
#include "sql/sql_fixtures.h"
#include "support/database_probe.h"
#include "support/standin_modes.h"

using namespace rt;
using namespace testsupport;

namespace {

// Where a session's connection is lost: at the first statement that begins
// with `at` (empty: nowhere), which never reaches the server; `before` runs
// while it is on its way.
struct Cut {
  std::string at;
  bool done = false;
  std::function<void()> before;
};

// The program's session with its connection lost where the cut says: from
// then on every call is refused as on a connection gone.
class CutSession : public SqlSession {
 public:
  CutSession(std::unique_ptr<SqlSession> inner, std::shared_ptr<Cut> cut)
      : inner_(std::move(inner)), cut_(std::move(cut)) {}

  SqlStatus Exec(const std::string& sql, const std::vector<SqlValue>& params) override {
    if (lost_) return Gone();
    if (cut_->done || cut_->at.empty() || !sql.starts_with(cut_->at)) return inner_->Exec(sql, params);
    if (cut_->before) cut_->before();
    cut_->done = lost_ = true;
    return Gone();
  }
  SqlResult<std::unique_ptr<SqlCursor>> Query(const std::string& sql, const std::vector<SqlValue>& params,
                                              const std::vector<SqlValue::Kind>& kinds) override {
    if (lost_) return Failed(Gone().error());
    return inner_->Query(sql, params, kinds);
  }
  SqlResult<std::vector<std::string>> Columns(const std::string& schema, const std::string& table) override {
    if (lost_) return Failed(Gone().error());
    return inner_->Columns(schema, table);
  }
  SqlResult<TableColumns> AllColumns(const std::string& schema) override {
    if (lost_) return Failed(Gone().error());
    return inner_->AllColumns(schema);
  }
  SqlResult<TableColumns> QueriedColumns(const CatalogQuery& query) override {
    if (lost_) return Failed(Gone().error());
    return inner_->QueriedColumns(query);
  }
  SqlResult<std::vector<TypeInfoRow>> TypeInfo() override {
    if (lost_) return Failed(Gone().error());
    return inner_->TypeInfo();
  }
  ServerInfo Info() override { return inner_->Info(); }
  bool Broken() override { return lost_ || inner_->Broken(); }
  SqlStatus BeginTransaction() override { return lost_ ? Gone() : inner_->BeginTransaction(); }
  SqlStatus EndTransaction(bool commit) override { return lost_ ? Gone() : inner_->EndTransaction(commit); }

 private:
  static SqlStatus Gone() { return Failed(SqlError{"08S01", 0, "Communication link failure", "SQLExecDirect"}); }

  std::unique_ptr<SqlSession> inner_;
  std::shared_ptr<Cut> cut_;
  bool lost_ = false;
};

class CreationLostAnswer : public OdbcBackends {
 protected:
  // The driver under "MSSQL" from now on, its sessions cut as cut says.
  void UseCutDriver(const std::shared_ptr<Cut>& cut) {
    RegisterDriver(std::make_shared<SqlDriver>(
        [cut, observed = ObservedOdbc(observer_)](const std::string& owner) -> SqlResult<std::unique_ptr<SqlSession>> {
          SqlResult<std::unique_ptr<SqlSession>> session = observed(owner);
          if (!session) return session;
          return std::make_unique<CutSession>(std::move(*session), cut);
        }));
  }
  // The table found missing, then its creation, cut as cut says; the cut made.
  static void CreatedThroughTheCut(FileBlock& f, const Cut& cut) {
    OPEN(f);
    ASSERT_EQ(LastErrorCode(), kFileNotFound) << ErrorTextForMessage();
    CREATE(f);
    EXPECT_TRUE(cut.done);
  }
};

// The connection is lost before the server takes the CREATE TABLE, and
// another copy makes the table meanwhile and puts a record in it. The
// creation on a new connection opens that table as it is: it is not its own.
TEST_P(CreationLostAnswer, ATableAnotherCopyMadeAfterALostConnectionIsKept) {
  const StandInModes dml(kDmlTransactions);
  const std::string probe = Probe(Database("a"));
  auto decl = Hdscrap().Decl("HDSCRAP", Owner("a"));
  {
    UseCutDriver(std::make_shared<Cut>());
    FileBlock made(*decl);
    CREATE(made);
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  }
  ASSERT_TRUE(Execute(probe, "INSERT INTO HDSCRAP (PK_CONTROL) VALUES (7)"));
  ASSERT_TRUE(Execute(probe, "ALTER TABLE HDSCRAP RENAME TO HDSAVED"));
  const auto cut = std::make_shared<Cut>(
      Cut{"CREATE TABLE ", false, [&] { ASSERT_TRUE(Execute(probe, "ALTER TABLE HDSAVED RENAME TO HDSCRAP")); }});
  UseCutDriver(cut);
  FileBlock f(*decl);
  ASSERT_NO_FATAL_FAILURE(CreatedThroughTheCut(f, *cut));
  EXPECT_EQ(Rows(probe, "SELECT PK_CONTROL FROM HDSCRAP"), std::vector<std::string>{"7"}) << ErrorTextForMessage();
}

// The connection is lost after the server took the CREATE TABLE, at the
// first index: the table cannot be dropped on that connection. The next
// press must not find a table without its indexes and open it as complete.
TEST_P(CreationLostAnswer, ATableLeftWithoutItsIndexesIsNotOpenedAsComplete) {
  const StandInModes dml(kDmlTransactions);
  const std::string probe = Probe(Database("a"));
  auto decl = Hdscrap().Decl("HDSCRAP", Owner("a"));
  const auto cut = std::make_shared<Cut>(Cut{"CREATE INDEX ", false, {}});
  UseCutDriver(cut);
  {
    FileBlock f(*decl);
    ASSERT_NO_FATAL_FAILURE(CreatedThroughTheCut(f, *cut));
    EXPECT_NE(LastErrorCode(), kNoError);
  }
  UseCutDriver(std::make_shared<Cut>());
  FileBlock next(*decl);
  OPEN(next);
  EXPECT_EQ(LastErrorCode(), kFileNotFound)
      << "indexes of HDSCRAP: "
      << Rows(
             probe,
             "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'HDSCRAP' AND sql IS NOT NULL")[0];
}

INSTANTIATE_TEST_SUITE_P(Backends, CreationLostAnswer, ::testing::Values("SqlServerStandIn"),
                         [](const auto& info) { return info.param; });

}  // namespace
