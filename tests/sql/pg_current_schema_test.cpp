// The missing-table check on PostgreSQL where the login works in a schema of
// its own (its search_path), beside a schema of the same name in lower case:
// it answers for the tables of the schema the connection creates in, and for
// the columns that an unquoted name reaches there. Runs in schemas of its own
// in the scratch database; skipped without the PostgreSQL test server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "runtime/files/files.h"
#include "runtime/sql/catalog_cache.h"
#include "runtime/sql/owner_text.h"
#include "runtime/odbc/odbc_session.h"
#include "sql/sql_fixtures.h"
#include "support/database_probe.h"
#include "support/program_state.h"
#include "support/sql_status.h"

using namespace rt;
using namespace testsupport;

namespace {

constexpr const char* kDatabase = "ortavia_scratch";
// The connection's schema, in mixed case, and another one whose name is its
// lower-case spelling.
constexpr const char* kOwn = "OrtCatMixto";
constexpr const char* kTwin = "ortcatmixto";

class PgCurrentSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<PgTestServer> pg = UsePgTestServer();
    if (!pg) GTEST_SKIP() << "no PostgreSQL test server";
    pg_ = *pg;
    DropSchemas();
    ASSERT_TRUE(Execute(Probe(), std::string("CREATE SCHEMA \"") + kOwn + "\""));
    ASSERT_TRUE(Execute(Probe(), std::string("CREATE SCHEMA ") + kTwin));
    WorkIn(kOwn);
  }
  void TearDown() override {
    state_.reset();
    ::unsetenv("PGOPTIONS");
    if (!pg_.port.empty()) DropSchemas();
  }

  // Every connection of the process from now on, the program's too, works in
  // the schema, as a login whose search_path names it; the program's driver
  // is a new one, with no connection that saw the schema before.
  void WorkIn(const std::string& schema) {
    state_.reset();
    ::setenv("PGOPTIONS", ("-c search_path=\"" + schema + "\"").c_str(), 1);
    state_.emplace(ProgramState::Options{.sqlDriver = "PostgreSQL Unicode", .drivers = true, .halt = Halt::kAsIs});
    BeginFileRun();
  }
  std::string Probe() const { return pg_.ConnectionString(kDatabase); }
  std::string Owner() const {
    return "127.0.0.1," + OwnerPart(kDatabase) + "," + OwnerPart(pg_.login) + "," + OwnerPart(pg_.password);
  }
  void Run(const std::string& sql) { ASSERT_TRUE(Execute(Probe(), sql)) << sql; }
  void DropSchemas() {
    for (std::string schema : {std::string("\"") + kOwn + "\"", std::string(kTwin)})
      Execute(Probe(), "DROP SCHEMA IF EXISTS " + schema + " CASCADE");
  }

  PgTestServer pg_;
  std::optional<ProgramState> state_;
};

// A table only the lower-case schema holds is missing where the connection
// creates; one only its own schema holds is there. The catalog query and the
// driver's listing read the same schema.
TEST_F(PgCurrentSchema, TablesAreThoseOfTheSchemaTheConnectionCreatesIn) {
  Run(std::string("CREATE TABLE ") + kTwin + ".ajena (primera int)");
  Run(std::string("CREATE TABLE \"") + kOwn + "\".propia (primera int)");

  SqlResult<std::unique_ptr<SqlSession>> s = OdbcConnect(Owner());
  ASSERT_TRUE(s) << s.error().message;
  const CatalogQuery query = (*s)->Info().Dialect().catalogQuery;
  SqlResult<SqlSession::TableColumns> queried = ReadCatalog(**s, query, "", CatalogRoad::Query);
  SqlResult<SqlSession::TableColumns> listed = ReadCatalog(**s, query, "", CatalogRoad::DriverListing);
  ASSERT_TRUE(IsOk(listed));
  EXPECT_EQ(*listed, (SqlSession::TableColumns{{"propia", {"primera"}}}));
  ASSERT_TRUE(IsOk(queried));
  EXPECT_EQ(*queried, *listed);

  TableBuilder layout("PRT");
  layout.Long("PRIMERA");
  struct Case {
    const char* table;
    int open;
  } cases[] = {{"AJENA", kFileNotFound}, {"PROPIA", kNoError}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    auto decl = layout.Decl(c.table, Owner());
    FileBlock f(*decl);
    OPEN(f);
    EXPECT_EQ(LastErrorCode(), c.open) << ErrorTextForMessage();
    CLOSE(f);
  }
}

// An unquoted column name reaches the column the server folds it to (lower
// case): a column that keeps upper case (made quoted) is another one, and
// the field is refused by either look at the table. In a schema of a
// lower-case name.
TEST_F(PgCurrentSchema, AnUnquotedColumnMatchesOnlyItsFoldedName) {
  TableBuilder layout("PRT");
  layout.Long("PRIMERA").Long("SEGUNDA");
  struct Case {
    const char* columns;
    int open;
    const char* field;
  } cases[] = {
      {"primera int, segunda int", kNoError, ""},
      {"\"PRIMERA\" int, segunda int", kInvalidRecordDeclaration, "Field 1"},
      {"primera int, \"Segunda\" int", kInvalidRecordDeclaration, "Field 2"},
  };
  for (const Case& c : cases) {
    for (const char* options : {"/LOGONSCREEN=FALSE", "/LOGONSCREEN=FALSE /VERIFYVIASELECT=TRUE"}) {
      SCOPED_TRACE(std::string(c.columns) + ", " + options);
      Run(std::string("CREATE TABLE ") + kTwin + ".partes (" + c.columns + ")");
      WorkIn(kTwin);
      auto decl = layout.Decl("PARTES", Owner(), options);
      FileBlock f(*decl);
      OPEN(f);
      EXPECT_EQ(LastErrorCode(), c.open) << ErrorTextForMessage();
      if (c.open == kInvalidRecordDeclaration) {
        EXPECT_EQ(LastFileErrorText(), c.field);
      }
      CLOSE(f);
      Run(std::string("DROP TABLE ") + kTwin + ".partes");
    }
  }
}

}  // namespace
