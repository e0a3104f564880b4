// The SQL driver's connections, one per thread and owner text and found again
// when lost, and the missing-table check against the catalog read of each
// connection.
#include "runtime/sql/sql_driver_impl.h"

#include <algorithm>
#include <cctype>

#include "runtime/odbc/odbc_session.h"

namespace rt {

namespace {

// SQL_IDENTIFIER_CASE: unquoted names kept in upper or lower case, or kept as
// written and matched without regard to case.
constexpr int kIcUpper = 1, kIcLower = 2, kIcMixed = 4;

// Whether a name stands in the server's identifier quotes (q; a blank means none).
bool IsQuoted(std::string_view name, std::string_view q) {
  return !q.empty() && q != " " && name.size() >= 2 * q.size() && name.substr(0, q.size()) == q &&
         name.substr(name.size() - q.size()) == q;
}

// A name as the catalog lists it: without its identifier quotes.
std::string_view Unquoted(std::string_view name, std::string_view q) {
  return IsQuoted(name, q) ? name.substr(q.size(), name.size() - 2 * q.size()) : name;
}

// Whether the server keeps unquoted names in one letter case.
bool FoldsNames(int identifierCase) { return identifierCase == kIcUpper || identifierCase == kIcLower; }

// An unquoted name as a server that keeps unquoted names in one case keeps it.
std::string Folded(std::string_view name, int identifierCase) {
  return identifierCase == kIcUpper ? Upper(name) : identifierCase == kIcLower ? Lower(name) : std::string(name);
}

// Whether the catalog's listed name is the unquoted name as such a server keeps it.
bool IsFoldedName(std::string_view listed, std::string_view name, int identifierCase) {
  if (listed.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const int c = static_cast<unsigned char>(name[i]);
    if (static_cast<unsigned char>(listed[i]) != (identifierCase == kIcUpper ? std::toupper(c) : std::tolower(c)))
      return false;
  }
  return true;
}

}  // namespace

SqlDriver::Impl::Pool& SqlDriver::Impl::ThreadPool() {
  thread_local Pool pool;
  return pool;
}

SqlDriver::Impl::NotTriedAgain& SqlDriver::Impl::ThreadNotTriedAgain() {
  thread_local NotTriedAgain owners;
  return owners;
}

// The connection of the table's owner as it reads now, on this thread: the
// open one made for the same owner text, or a new one when there is none or
// the one there has been lost. With reused, tells whether it was open already.
int SqlDriver::Impl::Attach(FileBlock& file, SqlFileState& st, bool* reused) {
  if (int rc = TakeConnection(file.decl().Owner(), st, reused)) return rc;
  // The instance's table name is settled at its first connection; its SQL
  // names follow the server it is connected to.
  if (!st.tableName) st.tableName = file.decl().TableName();
  if (st.schemaConn != st.conn.get()) SettleSchema(file, st);
  return kNoError;
}

int SqlDriver::Impl::TakeConnection(const std::string& owner, SqlFileState& st, bool* reused) {
  auto& pool = ThreadPool();
  const auto key = std::make_pair(id, owner);
  auto it = pool.find(key);
  if (it != pool.end() && it->second->session->Broken()) {
    // What a lost transaction had done is gone with it: its statements must
    // not go on, one by one, on a new connection. The connection stays in the
    // pool, refusing every statement, until the transaction's end forgets it.
    if (it->second->transaction) {
      SqlTrace("connection lost in a transaction");
      return Refused(SqlError{"08S01", 0, "The connection was lost in the middle of a transaction"});
    }
    pool.erase(it);
    it = pool.end();
    SqlTrace("connection lost; connecting again");
  }
  if (reused) *reused = it != pool.end();
  if (it != pool.end()) {
    st.conn = it->second;
    return kNoError;
  }
  auto& notAgain = ThreadNotTriedAgain();
  if (auto u = notAgain.find(key); u != notAgain.end()) {
    if (u->second.first == FileRun()) {
      const SqlError& earlier = u->second.second;
      SqlTrace(earlier.unanswered     ? "-- the server did not answer a connection earlier in this run: not tried again"
               : earlier.loginRefused ? "-- the server refused this login earlier in this run: not tried again"
                                      : "-- this connection was refused earlier in this run: not tried again");
      return Refused(earlier);
    }
    notAgain.erase(u);
  }
  SqlResult<std::unique_ptr<SqlSession>> session = factory(owner);
  if (!session) {
    notAgain[key] = {FileRun(), session.error()};
    return Refused(session.error());
  }
  auto conn = std::make_shared<SqlConnection>();
  conn->info = (*session)->Info();
  conn->session = std::move(*session);
  pool[key] = conn;
  st.conn = conn;
  return kNoError;
}

// The table's SQL form on the server of its connection, and the heads of its
// statements made from it.
void SqlDriver::Impl::SettleSchema(FileBlock& file, SqlFileState& st) {
  Outcome<SqlTableSchema> schema =
      BuildTableSchema(*file.decl().record, file.keys(), file.blobs(), *st.tableName, st.conn->info);
  st.schema = schema ? std::optional(std::move(*schema)) : std::nullopt;
  st.schemaError = schema ? std::string() : schema.error();
  st.schemaConn = st.conn.get();
  if (!st.schema) {
    st.selectHead.clear();
    st.insertHead = nullptr;
    return;
  }
  const std::string columns = ColumnList(*st.schema);
  st.selectHead = "SELECT " + columns + " FROM " + st.schema->tableName;
  st.insertHead = std::make_shared<const InsertInto>(InsertInto{st.schema->tableName, columns});
}

int SqlDriver::Impl::WithSchema(FileBlock& file, SqlFileState& st, int rc) {
  if (rc) return rc;
  if (!st.schema) {
    SqlTrace("Invalid record layout of " + file.decl().TableName() + ": " + st.schemaError);
    return kInvalidFieldTypeDescriptor;
  }
  return kNoError;
}

CatalogTable SqlDriver::Impl::CatalogNameOf(const ServerInfo& info, const std::string& tableName) {
  CatalogTable t;
  t.name = tableName;
  const std::string& q = info.identifierQuote;
  size_t dot = t.name.find('.');
  if (dot != std::string::npos) {
    t.schema = t.name.substr(0, dot);
    t.name = t.name.substr(dot + 1);
  }
  const bool quoted = IsQuoted(t.name, q);
  t.name = quoted ? std::string(Unquoted(t.name, q)) : Folded(t.name, info.identifierCase);
  t.caseInsensitive = info.identifierCase == kIcMixed && !(quoted && info.QuotedNamesKeepCase());
  return t;
}

// The missing-table check: the columns the server lists for the table, set
// beside the record's.
int SqlDriver::Impl::CheckTableExists(FileBlock& file, SqlFileState& st, bool fresh) {
  std::vector<std::string> owned;
  Result<const std::vector<std::string>*, int> names = ServerColumns(file, st, fresh, owned);
  if (!names) return names.error();
  return CompareColumns(st, **names);
}

// Answered from the connection's catalog read unless fresh is set (or the
// read failed, or it cannot tell), else from the catalog's look-up of this one
// table, else through a query of the table; a refusal for a lock on the
// whole database (a file another process holds) is answered as it is, every
// other road waiting for the same lock as long, and once such a lock holds
// for the run (CatalogCache::LockRefusal), every table answers it. In a transaction the table itself
// is looked at, so that what the check finds is the server's in the
// transaction, except a table the connection made in that transaction.
Result<const std::vector<std::string>*, int> SqlDriver::Impl::ServerColumns(FileBlock& file, SqlFileState& st,
                                                                            bool fresh,
                                                                            std::vector<std::string>& owned) {
  const auto kept = [&](Result<std::vector<std::string>, int> columns) -> Result<const std::vector<std::string>*, int> {
    if (!columns) return Because<int>{columns.error()};
    owned = std::move(*columns);
    return &owned;
  };
  st.checkedFromRead.reset();
  const CatalogTable t = CatalogName(st);
  SqlConnection& conn = *st.conn;
  if (const SqlError* locked = conn.catalog.LockRefusal(FileRun())) return Because<int>{Refused(*locked)};
  if (SqlOptionSet(file.decl().options, "VERIFYVIASELECT") || conn.catalog.LookupFails(t))
    return kept(ProbedBySelect(st));
  if (conn.transaction && !fresh && conn.catalog.MadeIn(conn.transactionNumber, t, Now(), owned)) return &owned;
  if (fresh || conn.transaction) return kept(LookedUp(st, t));
  if (SqlStatus read = conn.catalog.Read(*conn.session, conn.info.Dialect(), t.schema, Now());
      !read && (conn.session->Broken() || conn.catalog.LockRefusal(FileRun())))
    return Because<int>{Refused(read.error())};
  const std::vector<std::string>* listed = nullptr;
  if (conn.catalog.Find(t, Now(), listed) == Listed::Ask) return kept(LookedUp(st, t));
  st.checkedFromRead = Now();
  return listed ? listed : &owned;  // not listed: no columns
}

// The catalog's columns of the one table; a look-up that fails is made
// through a query from then on.
Result<std::vector<std::string>, int> SqlDriver::Impl::LookedUp(SqlFileState& st, const CatalogTable& t) {
  SqlSession& s = *st.conn->session;
  SqlResult<std::vector<std::string>> columns = s.Columns(t.schema, t.name);
  if (!columns && (s.Broken() || st.conn->info.Dialect().LockedWhole(columns.error())))
    return Because<int>{Refused(columns.error())};
  if (!columns) {
    st.conn->catalog.LookupFailed(t);
    return ProbedBySelect(st);
  }
  if (!columns->empty()) st.conn->catalog.Put(t, *columns, Now());
  return std::move(*columns);
}

// The result columns of a query of the table that reads no row.
Result<std::vector<std::string>, int> SqlDriver::Impl::ProbedBySelect(SqlFileState& st) {
  std::string sql = "SELECT * FROM " + st.schema->tableName + " WHERE 0 = 1";
  st.lastSql = sql;
  SqlResult<std::unique_ptr<SqlCursor>> cursor = st.conn->session->Query(sql, {}, {});
  if (!cursor && st.conn->info.Dialect().Means(cursor.error(), Refusal::TableMissing))
    return Because<int>{kFileNotFound};
  if (!cursor) return Because<int>{Refused(cursor.error())};
  return (*cursor)->ColumnNames();
}

// 0 when the server lists every column of the record, 47 naming the first it
// lacks, 2 when it lists none (the table is missing).
int SqlDriver::Impl::CompareColumns(const SqlFileState& st, const std::vector<std::string>& names) {
  if (names.empty()) return st.schema->hasFields ? kFileNotFound : kNoError;
  const ServerInfo& info = st.conn->info;
  const std::string& q = info.identifierQuote;
  const bool quotedKeepCase = info.QuotedNamesKeepCase();
  const bool folds = FoldsNames(info.identifierCase);
  for (size_t i = 0; i < st.schema->recordColumnCount; ++i) {
    const SqlColumn& col = st.schema->columns[i];
    // A quoted name is the column of that name. An unquoted one, where the
    // server keeps unquoted names in one case, is only the column of its
    // name in that case (one made quoted in another case is another column);
    // elsewhere it matches in any case.
    const bool quoted = IsQuoted(col.name, q);
    const std::string_view want = Unquoted(col.name, q);
    const auto matches = [&](const std::string& n) {
      if (quoted) return quotedKeepCase ? n == want : SameText(n, want);
      return folds ? IsFoldedName(n, want, info.identifierCase) : SameText(n, want);
    };
    // The catalog lists the columns in their order, which is the record's
    // for a table made from this layout: the same place is looked at first.
    if (i < names.size() && matches(names[i])) continue;
    if (std::any_of(names.begin(), names.end(), matches)) continue;
    SetFileError({}, "Field " + std::to_string(col.entry));
    return kInvalidRecordDeclaration;
  }
  return kNoError;
}

// A table the driver created is listed from now on with the columns it was
// made with, and known to the transaction it was made in.
void SqlDriver::Impl::Created(SqlFileState& st) {
  SqlConnection& conn = *st.conn;
  if (conn.transaction) {
    st.createdInTransaction = conn.transactionNumber;
    st.addedKeys.clear();
    st.readKeys.clear();
  }
  // Each column as the catalog lists it.
  const std::string& q = conn.info.identifierQuote;
  std::vector<std::string> columns;
  for (const SqlColumn& col : st.schema->columns)
    columns.push_back(IsQuoted(col.name, q) ? std::string(Unquoted(col.name, q))
                                            : Folded(col.name, conn.info.identifierCase));
  conn.catalog.Made(CatalogName(st), std::move(columns), Now(), conn.transaction ? conn.transactionNumber : 0);
}

}  // namespace rt
