// The SQL file driver: its tables opened, checked, created with their indexes
// and dropped; pass-through statements; the driver registered as "MSSQL".
#include "runtime/sql/sql_driver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/base/backoff.h"
#include "runtime/base/text.h"
#include "runtime/odbc/odbc_session.h"
#include "runtime/sql/row_batch.h"
#include "runtime/sql/sql_driver_impl.h"
#include "runtime/test_hooks.h"

namespace rt {

namespace {

// The default session: over ODBC, its rows sent in batches.
SqlResult<std::unique_ptr<SqlSession>> OdbcWithRowBatches(const std::string& owner) {
  SqlResult<std::unique_ptr<SqlSession>> session = OdbcConnect(owner);
  if (!session) return session;
  return WithRowBatches(std::move(*session));
}

// A server that keeps answering "exists" after each successful drop is given up on.
constexpr int kMaxRecreate = 16;

// The pauses of a creation that waits for another connection creating the
// same table, looking again after each, for kOtherCopyWait in all.
constexpr auto kFirstPause = std::chrono::milliseconds(100);
constexpr auto kLongestPause = std::chrono::milliseconds(2000);

std::atomic<bool> g_creationOneByOne{false};

}  // namespace

void SetCreationOneByOneForTesting(bool oneByOne) { g_creationOneByOne = oneByOne; }

// One creation of a table on its connection: CREATE TABLE and its indexes,
// each sent again after a drop while the server answers that it exists, and
// the table dropped when an index fails. Where the server can roll back DDL,
// the table and its indexes are made in one transaction, so no failure or
// interruption leaves part of them behind; where the server and its driver
// take a batch, that transaction goes in one call, and, refused, statement by
// statement. In a transaction begun already (a migration's), the creation is
// part of it: it neither commits nor rolls back, and a failure is left to its
// owner. untouched stays true while the server has taken no statement of this
// creation.
class SqlDriver::Impl::TableCreation {
 public:
  TableCreation(Impl& driver, FileBlock& file, SqlFileState& st, bool& untouched)
      : driver_(driver),
        file_(file),
        st_(st),
        conn_(*st.conn),
        dialect_(conn_.info.Dialect()),
        untouched_(untouched),
        joined_(conn_.transaction),
        atomic_(conn_.info.ddlTransactions && !joined_),
        dropTable_("DROP TABLE " + st.schema->tableName) {}

  int Run(bool lookAgain) {
    if (!conn_.types) {
      SqlResult<std::vector<TypeInfoRow>> rows = conn_.session->TypeInfo();
      if (!rows) return Refused(rows.error());
      conn_.types = TypeList::FromRows(*rows, conn_.info);
    }
    const Outcome<CreateStatements> stmts = BuildCreateStatements(*st_.schema, *conn_.types);
    if (!stmts) {
      SqlTrace("Could not Create Field " + stmts.error());
      SqlTrace("File system does not support data type");
      return kInvalidFieldTypeDescriptor;
    }
    if (int rc = Begin()) return rc;
    bool opened = false;
    if (Batched()) {
      if (const std::optional<int> settled = SendBatch(*stmts, lookAgain, opened)) return *settled;
      if (int rc = Begin()) return rc;
    }
    // A refused statement may have ended a joined transaction: the table is not looked at again then.
    if (int rc = CreateTheTable(stmts->createTable, lookAgain && !joined_, opened)) return rc;
    if (opened) return kNoError;  // the open that follows answers as for any existing table
    if (int rc = CreateIndexes(*stmts)) return rc;
    if (atomic_)
      if (SqlStatus committed = conn_.session->EndTransaction(true); !committed) return Refused(committed.error());
    driver_.Created(st_);
    return kNoError;
  }

 private:
  SqlStatus Send(const std::string& sql) {
    SqlStatus sent = driver_.Exec(st_, sql, {});
    if (sent) untouched_ = false;
    return sent;
  }

