// The SQL driver's record operations: reading in key order, getting by key,
// adding and changing rows.
#include "runtime/sql/sql_driver_impl.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/base/code_page.h"
#include "runtime/base/hash_set.h"
#include "runtime/decl/value_fit.h"
#include "runtime/sql/sql_values.h"

namespace rt {

namespace {

// A refused INSERT or UPDATE: a duplicate key has its own error code.
int WriteRefused(const SqlConnection& conn, const SqlError& err) {
  if (!conn.info.Dialect().Means(err, Refusal::DuplicateKey)) return Refused(err);
  SetFileError(err.state, err.message);
  return kCreatesDuplicateKey;
}

// The key columns of row into current, sized as the row: all PUT's WHERE reads
// of it. The other columns keep what they held.
void KeepKeyColumns(const SqlTableSchema& schema, const std::vector<SqlValue>& row, std::vector<SqlValue>& current) {
  current.resize(row.size());
  for (const SqlKey& key : schema.keys)
    for (const SqlKeyColumn& c : key.columns) current[c.column] = row[c.column];
}

// " ORDER BY " the key's columns, each in its direction; nothing without a key.
std::string OrderBy(const SqlTableSchema& s, const SqlKey* key) {
  if (!key) return {};
  std::string out = " ORDER BY ";
  for (size_t i = 0; i < key->columns.size(); ++i) {
    out += (i ? "," : "") + s.columns[key->columns[i].column].name;
    if (key->columns[i].descending) out += " DESC";
  }
  return out;
}

// Whether the key's values are the same in both rows, value for value: a row
// that holds them is the one a query of the key finds. A null part matches no
// row surely (a unique key may hold it more than once).
bool SameKeyValues(const SqlKey& key, const std::vector<SqlValue>& a, const std::vector<SqlValue>& b) {
  for (const SqlKeyColumn& c : key.columns) {
    const SqlValue& x = a[c.column];
    const SqlValue& y = b[c.column];
    if (x.isNull || y.isNull || x.kind != y.kind || !y.unfit.empty()) return false;
    switch (x.kind) {
      case SqlValue::Kind::Long:
        if (x.i != y.i) return false;
        break;
      case SqlValue::Kind::Double:
        if (x.d != y.d) return false;
        break;
      case SqlValue::Kind::Timestamp:
        if (x.ts != y.ts) return false;
        break;
      default:
        if (x.bytes != y.bytes) return false;
    }
  }
  return true;
}

// Whether a PUT sends the column: its field differs from the record as the
// row was read, or nothing tells (after an ADD, or a BLOB, kept apart from the record).
bool ChangedSinceRead(FileBlock& file, const SqlFileState& st, const SqlColumn& col) {
  if (col.blob >= 0 || st.readImage.size() != file.length()) return true;
  return std::memcmp(file.buffer() + col.offset, st.readImage.data() + col.offset, col.size) != 0;
}

}  // namespace

const SqlKey* SqlDriver::Impl::SchemaKeyFor(SqlFileState& st, const KeyDescriptor* key) {
  if (!key) return nullptr;
  for (const SqlKey& k : st.schema->keys)
    if (k.key == key) return &k;
  for (const SqlKey& k : st.schema->keys)
    if (k.key->label == key->label) return &k;
  return nullptr;
}

// WHERE text and parameters for a key's columns with the given values.
void SqlDriver::Impl::KeyWhere(const SqlTableSchema& s, const SqlKey& key, const std::vector<SqlValue>& values,
                               std::string& sql, std::vector<SqlValue>& params) {
  sql += " WHERE ";
  for (size_t i = 0; i < key.columns.size(); ++i) {
    const SqlColumn& col = s.columns[key.columns[i].column];
    if (i) sql += " AND ";
    const SqlValue& v = values[key.columns[i].column];
    if (v.isNull) {
      sql += col.name + " IS NULL";
    } else {
      sql += col.name + " = ?";
      params.push_back(v);
    }
  }
}

std::vector<SqlValue> SqlDriver::Impl::RowOfBuffer(FileBlock& file, const SqlTableSchema& s) {
  std::vector<SqlValue> row;
  FillRow(file, s, row);
  return row;
}

void SqlDriver::Impl::FillRow(FileBlock& file, const SqlTableSchema& s, std::vector<SqlValue>& row) {
  row.resize(s.columns.size());
  for (size_t i = 0; i < s.columns.size(); ++i) ValueInto(file, s.columns[i], row[i]);
}

std::vector<SqlValue::Kind> SqlDriver::Impl::Kinds(const SqlTableSchema& s) {
  std::vector<SqlValue::Kind> kinds;
  for (const SqlColumn& col : s.columns) kinds.push_back(KindOf(col));
  return kinds;
}

int SqlDriver::Impl::TakeRow(FileBlock& file, SqlFileState& st, std::vector<SqlValue>& row) {
  const SqlTableSchema& s = *st.schema;
  for (size_t i = 0; i < s.columns.size(); ++i) {
    const std::string why = StoreValue(file, s.columns[i], row[i]);
    if (why.empty()) continue;
    std::string key;
    if (s.primaryKey >= 0)
      for (const SqlKeyColumn& k : s.keys[s.primaryKey].columns)
        key += (key.empty() ? "" : ", ") + s.columns[k.column].name + " " + ShownValue(row[k.column]);
    file.ClearRecord();
    st.haveCurrent = false;
    SetFileError({}, UnfitValueText(key, s.columns[i].name, ShownValue(row[i]), why));
    return kFileSystemError;
  }
  st.currentRow.swap(row);
  st.haveCurrent = true;
  st.readImage.assign(file.buffer(), file.buffer() + file.length());
  return kNoError;
}

int SqlDriver::SetKey(FileBlock& file, const KeyDescriptor& key) {
  SqlFileState& st = StateOf(file);
  if (int rc = impl_->ConnectWithSchema(file, st)) return rc;
  if (!impl_->SchemaKeyFor(st, &key)) return kFunctionNotSupported;
  st.cursor.reset();
  st.pendingKey = &key;
  st.lastKey = &key;
  st.sequenceStarted = false;
  return kNoError;
}

// The query of the table's rows in the order of the key SETkey asked for,
// else of the primary key, sent.
int SqlDriver::Impl::StartSequence(SqlFileState& st) {
  const SqlTableSchema& s = *st.schema;
  const SqlKey* key = SchemaKeyFor(st, st.pendingKey);
  if (!key && s.primaryKey >= 0) key = &s.keys[s.primaryKey];
  const std::string sql = st.selectHead + OrderBy(s, key);
  st.lastSql = sql;
  SqlResult<std::unique_ptr<SqlCursor>> cursor = st.conn->session->Query(sql, {}, Kinds(s));
  if (!cursor) return Refused(cursor.error());
  st.cursor = std::move(*cursor);
  st.sequenceStarted = true;
  return kNoError;
}

int SqlDriver::Next(FileBlock& file) {
  SqlFileState& st = StateOf(file);
  if (int rc = impl_->ConnectWithSchema(file, st)) return rc;
  if (!st.sequenceStarted)
    if (int rc = impl_->StartSequence(st)) return rc;
  if (!st.cursor) return kRecordNotAvailable;
  std::vector<SqlValue>& row = st.rowRoom;
  const SqlResult<Fetched> fetched = st.cursor->Fetch(row);
  if (!fetched || *fetched == Fetched::End) {
    st.cursor.reset();
    return fetched ? kRecordNotAvailable : Refused(fetched.error());
  }
  if (const int taken = impl_->TakeRow(file, st, row)) {
    st.cursor.reset();
    return taken;
  }
  return kNoError;
}

int SqlDriver::Get(FileBlock& file, const KeyDescriptor& key) {
  SqlFileState& st = StateOf(file);
  if (int rc = impl_->ConnectWithSchema(file, st)) return rc;
  const SqlTableSchema& s = *st.schema;
  const SqlKey* k = impl_->SchemaKeyFor(st, &key);
  if (!k) return kFunctionNotSupported;
  st.lastKey = &key;
  std::string sql = st.selectHead;
  std::vector<SqlValue> params;
  const std::vector<SqlValue> values = impl_->RowOfBuffer(file, s);
  impl_->KeyWhere(s, *k, values, sql, params);
  st.lastSql = sql;
  if (std::optional<SqlFileState::FoundRow> found = std::exchange(st.found, std::nullopt))
    if (found->conn.lock() == st.conn && found->uses == st.conn->session.Uses() &&
        SameKeyValues(*k, values, found->row))
      return impl_->TakeRow(file, st, found->row);
  SqlResult<std::unique_ptr<SqlCursor>> cursor = st.conn->session->Query(sql, params, impl_->Kinds(s));
  if (!cursor) return Refused(cursor.error());
  std::vector<SqlValue> row;
  const SqlResult<Fetched> fetched = (*cursor)->Fetch(row);
  if (!fetched) return Refused(fetched.error());
  if (*fetched == Fetched::End) return kRecordNotFound;
  return impl_->TakeRow(file, st, row);
}

// The whole row is read, not only whether there is one: a GET of it comes next
// when the carry compares a duplicate with its record.
SqlResult<const SqlKey*> SqlDriver::Impl::TakenKey(SqlFileState& st, const std::vector<SqlValue>& row,
                                                   bool besideQueued) {
  const SqlTableSchema& s = *st.schema;
  st.found.reset();
  for (const SqlKey& key : s.keys) {
    if (key.key->attrs & kKeyDup) continue;
    std::string sql = st.selectHead;
    std::vector<SqlValue> params;
    KeyWhere(s, key, row, sql, params);
    SqlResult<std::unique_ptr<SqlCursor>> cursor =
        besideQueued ? st.conn->session->QueryBesideQueued(sql, params, Kinds(s), st.insertHead)
                     : st.conn->session->Query(sql, params, Kinds(s));
    if (!cursor) return Failed(cursor.error());
    std::vector<SqlValue> found;
    const SqlResult<Fetched> fetched = (*cursor)->Fetch(found);
    if (!fetched) return Failed(fetched.error());
    if (*fetched == Fetched::Row) {
      st.found = SqlFileState::FoundRow{st.conn, st.conn->session.Uses(), std::move(found)};
      return &key;
    }
  }
  return nullptr;
}

// A hash of a row's values of a key (the table's which-th), as loose as any
// server's comparison of them: a text without its trailing blanks, letter case
// or accents. Equal keys always hash alike; unequal ones, or one key's values
// and another's, rarely do, and then a look-up decides.
std::optional<uint64_t> LooseKeyHash(const SqlKey& key, size_t which, const std::vector<SqlValue>& row) {
  Hasher64 hash;
  hash.Add(which);
  for (const SqlKeyColumn& c : key.columns) {
    const SqlValue& v = row[c.column];
    if (v.isNull) return std::nullopt;  // a key with an empty part clashes with none
    hash.Add(static_cast<uint64_t>(v.kind));
    switch (v.kind) {
      case SqlValue::Kind::Long: hash.Add(static_cast<uint64_t>(v.i)); break;
      case SqlValue::Kind::Double: hash.Add(std::string_view(reinterpret_cast<const char*>(&v.d), sizeof v.d)); break;
      case SqlValue::Kind::Timestamp:
        for (const int part : {v.ts.year, v.ts.month, v.ts.day, v.ts.hour, v.ts.minute, v.ts.second})
          hash.Add(static_cast<uint64_t>(part));
        hash.Add(v.ts.fraction);
        break;
      default: hash.Add(FoldForComparison(CLIP(v.bytes))); break;
    }
  }
  return hash.Value();
}

int SqlDriver::Impl::UniqueKeysFree(SqlFileState& st, const std::vector<SqlValue>& row, bool besideQueued) {
  const SqlResult<const SqlKey*> taken = TakenKey(st, row, besideQueued);
  if (!taken) return Refused(taken.error());
  if (!*taken) return kNoError;
  SetFileError("23000", "The row's " + (*taken)->key->label + " is taken");
  return kCreatesDuplicateKey;
}

namespace {

// Each loose hash of the row's unique keys.
template <class Each>
void ForEachKeyHash(const SqlTableSchema& s, const std::vector<SqlValue>& row, Each each) {
  for (size_t k = 0; k < s.keys.size(); ++k) {
    if (s.keys[k].key->attrs & kKeyDup) continue;
    if (const std::optional<uint64_t> hash = LooseKeyHash(s.keys[k], k, row)) each(*hash);
  }
}

}  // namespace

SqlDriver::Impl::KeysSeen SqlDriver::Impl::NoteKeys(SqlFileState& st, const std::vector<SqlValue>& row) {
  bool added = false, read = false;
  ForEachKeyHash(*st.schema, row, [&](uint64_t hash) {
    added |= !st.addedKeys.Insert(hash);
    read |= st.readKeys.Contains(hash);
  });
  return added ? KeysSeen::Added : read ? KeysSeen::Read : KeysSeen::None;
}

namespace {

// The columns of the table's unique keys, each once.
std::vector<size_t> UniqueKeyColumns(const SqlTableSchema& s) {
  std::vector<size_t> columns;
  for (const SqlKey& key : s.keys)
    if (!(key.key->attrs & kKeyDup))
      for (const SqlKeyColumn& c : key.columns)
        if (std::find(columns.begin(), columns.end(), c.column) == columns.end()) columns.push_back(c.column);
  return columns;
}

// The values read of the columns into the record and back into row, as an
// ADD of that record would send them; false when one does not fit the record.
bool ThroughRecord(FileBlock& file, const SqlTableSchema& s, const std::vector<size_t>& columns,
                   const std::vector<SqlValue>& read, std::vector<SqlValue>& row) {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (!StoreValue(file, s.columns[columns[i]], read[i]).empty()) return false;
    ValueInto(file, s.columns[columns[i]], row[columns[i]]);
  }
  return true;
}

}  // namespace

