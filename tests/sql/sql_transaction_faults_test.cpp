// The SQL driver's transactions on their failure paths, through the real
// driver manager: what a rollback undid is looked up afresh, a connection lost
// inside a transaction is not silently made anew, and on a server whose
// refusal ends the transaction a duplicate is answered before it is sent; the
// keys of rows added in the transaction that created their table, kept as
// hashes, never make a row a duplicate by a collision; on a table made before
// the transaction its keys are read once, and a row of a new key goes with
// others; a duplicate's row read by the look-up answers the GET that follows,
// and on PostgreSQL a query with parameters is one exchange with the server;
// a commit after a refusal that ended the server's transaction is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/files/files.h"
#include "runtime/odbc/odbc_session.h"
#include "runtime/sql/row_batch.h"
#include "runtime/sql/sql_driver.h"
#include "runtime/test_hooks.h"
#include "sql/odbc_backends.h"
#include "sql/sql_fixtures.h"
#include "support/cut_proxy.h"
#include "support/database_probe.h"
#include "support/standin_modes.h"
#include "support/sql_status.h"

using namespace rt;
using namespace testsupport;

namespace {

// A table of a key and a text.
TableBuilder Pairs() { return TableBuilder("PAI").Long("N").CStr("S", 11).Key("KEY_N", kPrimaryOpt, {"N"}); }

void SetRow(FileBlock& f, int32_t n, const std::string& s) {
  const TypeRecord& rec = *f.decl().record;
  f.ClearRecord();
  std::memcpy(f.buffer() + rec.entry(rec.FindLabel("PAI:N")).offset, &n, 4);
  std::memcpy(f.buffer() + rec.entry(rec.FindLabel("PAI:S")).offset, s.data(), s.size());
}

class Transactions : public OdbcBackends {
 protected:
  std::vector<std::string> Rows(const std::string& query) const {
    return testsupport::Rows(Probe(Database("a")), query);
  }
  // The program's batching over the observed sessions: rows queued by ADD go
  // together as the program sends them, each batch one statement noted.
  void BatchRows() {
    RegisterDriver(
        driver_ = std::make_shared<SqlDriver>(
            [observed = ObservedOdbc(observer_)](const std::string& owner) -> SqlResult<std::unique_ptr<SqlSession>> {
              SqlResult<std::unique_ptr<SqlSession>> session = observed(owner);
              if (!session) return session;
              return WithRowBatches(std::move(*session));
            }));
  }
  // The ADD of the row n, s: its answer.
  static int Add(FileBlock& f, int32_t n, const std::string& s) {
    SetRow(f, n, s);
    ADD(f);
    return LastErrorCode();
  }
  // The row of key n, got and put back as the row to, s.
  static void Rewritten(FileBlock& f, int32_t n, int32_t to, const std::string& s) {
    SetRow(f, n, "");
    GET(f, f.keys()[0]);
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    SetRow(f, to, s);
    PUT(f);
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  }
  // The program's batching from now on; the table made and opened with the
  // rows 1 to rows ("before"), then a transaction begun, what was sent so far
  // forgotten.
  void MadeThenBegun(FileBlock& f, int32_t rows) {
    BatchRows();
    CREATE(f);
    OPEN(f);
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    for (int32_t n = 1; n <= rows; ++n) ASSERT_EQ(Add(f, n, "before"), kNoError) << ErrorTextForMessage();
    BeginTransaction(f);
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    observer_->statements.clear();
    observer_->queried.clear();
  }
  // The table made, a transaction begun with a row sent in it, then the
  // server's sessions of the login ended: the connection is lost in the
  // middle of the transaction.
  void LostInATransaction(FileBlock& f) {
    CREATE(f);
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    BeginTransaction(f);
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    SET_PROPERTY(f, FilePropSql, "INSERT INTO PAIRS (N, S) VALUES (1, 'lost')");
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    ASSERT_TRUE(testsupport::DropPostgresSessions(pg_.login));
  }
  std::shared_ptr<SqlDriver> driver_;  // the one BatchRows registered
  // The statements executed, or the queries, whose text holds text.
  static long Holding(const std::vector<std::string>& texts, const std::string& text) {
    return std::count_if(texts.begin(), texts.end(),
                         [&](const std::string& s) { return s.find(text) != std::string::npos; });
  }
};

// A table created in a transaction that was rolled back is missing again:
// the catalog read that listed it is not trusted after the rollback.
TEST_P(Transactions, ATableCreatedInARolledBackTransactionIsMissingAtTheNextOpen) {
  auto decl = Pairs().Decl("PAIRS", Owner("a"));
  FileBlock f(*decl);
  OPEN(f);
  ASSERT_EQ(LastErrorCode(), kFileNotFound) << ErrorTextForMessage();
  BeginTransaction(f);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  ASSERT_NO_FATAL_FAILURE(CreateOpenAndClose(f));
  RollbackTransaction(f);
  EXPECT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  OPEN(f);
  EXPECT_EQ(LastErrorCode(), kFileNotFound) << ErrorTextForMessage();
  EXPECT_FALSE(Tables("a").count("pairs"));
}

// Rows added to a table created in the same transaction, each PUT again at
// once: the PUT finds the row just added by its key, not one added before it.
TEST_P(Transactions, ARowAddedToATableCreatedInTheTransactionIsPutByItsKey) {
  auto decl = Pairs().Decl("PAIRS", Owner("a"));
  FileBlock f(*decl);
  BeginTransaction(f);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  CREATE(f);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  OPEN(f);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  for (int32_t n = 1; n <= 3; ++n) {
    SetRow(f, n, "added");
    ADD(f);
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    if (n == 2) {
      SetRow(f, n, "put");
      PUT(f);
      ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    }
  }
  CLOSE(f);
  CommitTransaction(f);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  EXPECT_EQ(Rows("SELECT S FROM PAIRS ORDER BY N"), (std::vector<std::string>{"added", "put", "added"}));
}

// A connection lost in the middle of a transaction: what the transaction did
// is gone with it, so its next statement is refused rather than run by itself
// on a new connection; once the transaction is ended, a new connection is made.
TEST_P(Transactions, AConnectionLostInsideATransactionRefusesTheRestOfIt) {
  if (!Postgres()) GTEST_SKIP() << "a file database has no connection to lose";
  auto decl = Pairs().Decl("PAIRS", Owner("a"));
  FileBlock f(*decl);
  ASSERT_NO_FATAL_FAILURE(LostInATransaction(f));
  SET_PROPERTY(f, FilePropSql, "DROP TABLE PAIRS");
  EXPECT_NE(LastErrorCode(), kNoError);
  EXPECT_EQ(observer_->connects, 1);
  EXPECT_TRUE(Tables("a").count("pairs"));
  RollbackTransaction(f);
  OPEN(f);
  EXPECT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  EXPECT_EQ(observer_->connects, 2);
  EXPECT_EQ(Rows("SELECT count(*) FROM PAIRS"), std::vector<std::string>{"0"});
}

// Past the first refusal too: a later statement of the lost transaction is
// not run by itself on a new connection, and the commit is refused rather
// than answered as if no transaction had been begun.
TEST_P(Transactions, ALostTransactionStaysRefusedUntilItIsEnded) {
  if (!Postgres()) GTEST_SKIP() << "a file database has no connection to lose";
  auto decl = Pairs().Decl("PAIRS", Owner("a"));
  FileBlock f(*decl);
  ASSERT_NO_FATAL_FAILURE(LostInATransaction(f));
  // The first finds the connection lost, the second finds it lost already;
  // every one after must be refused as well.
  for (int n = 2; n <= 4; ++n) {
    SCOPED_TRACE(n);
    SET_PROPERTY(f, FilePropSql, "INSERT INTO PAIRS (N, S) VALUES (" + std::to_string(n) + ", 'alone')");
    EXPECT_NE(LastErrorCode(), kNoError);
  }
  EXPECT_EQ(observer_->connects, 1);
  CommitTransaction(f);
  EXPECT_NE(LastErrorCode(), kNoError) << "the commit of a lost transaction was answered as made";
  EXPECT_EQ(Rows("SELECT count(*) FROM PAIRS"), std::vector<std::string>{"0"});
}

// A statement refused in a transaction, then the commit: where the refusal
// ended the server's transaction (PostgreSQL), the commit is refused and
// nothing of the transaction is in the table, rather than told as taken; where
// it did not, the rest of the transaction is committed.
TEST_P(Transactions, ACommitAfterARefusalIsToldAsTheServerTookIt) {
  auto decl = Pairs().Decl("PAIRS", Owner("a"));
  FileBlock f(*decl);
  ASSERT_NO_FATAL_FAILURE(MadeThenBegun(f, 1));
  SET_PROPERTY(f, FilePropSql, "INSERT INTO PAIRS (N, S) VALUES (2, 'taken')");
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  SET_PROPERTY(f, FilePropSql, "INSERT INTO PAIRS (N, S) VALUES (1, 'refused')");
  ASSERT_NE(LastErrorCode(), kNoError);
  CommitTransaction(f);
  if (Postgres()) {
    EXPECT_NE(LastErrorCode(), kNoError);
    EXPECT_NE(ErrorTextForMessage().find("25P02"), std::string::npos) << ErrorTextForMessage();
    EXPECT_EQ(Rows("SELECT S FROM PAIRS ORDER BY N"), std::vector<std::string>{"before"});
  } else {
    EXPECT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    EXPECT_EQ(Rows("SELECT S FROM PAIRS ORDER BY N"), (std::vector<std::string>{"before", "taken"}));
  }
  CLOSE(f);
}

// The same where the refusal comes with a row the driver fetches from the
// server after the query ran (psqlODBC set to fetch a result in parts): the
// commit is refused, not told as taken.
TEST_P(Transactions, ACommitAfterAFetchTheServerRefusedIsRefused) {
  if (!Postgres()) GTEST_SKIP() << "a driver that fetches a result from the server in parts";
  SqlResult<std::unique_ptr<SqlSession>> connected = OdbcConnect(Owner("a") + ",UseDeclareFetch=1;Fetch=2");
  ASSERT_TRUE(testsupport::IsOk(connected));
  SqlSession& s = **connected;
  ASSERT_TRUE(testsupport::IsOk(s.Exec("CREATE TABLE FETCHED (N INT)", {})));
  ASSERT_TRUE(testsupport::IsOk(s.BeginTransaction()));
  ASSERT_TRUE(testsupport::IsOk(s.Exec("INSERT INTO FETCHED VALUES (1)", {})));
  SqlResult<std::unique_ptr<SqlCursor>> cursor =
      s.Query("SELECT 1 / (n - 3) FROM generate_series(1, 5) AS n", {}, {SqlValue::Kind::Long});
  ASSERT_TRUE(testsupport::IsOk(cursor));
  std::vector<SqlValue> row;
  int rows = 0;
  SqlResult<Fetched> fetched = Fetched::Row;
  while ((fetched = (*cursor)->Fetch(row)) && *fetched == Fetched::Row) ++rows;
  ASSERT_FALSE(fetched.ok()) << "no row was refused";
  EXPECT_EQ(rows, 2) << "the refusal came with the query, not with a later fetch";
  cursor->reset();
  const SqlStatus committed = s.EndTransaction(true);
  EXPECT_FALSE(committed.ok());
  if (!committed) {
    EXPECT_EQ(committed.error().state, "25P02") << committed.error().message;
  }
  EXPECT_EQ(Rows("SELECT count(*) FROM FETCHED"), std::vector<std::string>{"0"});
}

// Rows added in a transaction to a table made before it: its unique keys are
// read once, so that rows of new keys are not looked up and go together in
// one INSERT; a key the table held, or one added in the transaction, is looked
// up and answered as a duplicate without being sent, and the rows around it
// are taken.
TEST_P(Transactions, RowsAddedToATableMadeBeforeTheTransactionGoTogether) {
  auto decl = Pairs().Decl("PAIRS", Owner("a"));
  FileBlock f(*decl);
  ASSERT_NO_FATAL_FAILURE(MadeThenBegun(f, 3));
  for (int32_t n = 4; n <= 13; ++n) ASSERT_EQ(Add(f, n, "new"), kNoError) << n << ": " << ErrorTextForMessage();
  for (const int32_t taken : {2, 5})  // held by the table; added in the transaction
    EXPECT_EQ(Add(f, taken, "again"), kCreatesDuplicateKey) << taken << ": " << ErrorTextForMessage();
  EXPECT_EQ(Add(f, 14, "new"), kNoError) << ErrorTextForMessage();
  CommitTransaction(f);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  CLOSE(f);
  // The keys, then a look-up of each key met again; rows 4 to 13 before the
  // look-up of 5, one of theirs, row 14 at the commit.
  EXPECT_EQ(Holding(observer_->queried, "FROM PAIRS"), 3);
  EXPECT_EQ(Holding(observer_->statements, "INSERT INTO PAIRS"), 2);
  std::vector<std::string> texts{"before", "before", "before"};
  texts.resize(14, "new");
  EXPECT_EQ(Rows("SELECT S FROM PAIRS ORDER BY N"), texts);
}

// A key the table held when its keys were read is looked up beside the rows
// still queued: none of them holds it, and they wait on for their batch. A
// key one of them holds is looked up once they are sent.
TEST_P(Transactions, AKeyOnlyTheTableHeldIsLookedUpBesideTheQueuedRows) {
  auto decl = Pairs().Decl("PAIRS", Owner("a"));
  FileBlock f(*decl);
  ASSERT_NO_FATAL_FAILURE(MadeThenBegun(f, 3));
  for (int32_t n = 4; n <= 6; ++n) ASSERT_EQ(Add(f, n, "new"), kNoError) << n << ": " << ErrorTextForMessage();
  EXPECT_EQ(Add(f, 2, "again"), kCreatesDuplicateKey) << ErrorTextForMessage();
  EXPECT_EQ(Holding(observer_->statements, "INSERT INTO PAIRS"), 0);
  EXPECT_EQ(Add(f, 5, "again"), kCreatesDuplicateKey) << ErrorTextForMessage();
  EXPECT_EQ(Holding(observer_->statements, "INSERT INTO PAIRS"), 1);
  CommitTransaction(f);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  CLOSE(f);
  EXPECT_EQ(Rows("SELECT S FROM PAIRS ORDER BY N"),
            (std::vector<std::string>{"before", "before", "before", "new", "new", "new"}));
}

// The rows queued are sent before a look-up where another instance of the
// table queued one, last or before one of this instance's: its keys are none
// of this instance's, and one may be a key the table held when this instance
// read the keys. Here g reads the keys 1 to 3, f moves the row of 3 to 30 and
// queues a row of 3; g's row of 3 is then the duplicate.
TEST_P(Transactions, AKeyAnotherInstanceQueuedIsFoundBeforeARowIsAddedWithIt) {
  struct Case {
    const char* table;
    bool ownRowAfter;  // g queues a row of its own after f's
  };
  for (const Case& c : {Case{"PAIRS", false}, Case{"PAIRT", true}}) {
    SCOPED_TRACE(c.table);
    auto decl = Pairs().Decl(c.table, Owner("a"));
    FileBlock f(*decl), g(*decl);
    ASSERT_NO_FATAL_FAILURE(MadeThenBegun(f, 3));
    OPEN(g);
    ASSERT_EQ(Add(g, 10, "g"), kNoError) << ErrorTextForMessage();
    ASSERT_NO_FATAL_FAILURE(Rewritten(f, 3, 30, "moved"));
    ASSERT_EQ(Add(f, 3, "f"), kNoError) << ErrorTextForMessage();
    if (c.ownRowAfter) {
      ASSERT_EQ(Add(g, 11, "g"), kNoError) << ErrorTextForMessage();
    }
    EXPECT_EQ(Add(g, 3, "g"), kCreatesDuplicateKey) << ErrorTextForMessage();
    CommitTransaction(f);
    EXPECT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    CLOSE(f);
    CLOSE(g);
    std::vector<std::string> texts{"before", "before", "f", "g", "moved"};
    if (c.ownRowAfter) texts.insert(texts.begin() + 4, "g");
    EXPECT_EQ(Rows(std::string("SELECT S FROM ") + c.table + " ORDER BY N"), texts);
  }
}

// A key a PUT gave a row in the transaction is one the table holds: a row
// added with it later is answered as a duplicate before it is sent.
TEST_P(Transactions, AKeyAPutGaveIsTakenForARowAddedAfter) {
  auto decl = Pairs().Decl("PAIRS", Owner("a"));
  FileBlock f(*decl);
  ASSERT_NO_FATAL_FAILURE(MadeThenBegun(f, 1));
  ASSERT_EQ(Add(f, 2, "two"), kNoError) << ErrorTextForMessage();
  SetRow(f, 3, "three");
  PUT(f);  // the row of key 2 now has key 3
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  EXPECT_EQ(Add(f, 3, "again"), kCreatesDuplicateKey) << ErrorTextForMessage();
  CommitTransaction(f);
  EXPECT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  CLOSE(f);
  EXPECT_EQ(Rows("SELECT S FROM PAIRS ORDER BY N"), (std::vector<std::string>{"before", "three"}));
}

// The row a look-up before an ADD found holding the row's key is the one a GET
// of that key gets next (the carry compares a duplicate with its record): it
// is answered with what the look-up read, unless the session was used between,
// when it is asked for again and a change made meanwhile is seen.
TEST_P(Transactions, ADuplicateFoundIsGotWithoutAskingAgainUnlessTheSessionWasUsedBetween) {
  auto decl = Pairs().Decl("PAIRS", Owner("a"));
  FileBlock f(*decl), g(*decl);
  ASSERT_NO_FATAL_FAILURE(MadeThenBegun(f, 2));
  const auto text = [](FileBlock& file) {
    const TypeRecord& rec = *file.decl().record;
    return std::string(reinterpret_cast<const char*>(file.buffer() + rec.entry(rec.FindLabel("PAI:S")).offset));
  };
  ASSERT_EQ(Add(f, 1, "again"), kCreatesDuplicateKey) << ErrorTextForMessage();
  GET(f, f.keys()[0]);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  EXPECT_EQ(text(f), "before");
  EXPECT_EQ(Holding(observer_->queried, "FROM PAIRS"), 2);  // the keys, the look-up

  ASSERT_EQ(Add(f, 2, "again"), kCreatesDuplicateKey) << ErrorTextForMessage();
  OPEN(g);
  ASSERT_NO_FATAL_FAILURE(Rewritten(g, 2, 2, "changed"));
  SetRow(f, 2, "again");
  GET(f, f.keys()[0]);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  EXPECT_EQ(text(f), "changed");
  CommitTransaction(f);
  EXPECT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  CLOSE(g);
  CLOSE(f);
  EXPECT_EQ(Rows("SELECT S FROM PAIRS ORDER BY N"), (std::vector<std::string>{"before", "changed"}));
}

// On PostgreSQL a query with parameters is one exchange with the server:
// psqlODBC spends four on a statement prepared first (its parse, its
// description, its run, the release of its plan). The look-up of a duplicate
// and a GET of another row cost one each; the GET of the duplicate's row, none.
TEST_P(Transactions, AQueryWithParametersIsOneExchangeWithTheServer) {
  if (!Postgres()) GTEST_SKIP() << "counted through a proxy in front of the PostgreSQL server";
  std::atomic<int> exchanges{0};
  std::atomic<int64_t> answered{-1};
  CutProxy proxy(std::stoi(pg_.port), [&](const CutProxy::Chunk& c) {
    // A chunk of the client's after an answer of the server begins an exchange.
    if (c.direction == CutProxy::Direction::ClientToServer && answered.exchange(c.otherBytes) != c.otherBytes)
      ++exchanges;
  });
  auto decl = Pairs().Decl("PAIRS", Owner("a") + ",Port=" + std::to_string(proxy.port()));
  FileBlock f(*decl);
  ASSERT_NO_FATAL_FAILURE(MadeThenBegun(f, 2));
  exchanges = 0;
  ASSERT_EQ(Add(f, 1, "again"), kCreatesDuplicateKey) << ErrorTextForMessage();
  EXPECT_EQ(exchanges, 2);  // the table's keys read, then the look-up
  GET(f, f.keys()[0]);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  EXPECT_EQ(exchanges, 2);
  SetRow(f, 2, "");
  GET(f, f.keys()[0]);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  EXPECT_EQ(exchanges, 3);
  RollbackTransaction(f);
  CLOSE(f);
}

// A transaction on a new connection, after the one that read the table's keys
// was given up (as after a lost connection): the keys read on the old one say
// nothing of it, and a key the table holds is still a duplicate.
TEST_P(Transactions, KeysReadOnAConnectionGivenUpDoNotServeTheNextOnesTransaction) {
  auto decl = Pairs().Decl("PAIRS", Owner("a"));
  FileBlock f(*decl);
  ASSERT_NO_FATAL_FAILURE(MadeThenBegun(f, 3));
  ASSERT_EQ(Add(f, 4, "new"), kNoError) << ErrorTextForMessage();
  CommitTransaction(f);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  CLOSE(f);
  driver_->DropThreadConnectionsForTesting();
  OPEN(f);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  ASSERT_EQ(observer_->connects, 2);
  BeginTransaction(f);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  EXPECT_EQ(Add(f, 2, "again"), kCreatesDuplicateKey) << ErrorTextForMessage();
  EXPECT_EQ(Add(f, 5, "new"), kNoError) << ErrorTextForMessage();
  CommitTransaction(f);
  EXPECT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  CLOSE(f);
  EXPECT_EQ(Rows("SELECT S FROM PAIRS ORDER BY N"),
            (std::vector<std::string>{"before", "before", "before", "new", "new"}));
}

// A key another connection adds after the keys were read: the batch that
// carries it is refused at the commit, which is told, and the rollback leaves
// the table as the other connection left it.
TEST_P(Transactions, AKeyAnotherConnectionAddsAfterTheKeysWereReadIsRefusedWithItsBatch) {
  if (!Postgres()) GTEST_SKIP() << "a file database lets no other connection write during the transaction";
  auto decl = Pairs().Decl("PAIRS", Owner("a"));
  FileBlock f(*decl);
  ASSERT_NO_FATAL_FAILURE(MadeThenBegun(f, 0));
  ASSERT_EQ(Add(f, 1, "mine"), kNoError) << ErrorTextForMessage();
  ASSERT_TRUE(testsupport::Execute(Probe(Database("a")), "INSERT INTO PAIRS (N, S) VALUES (2, 'theirs')"));
  EXPECT_EQ(Add(f, 2, "mine"), kNoError) << "a key the table did not hold is queued: " << ErrorTextForMessage();
  CommitTransaction(f);
  EXPECT_NE(LastErrorCode(), kNoError) << "the clash was not told";
  RollbackTransaction(f);
  CLOSE(f);
  EXPECT_EQ(Rows("SELECT S FROM PAIRS ORDER BY N"), std::vector<std::string>{"theirs"});
}

INSTANTIATE_TEST_SUITE_P(Backends, Transactions, ::testing::Values("SQLite", "SqlServerStandIn", "PostgreSQL"),
                         [](const auto& info) { return info.param; });

// On a server whose refusal ends its transaction (the stand-in in that mode).
class EndingTransactions : public Transactions {
 protected:
  void SetUp() override {
    StandInModes::Set(kRefusalEndsTransaction);
    Transactions::SetUp();
  }
  void TearDown() override {
    Transactions::TearDown();
    StandInModes::Clear();
  }
};

// A row whose key the table holds is answered as a duplicate before it is
// sent: the transaction goes on and takes the rows after it.
TEST_P(EndingTransactions, ADuplicateIsAnsweredBeforeItIsSent) {
  auto decl = Pairs().Decl("PAIRS", Owner("a"));
  FileBlock f(*decl);
  CREATE(f);
  OPEN(f);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  SetRow(f, 1, "before");
  ADD(f);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  BeginTransaction(f);
  ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  SetRow(f, 1, "again");
  ADD(f);
  EXPECT_EQ(LastErrorCode(), kCreatesDuplicateKey) << ErrorTextForMessage();
  SetRow(f, 2, "after");
  ADD(f);
  EXPECT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  CommitTransaction(f);
  EXPECT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
  EXPECT_EQ(Rows("SELECT S FROM PAIRS ORDER BY N"), (std::vector<std::string>{"before", "after"}));
}

INSTANTIATE_TEST_SUITE_P(StandIn, EndingTransactions, ::testing::Values("SqlServerStandIn"),
                         [](const auto& info) { return info.param; });

// Rows added in the transaction that created their table: the driver keeps a
// hash of each unique key and looks a key up on the server only when its hash
// was met before. Hashes that collide must never make a row a duplicate: with
// every hash made one, each row is looked up, every new key is taken and a
// key the table holds is still refused.
class CreatedTableKeys : public Transactions {
 protected:
  void TearDown() override {
    SetHashSetMaskForTesting(~uint64_t{0});
    Transactions::TearDown();
  }
};

TEST_P(CreatedTableKeys, CollidingHashesTakeEveryNewKeyAndRefuseATakenOne) {
  constexpr int kRows = 40;
  // Whole hashes, then every hash one.
  for (const uint64_t mask : {~uint64_t{0}, uint64_t{0}}) {
    SCOPED_TRACE(mask == 0 ? "every hash alike" : "whole hashes");
    SetHashSetMaskForTesting(mask);
    auto decl = Pairs().Decl("PAIRS", Owner("a"));
    FileBlock f(*decl);
    SET_PROPERTY(f, FilePropSql, "DROP TABLE PAIRS");
    BeginTransaction(f);
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    CREATE(f);
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    OPEN(f);
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    for (int n = 1; n <= kRows; ++n) {
      SetRow(f, n, "new");
      ADD(f);
      ASSERT_EQ(LastErrorCode(), kNoError) << "row " << n << ": " << ErrorTextForMessage();
    }
    SetRow(f, kRows / 2, "again");
    ADD(f);
    EXPECT_EQ(LastErrorCode(), kCreatesDuplicateKey) << ErrorTextForMessage();
    SetRow(f, kRows + 1, "after");
    ADD(f);
    EXPECT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    CommitTransaction(f);
    ASSERT_EQ(LastErrorCode(), kNoError) << ErrorTextForMessage();
    CLOSE(f);
    std::vector<std::string> keys;
    for (int n = 1; n <= kRows + 1; ++n) keys.push_back(std::to_string(n));
    EXPECT_EQ(Rows("SELECT N FROM PAIRS ORDER BY N"), keys);
    EXPECT_EQ(Rows("SELECT S FROM PAIRS WHERE N = " + std::to_string(kRows / 2)), std::vector<std::string>{"new"});
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, CreatedTableKeys, ::testing::Values("SQLite", "SqlServerStandIn", "PostgreSQL"),
                         [](const auto& info) { return info.param; });

}  // namespace
