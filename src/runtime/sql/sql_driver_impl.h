// The SQL driver's inner parts, shared by its sources: a thread's connections
// and their catalog reads, the state kept on each table instance, and the
// driver's own state (SqlDriver::Impl). Only the driver's sources include it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/base/hash_set.h"
#include "runtime/base/text.h"
#include "runtime/sql/catalog_cache.h"
#include "runtime/sql/sql_driver.h"
#include "runtime/sql/sql_schema.h"
#include "runtime/sql/sql_session.h"

namespace rt {

// A connection's session, counting each use: what the driver keeps of an
// answer holds only while no other use of the session came between.
class CountedSession {
 public:
  CountedSession& operator=(std::unique_ptr<SqlSession> session) {
    session_ = std::move(session);
    ++uses_;
    return *this;
  }
  SqlSession* operator->() {
    ++uses_;
    return session_.get();
  }
  SqlSession& operator*() {
    ++uses_;
    return *session_;
  }
  explicit operator bool() const { return session_ != nullptr; }
  uint64_t Uses() const { return uses_; }

 private:
  std::unique_ptr<SqlSession> session_;
  uint64_t uses_ = 0;
};

// One connection of a thread, shared by every table of the same owner text.
struct SqlConnection {
  CountedSession session;
  ServerInfo info;
  std::optional<TypeList> types;
  CatalogCache catalog;
  bool transaction = false;  // a transaction begun by the driver is open
  // The transaction begun last on it, numbered across every connection: what a
  // table's state notes of a transaction never holds for one on another
  // connection (a new one, after a lost connection).
  uint64_t transactionNumber = 0;
  bool sentInTransaction = false;  // the open transaction has sent a statement
  // The tables the open transaction dropped: they go from the catalog reads at its commit.
  std::vector<CatalogTable> droppedInTransaction;
  // The tables the open transaction renamed, old name and new.
  std::vector<std::pair<CatalogTable, CatalogTable>> renamedInTransaction;
};

struct SqlFileState : DriverState {
  std::shared_ptr<SqlConnection> conn;
  std::optional<std::string> tableName;       // settled at the first connection
  const SqlConnection* schemaConn = nullptr;  // the connection the schema was built for
  std::optional<SqlTableSchema> schema;
  std::string schemaError;
  // Made with the schema: "SELECT a,b,... FROM t", and the head of every row ADD sends.
  std::string selectHead;
  InsertHead insertHead;
  // When the last check answered from a catalog read; none when it looked at
  // the table itself.
  std::optional<CatalogStamp> checkedFromRead;
  std::string lastSql;
  const KeyDescriptor* pendingKey = nullptr;  // set by SETkey, read by the next NEXT
  bool sequenceStarted = false;
  std::unique_ptr<SqlCursor> cursor;
  const KeyDescriptor* lastKey = nullptr;
  // The row last read or added, for PUT (of a row queued to be sent with
  // others, only its key columns: the values went to the queue).
  std::vector<SqlValue> currentRow;
  bool haveCurrent = false;
  // The record as the row last read or written left it: a PUT sends only the
  // columns whose fields differ from it, so that what the record cannot hold
  // (a time finer than hundredths) or did not change stays as the server has
  // it. Empty after an ADD: a PUT then sends every column.
  std::vector<uint8_t> readImage;
  // The room of a row read or added, kept from one to the next (it swaps
  // with currentRow), so that a row of many values is not allocated anew each time.
  std::vector<SqlValue> rowRoom;
  // The transaction (by number) in which the driver created the table, and
  // loose hashes of the unique keys of the rows added (or tried) in it since:
  // an ADD whose keys are new cannot clash, and its row may wait to be sent
  // with others; one whose keys were seen is looked up before it is sent.
  uint64_t createdInTransaction = 0;
  HashSet64 addedKeys;
  // On a table the driver did not create: the transaction in which the unique
  // keys of its rows were read into readKeys, and whether every one was read
  // (a key value that does not fit the record leaves each row to be looked up).
  // addedKeys then holds the keys of the rows added (or tried) since. A key
  // found only among the ones read is none of this instance's rows still
  // queued: it is looked up beside them, and they wait on for their batch.
  uint64_t keysReadInTransaction = 0;
  bool keysKnown = false;
  HashSet64 readKeys;
  // The row the look-up before an ADD found holding one of the row's unique
  // keys, and the session's uses after it: a GET of that same row with no use
  // of the session between (the carry compares the row with its record) is
  // answered with it, not asked again.
  struct FoundRow {
    std::weak_ptr<SqlConnection> conn;
    uint64_t uses = 0;
    std::vector<SqlValue> row;
  };
  std::optional<FoundRow> found;
};

inline SqlFileState& StateOf(FileBlock& file) {
  auto* state = dynamic_cast<SqlFileState*>(file.driverState.get());
  if (!state) {
    file.driverState = std::make_unique<SqlFileState>();
    state = static_cast<SqlFileState*>(file.driverState.get());
  }
  return *state;
}

inline int Refused(const SqlError& err) {
  SetFileError(err.state, err.message);
  return kFileSystemError;
}

struct SqlDriver::Impl {
  SqlSessionFactory factory;
  uint64_t id;