// Once in a transaction, on a table made before it: one query of the
// unique-key columns; each row's values go through the record before they are
// hashed, so that a key is hashed alike from the server and from a record.
int SqlDriver::Impl::ReadUniqueKeys(FileBlock& file, SqlFileState& st) {
  const SqlConnection& conn = *st.conn;
  if (!conn.transaction || st.createdInTransaction == conn.transactionNumber ||
      st.keysReadInTransaction == conn.transactionNumber)
    return kNoError;
  const SqlTableSchema& s = *st.schema;
  st.keysReadInTransaction = conn.transactionNumber;
  st.addedKeys.clear();
  st.readKeys.clear();
  const std::vector<size_t> columns = UniqueKeyColumns(s);
  st.keysKnown = columns.empty();
  if (st.keysKnown) return kNoError;
  std::string sql = "SELECT ";
  std::vector<SqlValue::Kind> kinds;
  for (size_t i = 0; i < columns.size(); ++i) {
    sql += (i ? "," : "") + s.columns[columns[i]].name;
    kinds.push_back(KindOf(s.columns[columns[i]]));
  }
  SqlResult<std::unique_ptr<SqlCursor>> cursor = st.conn->session->Query(sql + " FROM " + s.tableName, {}, kinds);
  if (!cursor) return Refused(cursor.error());
  // The record is lent to the values and given back as it was.
  const std::vector<uint8_t> record(file.buffer(), file.buffer() + file.length());
  std::vector<SqlValue> read, row(s.columns.size());
  SqlResult<Fetched> fetched = Fetched::Row;
  bool fits = true;
  while (fits && (fetched = (*cursor)->Fetch(read)) && *fetched == Fetched::Row)
    if ((fits = ThroughRecord(file, s, columns, read, row)))
      ForEachKeyHash(s, row, [&st](uint64_t hash) { st.readKeys.Insert(hash); });
  std::memcpy(file.buffer(), record.data(), record.size());
  if (!fetched) return Refused(fetched.error());
  st.keysKnown = fits;
  if (!fits) st.readKeys.clear();
  return kNoError;
}