  int Begin() {
    if (!atomic_) return kNoError;
    SqlStatus begun = conn_.session->BeginTransaction();
    return begun ? kNoError : Refused(begun.error());
  }
  // What is reported is the failure that led here; a rollback refused as well adds nothing to it.
  void RollBack() {
    if (atomic_) static_cast<void>(conn_.session->EndTransaction(false));
  }
  int RollBackAndRefuse(const SqlError& err) {
    RollBack();
    return Refused(err);
  }

  // Whether the creation goes in one call: CREATE TABLE, its indexes and the
  // COMMIT. One in a transaction begun already is not ended here: it goes
  // statement by statement.
  bool Batched() const { return atomic_ && dialect_.takesBatch && !g_creationOneByOne; }

  // The creation in one call, and its end: made (the session's commit finds
  // the transaction over), or the connection lost at that call. The COMMIT
  // went with it, so whether the server took the creation is not known: it
  // is ended as a lost commit is, and told as one; but where the server's
  // word is that it had ended the session, it took nothing of the creation,
  // which is refused as a lost statement is (made anew on a new connection,
  // untouched). Refused, the batch is rolled back and the creation left to go
  // statement by statement (nullopt), so that each refusal is told and
  // handled as one; where a refused CREATE TABLE would have the table looked
  // at again, it is looked at first, and a table another process made
  // meanwhile is opened (opened set).
  std::optional<int> SendBatch(const CreateStatements& stmts, bool lookAgain, bool& opened) {
    const SqlStatus sent = Send(CreationBatch(stmts));
    const bool lost = !sent && conn_.session->Broken();
    if (lost && dialect_.Means(sent.error(), Refusal::SessionEnded)) return RollBackAndRefuse(sent.error());
    if (sent || lost) {
      untouched_ = false;
      if (SqlStatus ended = conn_.session->EndTransaction(true); !ended) return Refused(ended.error());
      if (!sent) return Refused(sent.error());  // a session that lost its connection ends nothing
      driver_.Created(st_);
      return kNoError;
    }
    RollBack();
    if (!lookAgain) return std::nullopt;
    const std::optional<int> found = LookAgain(opened);
    if (opened) SqlTrace(st_.schema->tableName + " exists already; it is opened as it is");
    return found;
  }

  // The table looked at again, the creation rolled back before: found
  // (opened set), or the look's error; nullopt while it is missing.
  std::optional<int> LookAgain(bool& opened) {
    const int found = driver_.CheckTableExists(file_, st_, true);
    if (found == kNoError || found == kInvalidRecordDeclaration) {
      opened = true;
      return kNoError;
    }
    if (found != kFileNotFound) return found;
    return std::nullopt;
  }

  // The answer to sql after dropping with drop what the server answers exists
  // already (the refusal exists) and sending sql again, while it keeps so
  // answering; a server that still answers "exists" after kMaxRecreate drops
  // is given up on. A drop refused as of nothing of the name to drop means
  // the name is held by another kind of object: the "exists" is the answer.
  SqlStatus Recreate(SqlStatus sent, const std::string& sql, Refusal exists, const std::string& drop) {
    for (int drops = 0; !sent && dialect_.Means(sent.error(), exists) && drops < kMaxRecreate; ++drops) {
      if (exists == Refusal::TableExists) driver_.CatalogChanged();  // a table goes from the catalog reads
      if (SqlStatus dropped = Send(drop); !dropped)
        return dialect_.Means(dropped.error(), Refusal::TableMissing) ? sent : dropped;
      sent = Send(sql);
    }
    return sent;
  }

