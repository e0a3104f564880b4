// A database file that another process holds locked, through the SQLite ODBC
// driver: the connect and each statement wait for it as long as the login
// bound (the tests' short one), not the driver's own 100 s, and the refusal
// says the database is locked, not that a server did not answer. The opens
// of a run meet it at the catalog read once, not again down every other road
// nor at each table; statements meet it twice at most in a run.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/files/files.h"
#include "runtime/odbc/odbc_session.h"
#include "runtime/sql/row_batch.h"
#include "runtime/sql/sql_driver.h"
#include "runtime/test_hooks.h"
#include "sql/sql_fixtures.h"
#include "support/observed_odbc.h"
#include "support/program_state.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kTestBound = 1s;
// Far past the bound, well short of the driver's own 100 s: a wait that is
// still going then fails the test (the lock is let go so that it ends).
constexpr auto kOuterLimit = 20s;

// Another process holding the file with the transaction begun by `begin`
// until it goes.
class LockHolder {
 public:
  LockHolder(const std::string& file, const char* begin) {
    int held[2], release[2];
    if (::pipe(held) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(held[0]);
      ::close(release[1]);
      sqlite3* db = nullptr;
      const bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, begin, nullptr, nullptr, nullptr) == SQLITE_OK &&
                      sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
      const char answer = ok ? 'y' : 'n';
      static_cast<void>(::write(held[1], &answer, 1));
      char c = 0;
      while (::read(release[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(held[1]);
    ::close(release[0]);
    release_ = release[1];
    char answer = 0;
    held_ = ::read(held[0], &answer, 1) == 1 && answer == 'y';
    ::close(held[0]);
  }
  ~LockHolder() { LetGo(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool held() const { return held_; }
  void LetGo() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// The file with the table T, made anew.
void MakeFile(const std::string& file) {
  std::filesystem::remove(file);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE T (N INTEGER)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

class LockedFile : public ::testing::Test {
 protected:
  void SetUp() override { rt::SetServerBoundsForTesting(rt::ServerBounds{kTestBound, kTestBound}); }
  void TearDown() override {
    state_.reset();
    rt::SetServerBoundsForTesting(std::nullopt);
  }
  // The SQL driver on an observer, in a folder of the test's own, with the
  // file made there: its owner.
  std::string ObservedFile(const char* folder) {
    state_.emplace(testsupport::ProgramState::Options{.folder = folder, .sqlDriver = "SQLite3", .drivers = true});
    rt::RegisterDriver(std::make_shared<rt::SqlDriver>(testsupport::ObservedOdbc(observer_)));
    file_ = (std::filesystem::current_path() / "locked.db").string();
    MakeFile(file_);
    return "x," + file_ + ",admin";
  }

  std::optional<testsupport::ProgramState> state_;
  std::shared_ptr<testsupport::OdbcObserver> observer_ = std::make_shared<testsupport::OdbcObserver>();
  std::string file_;
};

TEST_F(LockedFile, TheConnectAndAStatementWaitTheBoundAndTellTheLock) {
  struct Case {
    const char* name;
    const char* begin;  // the other process's hold on the file
    const char* sql;
    bool query;
  };
  const Case cases[] = {
      {"another process writing: a statement that writes waits for it", "BEGIN IMMEDIATE",
       "INSERT INTO T (N) VALUES (1)", false},
      {"another process holding the whole file: the connect and a read wait for it", "BEGIN EXCLUSIVE",
       "SELECT count(*) FROM T", true},
  };
  testsupport::ProgramState state({.folder = "ortavia-locked", .sqlDriver = "SQLite3"});
  const std::string file = (std::filesystem::current_path() / "locked.db").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFile(file);
    LockHolder holder(file, c.begin);
    ASSERT_TRUE(holder.held());

    const auto began = std::chrono::steady_clock::now();
    auto waiting = std::async(std::launch::async, [&]() -> std::optional<rt::SqlError> {
      rt::SqlResult<std::unique_ptr<rt::SqlSession>> session = rt::OdbcConnect("x," + file + ",admin");
      if (!session) return session.error();
      if (c.query) {
        auto cursor = (*session)->Query(c.sql, {}, {rt::SqlValue::Kind::Long});
        if (!cursor) return cursor.error();
        std::vector<rt::SqlValue> row;
        auto fetched = (*cursor)->Fetch(row);
        if (!fetched) return fetched.error();
        return std::nullopt;
      }
      rt::SqlStatus ran = (*session)->Exec(c.sql, {});
      if (!ran) return ran.error();
      return std::nullopt;
    });
    const bool ended = waiting.wait_for(kOuterLimit) == std::future_status::ready;
    EXPECT_TRUE(ended) << "still waiting after " << kOuterLimit.count() << " s";
    holder.LetGo();
    const std::optional<rt::SqlError> refused = waiting.get();
    const auto waited = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(refused) << "taken while the file was held";
    EXPECT_NE(refused->state, "HYT00") << refused->message;
    EXPECT_NE(refused->message.find("database is locked"), std::string::npos) << refused->message;
    EXPECT_GE(waited, kTestBound);
  }
}

TEST_F(LockedFile, TheOpensOfARunMeetTheLockOnceAtTheCatalogRead) {
  const std::string owner = ObservedFile("ortavia-locked-open");
  LockHolder holder(file_, "BEGIN EXCLUSIVE");
  ASSERT_TRUE(holder.held());
  // The first open waits for the lock at the catalog read; the next table's
  // answers the same refusal without waiting again.
  auto logs = testsupport::Logs().Decl("LOGS", owner);
  auto imagenes = testsupport::Imagenes().Decl("IMAGENES", owner);
  for (auto* decl : {logs.get(), imagenes.get()}) {
    rt::FileBlock f(*decl);
    rt::OPEN(f);
    EXPECT_EQ(rt::LastErrorCode(), rt::kFileSystemError);
    EXPECT_NE(rt::LastFileErrorText().find("database is locked"), std::string::npos) << rt::LastFileErrorText();
  }
  EXPECT_EQ(observer_->catalogListings, 1);
  EXPECT_EQ(observer_->tableLookups, 0);
  EXPECT_EQ(observer_->queries, 0) << (observer_->queried.empty() ? "" : observer_->queried.front());
}

// Another process writing the file (reads go on): a table's creation in a
// transaction is refused after the wait, and tried again is refused again.
// Once two statements have been refused, the lock holds for the run: the next
// table's open answers it at once, where each table's creation would wait as
// long again. One refusal alone does not. The next run looks afresh.
TEST_F(LockedFile, ALockThatOutlastsTwoStatementsIsAnsweredToTheRestOfTheRun) {
  const std::string owner = ObservedFile("ortavia-locked-held");
  auto logs = testsupport::Logs().Decl("LOGS", owner);
  auto imagenes = testsupport::Imagenes().Decl("IMAGENES", owner);
  rt::FileBlock first(*logs), next(*imagenes);
  LockHolder holder(file_, "BEGIN IMMEDIATE");
  ASSERT_TRUE(holder.held());
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    rt::OPEN(next);
    EXPECT_EQ(rt::LastErrorCode(), rt::kFileNotFound) << "the lock held after one refused statement";
    rt::BeginTransaction(first);
    rt::CREATE(first);
    EXPECT_EQ(rt::LastErrorCode(), rt::kAccessDenied);
    EXPECT_NE(rt::LastFileErrorText().find("database is locked"), std::string::npos) << rt::LastFileErrorText();
    rt::RollbackTransaction(first);
  }
  const size_t sent = observer_->statements.size();
  const int listings = observer_->catalogListings, lookups = observer_->tableLookups;
  const auto began = std::chrono::steady_clock::now();
  rt::OPEN(next);
  EXPECT_EQ(rt::LastErrorCode(), rt::kFileSystemError);
  EXPECT_NE(rt::LastFileErrorText().find("database is locked"), std::string::npos) << rt::LastFileErrorText();
  EXPECT_LT(std::chrono::steady_clock::now() - began, kTestBound);
  EXPECT_EQ(observer_->statements.size(), sent);
  EXPECT_EQ(observer_->catalogListings, listings);
  EXPECT_EQ(observer_->tableLookups, lookups);
  // Another database file, on a connection of its own, is not held by it.
  const std::string other = (std::filesystem::current_path() / "other.db").string();
  MakeFile(other);
  auto elsewhere = testsupport::Imagenes().Decl("IMAGENES", "x," + other + ",admin");
  rt::FileBlock free(*elsewhere);
  rt::OPEN(free);
  EXPECT_EQ(rt::LastErrorCode(), rt::kFileNotFound) << rt::LastFileErrorText();

  holder.LetGo();
  rt::BeginFileRun();
  rt::OPEN(next);
  EXPECT_EQ(rt::LastErrorCode(), rt::kFileNotFound);
  rt::CREATE(next);
  EXPECT_EQ(rt::LastErrorCode(), rt::kNoError) << rt::LastFileErrorText();
}

// Two refusals with a statement taken between them are two locks, each let
// go: the lock is not taken to hold for the run.
TEST_F(LockedFile, ALockLetGoBetweenTwoRefusalsDoesNotHoldForTheRun) {
  const std::string owner = ObservedFile("ortavia-locked-between");
  auto logs = testsupport::Logs().Decl("LOGS", owner);
  auto imagenes = testsupport::Imagenes().Decl("IMAGENES", owner);
  rt::FileBlock first(*logs), next(*imagenes);
  const auto refusedCreation = [&] {
    LockHolder holder(file_, "BEGIN IMMEDIATE");
    ASSERT_TRUE(holder.held());
    rt::BeginTransaction(first);
    rt::CREATE(first);
    EXPECT_EQ(rt::LastErrorCode(), rt::kAccessDenied) << rt::LastFileErrorText();
    rt::RollbackTransaction(first);
  };
  refusedCreation();
  rt::CREATE(first);
  ASSERT_EQ(rt::LastErrorCode(), rt::kNoError) << rt::LastFileErrorText();
  rt::SET_PROPERTY(first, rt::FilePropSql, "DROP TABLE LOGS");
  ASSERT_EQ(rt::LastErrorCode(), rt::kNoError) << rt::LastFileErrorText();
  refusedCreation();
  rt::OPEN(next);
  EXPECT_EQ(rt::LastErrorCode(), rt::kFileNotFound) << rt::LastFileErrorText();
}

// Rows refused in one INSERT for the lock are told so: not sent again one by
// one, each of which would wait for the lock as long.
TEST_F(LockedFile, RowsRefusedTogetherForTheLockAreNotSentAgainOneByOne) {
  rt::SqlResult<std::unique_ptr<rt::SqlSession>> connected =
      testsupport::ObservedOdbc(observer_)(ObservedFile("ortavia-locked-rows"));
  ASSERT_TRUE(connected) << connected.error().message;
  const std::unique_ptr<rt::SqlSession> session = rt::WithRowBatches(std::move(*connected));
  LockHolder holder(file_, "BEGIN IMMEDIATE");
  ASSERT_TRUE(holder.held());
  ASSERT_TRUE(session->BeginTransaction());
  rt::SqlStatus sent;
  for (int n = 1; n <= 3 && sent; ++n) sent = session->ExecDeferred(rt::InsertInto{"T", "N"}, {rt::SqlValue::Long(n)});
  if (sent) sent = session->Flush();
  ASSERT_FALSE(sent);
  EXPECT_NE(sent.error().message.find("database is locked"), std::string::npos) << sent.error().message;
  ASSERT_FALSE(observer_->statements.empty());
  EXPECT_EQ(observer_->statements.size(), 1u) << observer_->statements.back();
  static_cast<void>(session->EndTransaction(false));
}

// A table's look-up in a transaction, refused for the lock, is answered so,
// and the next run looks the table up again: it is not taken for one the
// catalog cannot look up, to be checked through a query from then on.
TEST_F(LockedFile, ALookUpRefusedForTheLockIsMadeAgainAtTheNextRun) {
  auto decl = testsupport::Logs().Decl("LOGS", ObservedFile("ortavia-locked-lookup"));
  rt::FileBlock logs(*decl);
  rt::CREATE(logs);
  ASSERT_EQ(rt::LastErrorCode(), rt::kNoError);
  {
    LockHolder holder(file_, "BEGIN EXCLUSIVE");
    ASSERT_TRUE(holder.held());
    rt::BeginTransaction(logs);
    rt::OPEN(logs);
    EXPECT_EQ(rt::LastErrorCode(), rt::kFileSystemError);
    EXPECT_NE(rt::LastFileErrorText().find("database is locked"), std::string::npos) << rt::LastFileErrorText();
    rt::RollbackTransaction(logs);
  }
  rt::BeginFileRun();
  rt::BeginTransaction(logs);
  rt::OPEN(logs);
  EXPECT_EQ(rt::LastErrorCode(), rt::kNoError);
  rt::CLOSE(logs);
  rt::RollbackTransaction(logs);
  EXPECT_EQ(observer_->tableLookups, 2);
  EXPECT_EQ(observer_->queries, 0) << (observer_->queried.empty() ? "" : observer_->queried.front());
}

}  // namespace