int SqlDriver::Add(FileBlock& file) {
  SqlFileState& st = StateOf(file);
  if (int rc = impl_->ConnectWithSchema(file, st)) return rc;
  const SqlTableSchema& s = *st.schema;
  SqlConnection& conn = *st.conn;
  if (int rc = impl_->ReadUniqueKeys(file, st)) return rc;
  std::vector<SqlValue>& row = st.rowRoom;
  impl_->FillRow(file, s, row);
  st.readImage.clear();
  const InsertHead& head = st.insertHead;
  // Where every unique key the table holds is known (the transaction made the
  // table, or read its keys), a key not seen before cannot clash but with a row
  // another process adds meanwhile (refused with its batch, the transaction's
  // refusal), and the row may wait to go with others in one INSERT. A key seen
  // before is looked up on the server.
  if (Impl::KeysKnown(st, conn)) {
    // Each key's hash is noted as it is looked at, in one probe of the set:
    // a row refused after all leaves hashes that cost a later row a look-up,
    // never a wrong answer. A key only the table held is looked up beside the
    // rows queued: none of this instance's holds it (another instance's are
    // sent first).
    if (const Impl::KeysSeen seen = Impl::NoteKeys(st, row); seen != Impl::KeysSeen::None)
      if (int rc = impl_->UniqueKeysFree(st, row, seen == Impl::KeysSeen::Read)) return rc;
    // The row's values go to the queue; the current row keeps its key columns.
    KeepKeyColumns(s, row, st.currentRow);
    // A refusal now may be of rows added before this one: never this row's duplicate.
    if (SqlStatus sent = conn.session->ExecDeferred(head, std::move(row)); !sent) return Refused(sent.error());
    st.haveCurrent = true;
    return kNoError;
  }
  // Where a refused INSERT would end the transaction it runs in, a duplicate
  // is answered before it is sent.
  if (conn.transaction && conn.info.Dialect().refusalEndsTransaction)
    if (int rc = impl_->UniqueKeysFree(st, row)) return rc;
  if (SqlStatus added = impl_->Exec(st, InsertRowsStatement(*head, row.size(), 1), row); !added)
    return WriteRefused(conn, added.error());
  st.currentRow.swap(row);
  st.haveCurrent = true;
  return kNoError;
}