  // CREATE TABLE. A check answered from a catalog read may be older than the
  // table: another process may have made it since. With lookAgain the table
  // itself is looked at first at a refusal, and a table found there is
  // opened, never dropped (opened set).
  int CreateTheTable(const std::string& createTable, bool lookAgain, bool& opened) {
    SqlStatus sent = Send(createTable);
    // In a transaction begun already (a migration's, which made sure the
    // table was missing) a table that exists now is another connection's: it
    // is not dropped.
    const bool madeSince = joined_ && !sent && dialect_.Means(sent.error(), Refusal::TableExists);
    if (!sent && (OtherCreating(sent.error()) || madeSince)) return AwaitOther(createTable, sent, opened);
    if (!sent && lookAgain && !conn_.session->Broken()) {
      RollBack();
      if (const std::optional<int> found = LookAgain(opened)) {
        if (opened) SqlTrace(st_.schema->tableName + " exists already; it is opened as it is");
        return *found;
      }
      if (int rc = Begin()) return rc;
    }
    sent = Recreate(std::move(sent), createTable, Refusal::TableExists, dropTable_);
    return sent ? kNoError : RollBackAndRefuse(sent.error());
  }

  // Whether a refused CREATE TABLE meets another connection creating the
  // table: a lock it holds, or the server's own catalog refusing a second
  // entry of the name (a CREATE TABLE adds no row of its own that a key could refuse).
  bool OtherCreating(const SqlError& err) const {
    return dialect_.Means(err, Refusal::Busy) || dialect_.Means(err, Refusal::DuplicateKey);
  }

  // Another connection is creating the table: the creation is undone and the
  // table looked at again after a pause, and made when it is still missing,
  // until the other one's table is found (opened) or kOtherCopyWait runs out.
  // In a transaction begun already, nothing of it can be undone here: the
  // refusal goes to its owner. Answers Access Denied, as a file that another
  // process holds, with the server's refusal.
  int AwaitOther(const std::string& createTable, SqlStatus sent, bool& opened) {
    // A table that exists when sent again was made since it was looked at.
    auto waiting = [&] {
      return !sent && (OtherCreating(sent.error()) || dialect_.Means(sent.error(), Refusal::TableExists));
    };
    Backoff pauses(kFirstPause, kLongestPause);
    while (!joined_ && waiting()) {
      RollBack();
      if (!pauses.Pause()) return HeldByOther(sent.error());
      SqlTrace(st_.schema->tableName + " is being created by another connection: looked at again");
      if (const std::optional<int> found = LookAgain(opened)) return *found;
      if (int rc = Begin()) return rc;
      sent = Send(createTable);
    }
    if (sent) return kNoError;
    if (!waiting()) return RollBackAndRefuse(sent.error());
    return HeldByOther(sent.error());
  }

  // The table held by another connection: Access Denied, with the server's refusal.
  static int HeldByOther(const SqlError& err) {
    SetFileError(err.state, "Another connection is creating the table: " + err.message);
    return kAccessDenied;
  }

  int CreateIndexes(const CreateStatements& stmts) {
    if (IndexesBatched(stmts)) {
      const SqlStatus sent = Send(IndexBatch(stmts));
      return sent ? kNoError : Refused(sent.error());
    }
    for (size_t i = 0; i < stmts.createIndexes.size(); ++i) {
      const std::string& sql = stmts.createIndexes[i];
      const SqlStatus sent = Recreate(Send(sql), sql, Refusal::IndexExists, "DROP INDEX " + stmts.indexNames[i]);
      if (sent) continue;
      // No table stays behind with only part of its indexes: where the
      // connection was lost, the table is dropped over a new one.
      if (!atomic_ && !joined_) {
        driver_.CatalogChanged();
        if (!Send(dropTable_) && conn_.session->Broken()) return DropOnNewConnection(sent.error());
      }
      return RollBackAndRefuse(sent.error());
    }
    return kNoError;
  }

  // The table this creation made, dropped over a new connection (the one it
  // was made on is lost; nothing of it is used after the new one is taken).
  // Answers the refusal that stopped the creation.
  int DropOnNewConnection(const SqlError& err) {
    if (driver_.Attach(file_, st_) == kNoError) {
      if (driver_.Exec(st_, dropTable_, {})) return Refused(err);
    }
    SetFileError(err.state,
                 err.message + "; the table " + st_.schema->tableName + " was left on the server without its indexes");
    return kFileSystemError;
  }