  // Raised by every statement that may change the catalog behind the driver's
  // back (pass-through SQL, DROP): every catalog read kept is read again.
  std::atomic<uint64_t> catalogEpoch{0};

  using Pool = std::map<std::pair<uint64_t, std::string>, std::shared_ptr<SqlConnection>>;
  static Pool& ThreadPool();
  // By driver and owner, the owners whose connection was refused (the login,
  // or the server not answering it within the bound), with the run it was tried
  // in and the refusal: in that run the refusal is told again without a new
  // attempt, which would wait as long, or count once more against the account.
  // Every refusal is kept: not every driver tells a refused login apart (one
  // answers a wrong password as it answers a server it could not reach).
  using NotTriedAgain = std::map<std::pair<uint64_t, std::string>, std::pair<uint64_t, SqlError>>;
  static NotTriedAgain& ThreadNotTriedAgain();
  int Attach(FileBlock& file, SqlFileState& st, bool* reused = nullptr);
  int TakeConnection(const std::string& owner, SqlFileState& st, bool* reused);
  static void SettleSchema(FileBlock& file, SqlFileState& st);

  // The connection the table uses already, or its owner's when it has none.
  int Connect(FileBlock& file, SqlFileState& st) { return st.conn ? kNoError : Attach(file, st); }

  int WithSchema(FileBlock& file, SqlFileState& st, int rc);
  int ConnectWithSchema(FileBlock& file, SqlFileState& st) { return WithSchema(file, st, Connect(file, st)); }

  int AttachWithSchema(FileBlock& file, SqlFileState& st, bool* reused = nullptr) {
    return WithSchema(file, st, Attach(file, st, reused));
  }

  // Takes the connection from the thread's pool: it is never handed out again.
  void Forget(const SqlConnection& conn) {
    auto& pool = ThreadPool();
    for (auto it = pool.begin(); it != pool.end();) it = it->second.get() == &conn ? pool.erase(it) : std::next(it);
  }

  // Runs an operation on the owner's connection; when a connection that was
  // open already turns out lost, the operation runs once more on a new one,
  // unless it ran in a transaction (its refusal is then the one told).
  // With retry, only while *retry holds.
  template <class Op>
  int OnOwnerConnection(FileBlock& file, SqlFileState& st, bool withSchema, Op op, const bool* retry = nullptr) {
    bool reused = false;
    int rc = withSchema ? AttachWithSchema(file, st, &reused) : Attach(file, st, &reused);
    if (rc) return rc;
    rc = op();
    if (rc == kNoError || rc == kFileNotFound || !reused || !st.conn->session->Broken() || (retry && !*retry) ||
        st.conn->transaction)
      return rc;
    rc = withSchema ? AttachWithSchema(file, st) : Attach(file, st);
    return rc ? rc : op();
  }

  // A statement sent for the table: the catalog reads told of its outcome.
  template <class Run>
  auto Sent(SqlFileState& st, const std::string& sql, Run run) {
    SqlConnection& conn = *st.conn;
    st.lastSql = sql;
    if (conn.transaction) conn.sentInTransaction = true;
    auto ran = run();
    if (ran) conn.catalog.StatementTaken();
    else if (conn.info.Dialect().LockedWhole(ran.error())) conn.catalog.StatementLocked(ran.error(), FileRun());
    return ran;
  }
  SqlStatus Exec(SqlFileState& st, const std::string& sql, const std::vector<SqlValue>& params) {
    return Sent(st, sql, [&] { return st.conn->session->Exec(sql, params); });
  }
  // The same, answering how many rows the statement changed (-1: not told).
  SqlResult<int64_t> ExecCounted(SqlFileState& st, const std::string& sql, const std::vector<SqlValue>& params) {
    return Sent(st, sql, [&] { return st.conn->session->ExecCounted(sql, params); });
  }

