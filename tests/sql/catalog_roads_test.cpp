// The catalog read's two roads, the dialect's catalog query and the driver's
// catalog listing, on SQLite files, the SQL Server stand-in and the PostgreSQL
// test server: on the same databases they list the same tables, names in the
// letter case the catalog keeps, columns in their order, and a table another
// connection made since the last read; each database lists only its own.
#include "runtime/base/text.h"
#include "runtime/sql/catalog_cache.h"
#include "runtime/odbc/odbc_session.h"
#include "sql/odbc_backends.h"
#include "sql/sql_fixtures.h"
#include "support/standin_modes.h"
#include "support/sql_status.h"

using namespace rt;
using namespace testsupport;

namespace {

using TableColumns = SqlSession::TableColumns;

class CatalogRoads : public OdbcBackends {
 protected:
  // A session of the program's own to the database.
  std::unique_ptr<SqlSession> Connect(const std::string& which) {
    SqlResult<std::unique_ptr<SqlSession>> s = OdbcConnect(OdbcBackends::Owner(which));
    if (!s) ADD_FAILURE() << s.error().state << " " << s.error().message;
    return s ? std::move(*s) : nullptr;
  }
  // Both roads' reads, which must agree; the query's.
  TableColumns BothRoads(SqlSession& s) {
    const CatalogQuery query = s.Info().Dialect().catalogQuery;
    EXPECT_FALSE(query.sql.empty());
    SqlResult<TableColumns> queried = ReadCatalog(s, query, "", CatalogRoad::Query);
    SqlResult<TableColumns> listed = ReadCatalog(s, query, "", CatalogRoad::DriverListing);
    EXPECT_TRUE(testsupport::IsOk(queried));
    EXPECT_TRUE(testsupport::IsOk(listed));
    if (!queried || !listed) return {};
    EXPECT_EQ(*queried, *listed);
    return *queried;
  }
  // An unquoted name as the server keeps it: PostgreSQL folds it to lower case.
  std::string Kept(const std::string& name) const { return Postgres() ? rt::Lower(name) : name; }
  void Run(const std::string& which, const std::string& sql) {
    ASSERT_TRUE(testsupport::Execute(Probe(Database(which)), sql)) << sql;
  }
};

TEST_P(CatalogRoads, ListTheSameTablesAndColumnsAsTheDriversListing) {
  // Columns out of alphabetical order, unquoted names in mixed case, a quoted
  // name that keeps its case, a view, and a table only the second database holds.
  Run("a", "CREATE TABLE Zeta (Zb int, ya int, XC varchar(3))");
  Run("a", "CREATE TABLE alpha (k int, B int)");
  Run("a", "CREATE TABLE \"MixTab\" (\"Quoted\" int, plain int)");
  Run("a", "CREATE VIEW Vista AS SELECT ya FROM Zeta");
  Run("b", "CREATE TABLE OnlyB (c int)");
  if (Postgres()) {
    // A table of no columns, which the listing leaves out; a dropped column's gap.
    Run("a", "CREATE TABLE Hollow ()");
    Run("a", "CREATE TABLE Gapped (p int, q int, r int)");
    Run("a", "ALTER TABLE Gapped DROP COLUMN q");
  }
  std::unique_ptr<SqlSession> a = Connect("a"), b = Connect("b");
  ASSERT_TRUE(a && b);

  TableColumns read = BothRoads(*a);
  EXPECT_EQ(read[Kept("Zeta")], (std::vector<std::string>{Kept("Zb"), Kept("ya"), Kept("XC")}));
  EXPECT_EQ(read[Kept("alpha")], (std::vector<std::string>{"k", Kept("B")}));
  EXPECT_EQ(read["MixTab"], (std::vector<std::string>{"Quoted", "plain"}));
  EXPECT_EQ(read[Kept("Vista")], std::vector<std::string>{"ya"});
  EXPECT_FALSE(read.contains(Kept("OnlyB")));
  if (Postgres()) {
    EXPECT_FALSE(read.contains("hollow"));
    EXPECT_EQ(read["gapped"], (std::vector<std::string>{"p", "r"}));
  }
  EXPECT_EQ(BothRoads(*b), (TableColumns{{Kept("OnlyB"), {"c"}}}));

  // Another connection makes and drops tables while the session is open: the
  // next read of either road sees it.
  Run("a", "CREATE TABLE Later (n int, M int)");
  Run("a", "DROP TABLE alpha");
  read = BothRoads(*a);
  EXPECT_EQ(read[Kept("Later")], (std::vector<std::string>{"n", Kept("M")}));
  EXPECT_FALSE(read.contains(Kept("alpha")));
}

// Hundreds of rows, read many a fetch where the driver fills arrays of rows,
// and one a fetch where it refuses them (the stand-in as such a driver): every
// table's columns whole and in their order, a table across an array's end and
// the last array filled only in part; where the rows are a table each, tables
// past the first array.
TEST_P(CatalogRoads, ReadEveryRowWhetherTheDriverFillsArraysOfRowsOrNot) {
  TableColumns made;
  std::vector<std::string> small;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "Chica" + std::to_string(i);
    made[Kept(name)] = {"c"};
    small.push_back("CREATE TABLE " + name + " (c int)");
  }
  const std::vector<RawAnswer> answers = RawAnswers(Probe(Database("a")), small);
  ASSERT_EQ(answers.size(), small.size());
  for (const RawAnswer& answer : answers) ASSERT_EQ(answer.state, "") << answer.message;
  for (const auto& [name, count] : {std::pair{"Ancha", 301}, std::pair{"Breve", 7}, std::pair{"Media", 150}}) {
    std::string sql = std::string("CREATE TABLE ") + name + " (";
    std::vector<std::string>& columns = made[Kept(name)];
    for (int i = 0; i < count; ++i) {
      columns.push_back("c" + std::to_string(i));
      sql += (i ? ", " : "") + columns.back() + " int";
    }
    Run("a", sql + ")");
  }
  for (const char* modes : {"", testsupport::kOneRowAFetch}) {
    SCOPED_TRACE(*modes ? modes : "arrays of rows");
    testsupport::StandInModes asked(modes);
    std::unique_ptr<SqlSession> a = Connect("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(BothRoads(*a), made);
  }
}

// Names the catalog query's list must quote or escape, and a table whose
// list outgrows the room the read first gives it (it is read again in a room
// that holds it): both roads give every name whole, in its order. The
// connection's next read starts in that room: the query is sent once.
TEST_P(CatalogRoads, ReadNamesTheListQuotesAndListsLongerThanTheirFirstRoom) {
  Run("a",
      "CREATE TABLE Raros (\"a,b\" int, \"x y\" int, \"q\"\"uote\" int, \"back\\slash\" int,"
      " \"{brace}\" int, \"NULL\" int, \"[x]\" int, \"A\u00f1o\" int, \"tab\there\" int)");
  std::vector<std::string> longNames;
  std::string sql = "CREATE TABLE Larga (";
  for (int i = 0; i < 800; ++i) {
    longNames.push_back(Kept("columna_de_nombre_bastante_largo_numero_" + std::to_string(1000 + i)));
    sql += (i ? ", " : "") + longNames.back() + " int";
  }
  Run("a", sql + ")");
  std::unique_ptr<SqlSession> a = Connect("a");
  ASSERT_TRUE(a);
  TableColumns read = BothRoads(*a);
  EXPECT_EQ(read[Kept("Raros")], (std::vector<std::string>{"a,b", "x y", "q\"uote", "back\\slash", "{brace}", "NULL",
                                                           "[x]", "A\xF1o", "tab\there"}));
  EXPECT_EQ(read[Kept("Larga")], longNames);

  ::setenv("ORTAVIA_SQL_TRACE", "1", 1);
  ::testing::internal::CaptureStderr();
  const CatalogQuery query = a->Info().Dialect().catalogQuery;
  SqlResult<TableColumns> again = ReadCatalog(*a, query, "", CatalogRoad::Query);
  const std::string trace = ::testing::internal::GetCapturedStderr();
  ::unsetenv("ORTAVIA_SQL_TRACE");
  ASSERT_TRUE(testsupport::IsOk(again));
  EXPECT_EQ((*again)[Kept("Larga")], longNames);
  size_t sent = 0;
  for (size_t at = trace.find(query.sql); at != std::string::npos; at = trace.find(query.sql, at + 1)) ++sent;
  EXPECT_EQ(sent, 1u) << trace;
}

// The missing-table check answers alike whichever road its read took, the
// query or (where the query is refused) the driver's listing, for the tables
// of a run and for those another connection made or changed before the next.
TEST_P(CatalogRoads, CheckAnswersAlikeOnBothRoads) {
  const std::string owner = OdbcBackends::Owner("a");
  auto logs = Logs().Decl("LOGS", owner);
  auto hds = Hdscrap().Decl("HDSCRAP", owner);
  TableBuilder tasas("DSTT");
  tasas.CStr("CVE", 3).CStr("DESCRIPCION", 51).Key("KEY_CODIGO", kPrimaryOpt, {"CVE"});
  auto ap = tasas.Decl("ApTiposTasas", owner);
  FileBlock l(*logs), h(*hds), a(*ap);
  BeginFileRun();
  OPEN(h);
  ASSERT_EQ(LastErrorCode(), kFileNotFound) << ErrorTextForMessage();
  CREATE(h);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  // Made by another connection: a table lacking a declared column, one named
  // in another letter case.
  Run("a", "CREATE TABLE LOGS (UNICO int, usuario varchar(2))");
  Run("a", "CREATE TABLE apTiposTasas (CVE varchar(2), DESCRIPCION int)");

  struct Road {
    const char* name;
    bool refuseQuery;
  } roads[] = {{"catalog query", false}, {"driver's listing", true}};
  std::vector<std::vector<std::string>> answers;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    observer_->refuseCatalogQuery = road.refuseQuery;
    BeginFileRun();
    const int listings = observer_->catalogListings, lookups = observer_->tableLookups;
    std::vector<std::string> answer;
    for (FileBlock* f : {&h, &l, &a}) {
      OPEN(*f);
      answer.push_back(std::to_string(LastErrorCode()) + " " + LastFileErrorText());
      CLOSE(*f);
    }
    answers.push_back(answer);
    EXPECT_EQ(observer_->catalogListings, listings + 1);
    EXPECT_LE(observer_->tableLookups, lookups + 1);
  }
  EXPECT_EQ(answers[0], (std::vector<std::string>{"0 ", "47 Field 3", "0 "}));
  EXPECT_EQ(answers[1], answers[0]);
}