  // Whether the indexes go in one call, after the table: in a transaction
  // begun already, on a server whose refusal ends the transaction. There a
  // refused index can neither be dropped and made again nor its table
  // dropped: whichever index is refused first, the refusal goes to the
  // transaction's owner, as it would one index at a time.
  bool IndexesBatched(const CreateStatements& stmts) const {
    return joined_ && dialect_.takesBatch && dialect_.refusalEndsTransaction && !g_creationOneByOne &&
           stmts.createIndexes.size() > 1;
  }

  Impl& driver_;
  FileBlock& file_;
  SqlFileState& st_;
  SqlConnection& conn_;
  const ServerDialect& dialect_;
  bool& untouched_;
  const bool joined_;
  const bool atomic_;
  const std::string dropTable_;
};

int SqlDriver::Impl::CreateTable(FileBlock& file, SqlFileState& st, bool lookAgain, bool& untouched) {
  return TableCreation(*this, file, st, untouched).Run(lookAgain);
}

namespace {

// The words of sql, split at white space.
std::vector<std::string_view> Words(std::string_view sql) {
  std::vector<std::string_view> words;
  for (size_t at = 0; at < sql.size();) {
    if (std::isspace(static_cast<unsigned char>(sql[at]))) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < sql.size() && !std::isspace(static_cast<unsigned char>(sql[end]))) ++end;
    words.push_back(sql.substr(at, end - at));
    at = end;
  }
  return words;
}

// Whether name is one plain table name, as written.
bool PlainName(std::string_view name) {
  return !name.empty() && name.find_first_of(",;()'[]") == std::string_view::npos;
}

// The table a plain "DROP TABLE name" drops (its name as written); nullopt
// for any other statement, one that drops more or does more among them.
std::optional<std::string> DroppedTable(std::string_view sql) {
  const std::vector<std::string_view> words = Words(sql);
  if (words.size() != 3 || !SameText(words[0], "DROP") || !SameText(words[1], "TABLE")) return std::nullopt;
  if (!PlainName(words[2])) return std::nullopt;
  return std::string(words[2]);
}

// The old and new names of a plain "SP_RENAME old,new" (as written); nullopt
// for any other statement.
std::optional<std::pair<std::string, std::string>> RenamedTable(std::string_view sql) {
  const std::vector<std::string_view> words = Words(sql);
  if (words.size() != 2 || !SameText(std::string(words[0]) + " ", kSqlServerRename)) return std::nullopt;
  const size_t comma = words[1].find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view from = words[1].substr(0, comma), to = words[1].substr(comma + 1);
  if (!PlainName(from) || !PlainName(to)) return std::nullopt;
  return std::pair{std::string(from), std::string(to)};
}

}  // namespace

// A table's drop in a transaction goes from the catalog reads at its commit
// (a rollback has them read again); a drop the server refused as of a
// missing table changed nothing, nor did any drop it refused outside a
// transaction (a statement of its own, undone whole), on a connection still
// alive. Any other statement may have changed the catalog behind the
// driver's back: it is read afresh before the next check.
void SqlDriver::Impl::PassedThrough(SqlConnection& conn, const std::string& sql, const SqlStatus& ran) {
  const std::optional<std::string> dropped = DroppedTable(sql);
  if (dropped && !ran && !conn.session->Broken() &&
      (!conn.transaction || conn.info.Dialect().Means(ran.error(), Refusal::TableMissing)))
    return;
  if (dropped && ran && conn.transaction) {
    const CatalogTable t = CatalogNameOf(conn.info, *dropped);
    conn.catalog.Dropped(t);
    conn.droppedInTransaction.push_back(t);
    return;
  }
  // A rename in a transaction is settled at its end (RenamesKnown): in it,
  // every table is looked at on the server but the ones it made.
  if (const auto renamed = RenamedTable(sql); renamed && ran && conn.transaction) {
    const auto& [from, to] = conn.renamedInTransaction.emplace_back(CatalogNameOf(conn.info, renamed->first),
                                                                    CatalogNameOf(conn.info, renamed->second));
    conn.catalog.Dropped(from);  // neither name is one of a table it made any more
    conn.catalog.Dropped(to);
    return;
  }
  CatalogChanged();
}