int SqlDriver::Put(FileBlock& file) {
  SqlFileState& st = StateOf(file);
  if (int rc = impl_->ConnectWithSchema(file, st)) return rc;
  const SqlTableSchema& s = *st.schema;
  if (!st.haveCurrent) return kRecordNotAvailable;
  // The row is found by a key no other row holds: the primary key, else the
  // unique key last read by; a key that allows duplicates would rewrite
  // every row sharing its values.
  const SqlKey* key = s.primaryKey >= 0 ? &s.keys[s.primaryKey] : impl_->SchemaKeyFor(st, st.lastKey);
  if (key && (key->key->attrs & kKeyDup)) key = nullptr;
  if (!key) {
    for (const SqlKey& k : s.keys)
      if (!(k.key->attrs & kKeyDup)) {
        key = &k;
        break;
      }
  }
  if (!key) return kFunctionNotSupported;
  std::vector<SqlValue> row = impl_->RowOfBuffer(file, s);
  std::vector<size_t> changed;
  for (size_t i = 0; i < s.columns.size(); ++i)
    if (ChangedSinceRead(file, st, s.columns[i])) changed.push_back(i);
  if (changed.empty()) return kNoError;
  std::string sql = "UPDATE " + s.tableName + " SET ";
  std::vector<SqlValue> params;
  for (const size_t i : changed) {
    sql += (params.empty() ? "" : ",") + s.columns[i].name + " = ?";
    params.push_back(row[i]);
  }
  impl_->KeyWhere(s, *key, st.currentRow, sql, params);
  const SqlResult<int64_t> put = impl_->ExecCounted(st, sql, params);
  if (!put) return WriteRefused(*st.conn, put.error());
  // No row holds the key as read any more, or holds it as the record cannot
  // send it back (a time finer than milliseconds): nothing was written.
  if (*put == 0) {
    SetFileError({}, "No row of " + s.tableName + " holds the key of the record read; nothing was written");
    return kRecordChangedByAnotherStation;
  }
  // A key the row now has is one the table holds.
  if (Impl::KeysKnown(st, *st.conn)) Impl::NoteKeys(st, row);
  // The row the server now holds: its values kept where they were not sent.
  if (st.currentRow.size() != row.size()) st.currentRow = row;
  for (const size_t i : changed) st.currentRow[i] = std::move(row[i]);
  st.readImage.assign(file.buffer(), file.buffer() + file.length());
  return kNoError;
}

int SqlDriver::Flush(FileBlock& file) {
  SqlFileState& st = StateOf(file);
  if (!st.conn) return kNoError;
  if (SqlStatus sent = st.conn->session->Flush(); !sent) return WriteRefused(*st.conn, sent.error());
  return kNoError;
}

}  // namespace rt