// In a transaction the check looks at the table on the server, but for a
// table the connection made in that transaction, which it knows; once the
// transaction is rolled back the table is looked at again, and found missing.
TEST_P(CatalogRoads, ATableMadeInTheTransactionIsKnownUntilItEnds) {
  auto hds = Hdscrap().Decl("HDSCRAP", OdbcBackends::Owner("a"));
  FileBlock h(*hds);
  BeginFileRun();
  BeginTransaction(h);
  if (LastErrorCode() == kFunctionNotSupported) GTEST_SKIP() << "no DDL in a transaction";
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  OPEN(h);
  ASSERT_EQ(LastErrorCode(), kFileNotFound) << ErrorTextForMessage();
  CREATE(h);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  const int lookups = observer_->tableLookups;
  OPEN(h);
  EXPECT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  CLOSE(h);
  EXPECT_EQ(observer_->tableLookups, lookups);
  RollbackTransaction(h);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  BeginTransaction(h);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  OPEN(h);
  EXPECT_EQ(LastErrorCode(), kFileNotFound) << ErrorTextForMessage();
  EXPECT_EQ(observer_->tableLookups, lookups + 1);
  RollbackTransaction(h);
}

// A rolled-back transaction that only looked at tables leaves the catalog
// read standing; one that made a table has it read again, without the table.
TEST_P(CatalogRoads, ARollbackReadsTheCatalogAgainOnlyAfterAStatement) {
  auto hds = Hdscrap().Decl("HDSCRAP", OdbcBackends::Owner("a"));
  FileBlock h(*hds);
  BeginFileRun();
  OPEN(h);
  ASSERT_EQ(LastErrorCode(), kFileNotFound) << ErrorTextForMessage();
  const int listings = observer_->catalogListings;
  struct Case {
    const char* name;
    bool create;
    int listingsAfter;
  } cases[] = {{"only looked", false, listings}, {"made the table", true, listings + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BeginTransaction(h);
    if (LastErrorCode() == kFunctionNotSupported) GTEST_SKIP() << "no DDL in a transaction";
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    OPEN(h);
    ASSERT_EQ(LastErrorCode(), kFileNotFound) << ErrorTextForMessage();
    if (c.create) {
      CREATE(h);
      ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    }
    RollbackTransaction(h);
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    OPEN(h);
    EXPECT_EQ(LastErrorCode(), kFileNotFound) << ErrorTextForMessage();
    EXPECT_EQ(observer_->catalogListings, c.listingsAfter);
  }
}

// A table dropped through the pass-through in a transaction: once committed it
// goes from the catalog read, which stands; rolled back, the catalog is read
// again and the table is there. One the transaction made and then dropped is
// no longer known to it: it is looked at, and found missing. A drop refused
// outside a transaction changed nothing, whatever the refusal, and the read
// stands.
TEST_P(CatalogRoads, ATableDroppedInATransactionGoesFromTheReadAtItsCommit) {
  auto hds = Hdscrap().Decl("HDSCRAP", OdbcBackends::Owner("a"));
  FileBlock h(*hds);
  BeginFileRun();
  struct Case {
    const char* name;
    bool madeInIt;  // the transaction made the table before it dropped it
    bool commit;
    int openAfter;  // the answer of the open after the transaction
    int newReads;   // catalog reads that open made
  } cases[] = {
      {"committed", false, true, kFileNotFound, 0},
      {"rolled back", false, false, kNoError, 1},
      {"made and dropped in it", true, true, kFileNotFound, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.madeInIt) {
      CREATE(h);
      ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    }
    OPEN(h);
    ASSERT_EQ(LastErrorCode(), c.madeInIt ? kFileNotFound : kNoError) << ErrorTextForMessage();
    CLOSE(h);
    BeginTransaction(h);
    if (LastErrorCode() == kFunctionNotSupported) GTEST_SKIP() << "no DDL in a transaction";
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    if (c.madeInIt) {
      CREATE(h);
      ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    }
    SET_PROPERTY(h, FilePropSql, "drop table HDSCRAP");
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    OPEN(h);
    EXPECT_EQ(LastErrorCode(), kFileNotFound) << ErrorTextForMessage();
    if (c.commit) CommitTransaction(h);
    else RollbackTransaction(h);
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    const int listings = observer_->catalogListings;
    OPEN(h);
    EXPECT_EQ(LastErrorCode(), c.openAfter) << ErrorTextForMessage();
    CLOSE(h);
    EXPECT_EQ(observer_->catalogListings, listings + c.newReads);
    EXPECT_EQ(Tables("a").count("hdscrap"), c.openAfter == kNoError ? 1u : 0u);
    if (c.openAfter == kNoError) {
      SET_PROPERTY(h, FilePropSql, "DROP TABLE HDSCRAP");
      ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    }
  }
  SET_PROPERTY(h, FilePropSql, "DROP TABLE HDSCRAP");
  EXPECT_NE(LastErrorCode(), kNoError);
  const int listings = observer_->catalogListings;
  OPEN(h);
  EXPECT_EQ(LastErrorCode(), kFileNotFound) << ErrorTextForMessage();
  EXPECT_EQ(observer_->catalogListings, listings);
}

// A table renamed in a transaction (a migration's "SP_RENAME old,new"): where
// the transaction made the old name anew and dropped the new name, the catalog
// read after its commit holds what the server holds, and stands; after any
// other rename it is read again. Each answer is the server's.
TEST_P(CatalogRoads, ARenameInATransactionLeavesTheReadAsTheServerHoldsIt) {
  auto hds = Hdscrap().Decl("HDSCRAP", OdbcBackends::Owner("a"));
  auto xhds = Hdscrap().Decl("XHDSCRAP", OdbcBackends::Owner("a"));
  FileBlock h(*hds), x(*xhds);
  BeginFileRun();
  struct Case {
    const char* name;
    bool remade;   // HDSCRAP made anew in the transaction
    bool dropped;  // XHDSCRAP dropped in it
    int tableAfter, renamedAfter;
    int newReads;  // catalog reads the opens after the commit made
  } cases[] = {
      {"renamed, made anew and the renamed dropped", true, true, kNoError, kFileNotFound, 0},
      {"renamed only", false, false, kFileNotFound, kNoError, 1},
      {"renamed and made anew", true, false, kNoError, kNoError, 1},
      {"renamed and the renamed dropped", false, true, kFileNotFound, kFileNotFound, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CREATE(h);
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    for (FileBlock* f : {&h, &x}) {
      OPEN(*f);  // the catalog read, taken before the transaction
      ASSERT_EQ(LastErrorCode(), f == &h ? kNoError : kFileNotFound) << ErrorTextForMessage();
      CLOSE(*f);
    }
    BeginTransaction(h);
    if (LastErrorCode() == kFunctionNotSupported) GTEST_SKIP() << "no DDL in a transaction";
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    SET_PROPERTY(h, FilePropSql, "SP_RENAME HDSCRAP,XHDSCRAP");
    if (LastErrorCode() == kFunctionNotSupported) {
      RollbackTransaction(h);
      GTEST_SKIP() << "no such rename on this server";
    }
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    OPEN(x);
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    CLOSE(x);
    OPEN(h);
    ASSERT_EQ(LastErrorCode(), kFileNotFound) << ErrorTextForMessage();
    if (c.remade) {
      CREATE(h);
      ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    }
    if (c.dropped) {
      SET_PROPERTY(h, FilePropSql, "drop table XHDSCRAP");
      ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    }
    CommitTransaction(h);
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    const int listings = observer_->catalogListings;
    OPEN(h);
    EXPECT_EQ(LastErrorCode(), c.tableAfter) << ErrorTextForMessage();
    CLOSE(h);
    OPEN(x);
    EXPECT_EQ(LastErrorCode(), c.renamedAfter) << ErrorTextForMessage();
    CLOSE(x);
    EXPECT_EQ(observer_->catalogListings, listings + c.newReads);
    const std::set<std::string> tables = Tables("a");
    EXPECT_EQ(tables.count("hdscrap"), c.tableAfter == kNoError ? 1u : 0u);
    EXPECT_EQ(tables.count("xhdscrap"), c.renamedAfter == kNoError ? 1u : 0u);
    for (const char* drop : {"DROP TABLE HDSCRAP", "DROP TABLE XHDSCRAP"})
      if (tables.count(rt::Lower(drop + 11))) {
        SET_PROPERTY(h, FilePropSql, drop);
        ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
      }
  }
  // A table the transaction made and then renamed is no longer known to it by its name.
  BeginTransaction(h);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  CREATE(h);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  SET_PROPERTY(h, FilePropSql, "SP_RENAME HDSCRAP,XHDSCRAP");
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  OPEN(h);
  EXPECT_EQ(LastErrorCode(), kFileNotFound) << ErrorTextForMessage();
  RollbackTransaction(h);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
}

INSTANTIATE_TEST_SUITE_P(Backends, CatalogRoads, ::testing::Values("SQLite", "SqlServerStandIn", "PostgreSQL"),
                         [](const auto& info) { return info.param; });

}  // namespace