// Whether the catalog read holds what the committed transaction's renames
// left: each renamed table made anew in the transaction (its columns put in
// the read) and the table it was renamed to dropped in it (gone at the
// commit). Any other rename leaves the read to be made again.
bool SqlDriver::Impl::RenamesKnown(const SqlConnection& conn) const {
  const auto dropped = [&](const CatalogTable& t) {
    return std::any_of(conn.droppedInTransaction.begin(), conn.droppedInTransaction.end(), [&](const CatalogTable& d) {
      return d.schema == t.schema && (t.caseInsensitive ? SameText(d.name, t.name) : d.name == t.name);
    });
  };
  std::vector<std::string> columns;
  return std::all_of(conn.renamedInTransaction.begin(), conn.renamedInTransaction.end(), [&](const auto& renamed) {
    return conn.catalog.MadeIn(conn.transactionNumber, renamed.first, Now(), columns) && dropped(renamed.second);
  });
}

// Looked at for every table opened: read in place, in any letter case.
bool SqlOptionSet(std::string_view options, std::string_view name) {
  for (size_t slash = options.find('/'); slash != std::string_view::npos; slash = options.find('/', slash + 1)) {
    const std::string_view rest = options.substr(slash + 1);
    if (rest.size() > name.size() && StartsWithNoCase(rest, name) && rest[name.size()] == '=' &&
        StartsWithNoCase(rest.substr(name.size() + 1), "TRUE"))
      return true;
  }
  return false;
}

SqlDriver::SqlDriver(SqlSessionFactory factory) : impl_(std::make_unique<Impl>()) {
  static std::atomic<uint64_t> next{1};
  impl_->factory = factory ? std::move(factory) : SqlSessionFactory(OdbcWithRowBatches);
  impl_->id = next++;
}

SqlDriver::~SqlDriver() = default;

void SqlDriver::DropThreadConnectionsForTesting() {
  auto& pool = Impl::ThreadPool();
  for (auto it = pool.begin(); it != pool.end();) it = it->first.first == impl_->id ? pool.erase(it) : std::next(it);
  std::erase_if(Impl::ThreadNotTriedAgain(), [&](const auto& u) { return u.first.first == impl_->id; });
}

int SqlDriver::Open(FileBlock& file, int) {
  SqlFileState& st = StateOf(file);
  st.cursor.reset();
  st.pendingKey = nullptr;
  st.sequenceStarted = false;
  st.haveCurrent = false;
  const std::string& opts = file.decl().options;
  const bool verify = !SqlOptionSet(opts, "NOVERIFY") && !SqlOptionSet(opts, "TURBOSQL");
  return impl_->OnOwnerConnection(file, st, true,
                                  [&] { return verify ? impl_->CheckTableExists(file, st) : kNoError; });
}

int SqlDriver::Close(FileBlock& file) {
  SqlFileState& st = StateOf(file);
  if (!st.conn || !st.conn->transaction) {
    st.addedKeys = {};
    st.readKeys = {};
  }
  st.cursor.reset();
  st.pendingKey = nullptr;
  st.sequenceStarted = false;
  st.haveCurrent = false;
  return kNoError;
}

int SqlDriver::Create(FileBlock& file) {
  if (!(file.decl().attrs & kFileCreate)) return kNoCreateAttribute;
  SqlFileState& st = StateOf(file);
  // Whether the check before this creation answered from a catalog read that
  // still holds (no statement since that may have changed the catalog).
  const bool lookAgain = st.checkedFromRead == impl_->Now();
  // An open answered from the catalog read does not reach the server: a
  // connection lost since is found here, and the creation is made on a new
  // one when the server took nothing of it on the lost one.
  bool untouched = true;
  return impl_->OnOwnerConnection(
      file, st, true, [&] { return impl_->CreateTable(file, st, lookAgain, untouched); }, &untouched);
}