  // The table name as the catalog knows it: split at the first period, quotes
  // removed, and an unquoted name in the server's own letter case where the
  // server folds unquoted names (so one catalog look-up finds it).
  CatalogTable CatalogName(const SqlFileState& st) const { return CatalogNameOf(st.conn->info, st.schema->tableName); }
  static CatalogTable CatalogNameOf(const ServerInfo& info, const std::string& tableName);
  CatalogStamp Now() const { return {FileRun(), catalogEpoch.load()}; }
  int CheckTableExists(FileBlock& file, SqlFileState& st, bool fresh = false);
  // The columns the catalog lists for the table (none: not listed), or the
  // check's answer where it ends before (a refusal, a missing table). The
  // columns are the connection's catalog read's where it answers (not
  // copied), else kept in owned.
  Result<const std::vector<std::string>*, int> ServerColumns(FileBlock& file, SqlFileState& st, bool fresh,
                                                             std::vector<std::string>& owned);
  Result<std::vector<std::string>, int> LookedUp(SqlFileState& st, const CatalogTable& t);
  Result<std::vector<std::string>, int> ProbedBySelect(SqlFileState& st);
  // The check's answer for the columns the server lists.
  static int CompareColumns(const SqlFileState& st, const std::vector<std::string>& names);
  void Created(SqlFileState& st);
  bool RenamesKnown(const SqlConnection& conn) const;

  // A statement that may have changed the catalog was sent.
  void CatalogChanged() { ++catalogEpoch; }
  // What a statement sent through the pass-through (ran its answer) did to the catalog reads.
  void PassedThrough(SqlConnection& conn, const std::string& sql, const SqlStatus& ran);

  class TableCreation;
  int CreateTable(FileBlock& file, SqlFileState& st, bool lookAgain, bool& untouched);
  const SqlKey* SchemaKeyFor(SqlFileState& st, const KeyDescriptor* key);
  // A NEXT's first: the query of the table's rows in the key's order.
  int StartSequence(SqlFileState& st);

  void KeyWhere(const SqlTableSchema& s, const SqlKey& key, const std::vector<SqlValue>& values, std::string& sql,
                std::vector<SqlValue>& params);

  std::vector<SqlValue> RowOfBuffer(FileBlock& file, const SqlTableSchema& s);
  // The same into row, its room kept.
  void FillRow(FileBlock& file, const SqlTableSchema& s, std::vector<SqlValue>& row);
  std::vector<SqlValue::Kind> Kinds(const SqlTableSchema& s);
  // The row into the record; error 90 naming the row's key, the column and
  // the value when a field cannot hold its value exactly (the record cleared).
  int TakeRow(FileBlock& file, SqlFileState& st, std::vector<SqlValue>& row);
  // The first unique key whose values in the row a row of the table holds;
  // null when none does. besideQueued: none of this instance's queued rows
  // holds them, and a queue of those alone is left as it is.
  SqlResult<const SqlKey*> TakenKey(SqlFileState& st, const std::vector<SqlValue>& row, bool besideQueued);
  // 0 when no row of the table holds the row's values of a unique key; 40 (a
  // duplicate key) when one does; the server's refusal otherwise.
  int UniqueKeysFree(SqlFileState& st, const std::vector<SqlValue>& row, bool besideQueued = false);
  // Whether every unique key the table holds is known in this transaction:
  // in addedKeys for a table made in it, in readKeys or addedKeys for one whose
  // keys it read (ReadUniqueKeys).
  static bool KeysKnown(const SqlFileState& st, const SqlConnection& conn) {
    return conn.transaction && (st.createdInTransaction == conn.transactionNumber ||
                                (st.keysReadInTransaction == conn.transactionNumber && st.keysKnown));
  }
  // In a transaction, the unique keys of a table it did not make read into
  // readKeys, once; nothing elsewhere. The server's refusal, or 0.
  int ReadUniqueKeys(FileBlock& file, SqlFileState& st);
  // Notes the row's unique keys in addedKeys: whether one was there already,
  // or only among the keys read (readKeys), or none was.
  enum class KeysSeen { None, Read, Added };
  static KeysSeen NoteKeys(SqlFileState& st, const std::vector<SqlValue>& row);
};

}  // namespace rt