int SqlDriver::Remove(FileBlock& file) {
  SqlFileState& st = StateOf(file);
  if (int rc = impl_->AttachWithSchema(file, st)) return rc;
  impl_->CatalogChanged();
  SqlStatus dropped = impl_->Exec(st, "DROP TABLE " + st.schema->tableName, {});
  return dropped ? kNoError : Refused(dropped.error());
}

bool SqlDriver::GetProperty(FileBlock& file, int prop, std::string& value) {
  if (prop == FilePropDriver) {
    value = Name();
    return true;
  }
  if (prop == FilePropSql) {
    value = StateOf(file).lastSql;
    return true;
  }
  return false;
}

int SqlDriver::SetProperty(FileBlock& file, int prop, const std::string& value) {
  if (prop != FilePropSql) return kFunctionNotSupported;
  if (value.empty()) return kNoError;
  SqlFileState& st = StateOf(file);
  return impl_->OnOwnerConnection(file, st, false, [&]() -> int {
    // A statement the server has no form of is not sent: it would only be refused.
    if (!st.conn->info.Dialect().Takes(value)) {
      st.lastSql = value;
      SetFileError("HYC00", "The server has no such statement; it was not sent");
      return kFunctionNotSupported;
    }
    SqlStatus ran = impl_->Exec(st, value, {});
    impl_->PassedThrough(*st.conn, value, ran);
    return ran ? kNoError : Refused(ran.error());
  });
}

int SqlDriver::Transaction(FileBlock& file, TransactionStep step) {
  SqlFileState& st = StateOf(file);
  if (step == TransactionStep::Begin) {
    if (int rc = impl_->Attach(file, st)) return rc;
    SqlConnection& conn = *st.conn;
    if (conn.transaction) {
      SetFileError("25000", "A transaction is open already on this connection");
      return kFileSystemError;
    }
    if (!conn.info.ddlTransactions) return kFunctionNotSupported;
    if (SqlStatus begun = conn.session->BeginTransaction(); !begun) return Refused(begun.error());
    conn.transaction = true;
    conn.sentInTransaction = false;
    conn.droppedInTransaction.clear();
    conn.renamedInTransaction.clear();
    static std::atomic<uint64_t> transactions{0};
    conn.transactionNumber = ++transactions;
    return kNoError;
  }
  if (!st.conn || !st.conn->transaction) return kNoError;  // nothing begun here
  SqlConnection& conn = *st.conn;
  const bool commit = step == TransactionStep::Commit;
  const SqlStatus ended = conn.session->EndTransaction(commit);
  // Over once the session ends it (a refused commit is rolled back). A
  // session that could not has closed its connection: what became of the
  // transaction is not known, it stays open here for every later end to
  // refuse, and the connection is never handed out again.
  if (ended || !conn.session->Broken()) conn.transaction = false;
  else impl_->Forget(conn);
  // What was rolled back may be in the catalog reads kept: they are read
  // again. A transaction that sent no statement (only looked at tables)
  // changed nothing of the catalog, and the reads stand.
  if ((!commit || !ended) && conn.sentInTransaction) impl_->CatalogChanged();
  else if (commit && !impl_->RenamesKnown(conn)) impl_->CatalogChanged();
  // The tables it dropped are gone once it is committed.
  if (commit && ended)
    for (const CatalogTable& t : conn.droppedInTransaction) conn.catalog.Gone(t, impl_->Now());
  conn.droppedInTransaction.clear();
  conn.renamedInTransaction.clear();
  return ended ? kNoError : Refused(ended.error());
}

void SqlDriver::Destroy(FileBlock& file) { file.driverState.reset(); }

void RegisterSqlDriver() { RegisterDriver(std::make_shared<SqlDriver>()); }

}  // namespace rt
