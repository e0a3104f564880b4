#include "runtime/sql/row_batch.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/sql/server_dialect.h"
#include "runtime/sql/sql_schema.h"
#include "runtime/sql/sql_trace.h"

namespace rt {

SqlStatus SqlSession::ExecDeferred(const InsertHead& head, std::vector<SqlValue>&& row) {
  return Exec(InsertRowsStatement(*head, row.size(), 1), row);
}

namespace {

class BatchingSession : public SqlSession {
 public:
  explicit BatchingSession(std::unique_ptr<SqlSession> inner) : inner_(std::move(inner)) {}

  SqlStatus Exec(const std::string& sql, const std::vector<SqlValue>& params) override {
    if (SqlStatus flushed = Flush(); !flushed) return flushed;
    return inner_->Exec(sql, params);
  }
  SqlResult<int64_t> ExecCounted(const std::string& sql, const std::vector<SqlValue>& params) override {
    if (SqlStatus flushed = Flush(); !flushed) return Failed(flushed.error());
    return inner_->ExecCounted(sql, params);
  }
  SqlStatus ExecPrepared(const std::string& sql, std::span<const SqlValue> params) override {
    if (SqlStatus flushed = Flush(); !flushed) return flushed;
    return inner_->ExecPrepared(sql, params);
  }
  SqlResult<std::unique_ptr<SqlCursor>> Query(const std::string& sql, const std::vector<SqlValue>& params,
                                              const std::vector<SqlValue::Kind>& kinds) override {
    if (SqlStatus flushed = Flush(); !flushed) return Failed(flushed.error());
    return inner_->Query(sql, params, kinds);
  }
  SqlResult<std::unique_ptr<SqlCursor>> QueryBesideQueued(const std::string& sql, const std::vector<SqlValue>& params,
                                                          const std::vector<SqlValue::Kind>& kinds,
                                                          const InsertHead& own) override {
    if (rows_ && (mixed_ || head_ != own))
      if (SqlStatus flushed = Flush(); !flushed) return Failed(flushed.error());
    return inner_->Query(sql, params, kinds);
  }
  SqlResult<std::vector<std::string>> Columns(const std::string& schema, const std::string& table) override {
    if (SqlStatus flushed = Flush(); !flushed) return Failed(flushed.error());
    return inner_->Columns(schema, table);
  }
  SqlResult<TableColumns> AllColumns(const std::string& schema) override {
    if (SqlStatus flushed = Flush(); !flushed) return Failed(flushed.error());
    return inner_->AllColumns(schema);
  }
  SqlResult<TableColumns> QueriedColumns(const CatalogQuery& query) override {
    if (SqlStatus flushed = Flush(); !flushed) return Failed(flushed.error());
    return inner_->QueriedColumns(query);
  }
  SqlResult<std::vector<TypeInfoRow>> TypeInfo() override {
    if (SqlStatus flushed = Flush(); !flushed) return Failed(flushed.error());
    return inner_->TypeInfo();
  }
  ServerInfo Info() override { return inner_->Info(); }
  bool Broken() override { return inner_->Broken(); }
  SqlStatus BeginTransaction() override { return inner_->BeginTransaction(); }

  // Rows still queued go with a commit; their refusal turns it into a
  // rollback, and is the refusal told.
  SqlStatus EndTransaction(bool commit) override {
    const SqlStatus flushed = commit ? Flush() : SqlStatus{};
    DropQueue();
    if (!flushed) {
      static_cast<void>(inner_->EndTransaction(false));
      return flushed;
    }
    return inner_->EndTransaction(commit);
  }

  using SqlSession::ExecDeferred;
  SqlStatus ExecDeferred(const InsertHead& head, std::vector<SqlValue>&& row) override {
    // A session beneath that can send nothing more refuses the row at once.
    if (SqlStatus open = inner_->Flush(); !open) return open;
    // Another head object may still name the same table and columns.
    if (rows_ && (width_ != row.size() || (head_ != head && *head_ != *head)))
      if (SqlStatus flushed = Flush(); !flushed) return flushed;
    const size_t batch = BatchRows(row.size());
    if (head_ != head) {
      mixed_ = mixed_ || rows_ > 0;
      head_ = head;
    }
    width_ = row.size();
    // Copied into slots kept from batch to batch: a slot's text and the
    // caller's row each keep their room, and no row allocates once the first
    // batch has gone.
    const size_t at = rows_ * width_;
    if (queued_.size() < at + width_) queued_.resize(std::max(at + width_, batch * width_));
    std::copy(row.begin(), row.end(), queued_.begin() + static_cast<std::ptrdiff_t>(at));
    if (++rows_ < batch) return {};
    return Flush();
  }

  // Sends the queued rows: in one INSERT of many rows, or, where the server
  // refuses that (an older one, or a row of them refused), one by one; a
  // server that ends its transaction at a refusal gets no second try, nor
  // does a refusal for a lock, which each row alone would wait for as long.
  // With none queued, what the session beneath answers.
  SqlStatus Flush() override {
    if (!rows_) return inner_->Flush();
    const size_t rows = std::exchange(rows_, 0);
    mixed_ = false;
    return Send(rows, std::span<const SqlValue>(queued_).first(rows * width_));
  }

 private:
  const ServerInfo& Known() {
    if (!info_) info_ = inner_->Info();
    return *info_;
  }
  const ServerDialect& Dialect() { return Known().Dialect(); }

  SqlStatus Send(size_t rows, std::span<const SqlValue> values) {
    if (!manyRows_ || rows == 1) return OneByOne(values);
    if (SqlTraceOn()) SqlTrace(InsertText(single_, 1) + " (" + std::to_string(rows) + " rows)");
    const SqlStatus sent = inner_->ExecPrepared(InsertText(many_, rows), values);
    if (sent || Dialect().refusalEndsTransaction || inner_->Broken() || Dialect().Means(sent.error(), Refusal::Busy))
      return sent;
    // One by one, a row refused alone by a key or constraint is the cause
    // told; any other refusal follows from the first one (a table gone with
    // the transaction the server ended), which is told.
    if (SqlStatus alone = OneByOne(values); !alone)
      return Dialect().Means(alone.error(), Refusal::DuplicateKey) ? alone : sent;
    manyRows_ = false;  // each row was taken alone: it is the INSERT of many rows that this server refuses
    return {};
  }

  // Each row of values in the statement of one row: the first refusal.
  SqlStatus OneByOne(std::span<const SqlValue> values) {
    const std::string& single = InsertText(single_, 1);
    for (size_t at = 0; at < values.size(); at += width_) {
      SqlTrace(single);
      if (SqlStatus sent = inner_->ExecPrepared(single, values.subspan(at, width_)); !sent) return sent;
    }
    return {};
  }

  // An INSERT's text, kept for the next batch of the same table, columns and
  // rows: a batch of many rows is a long text, the same from batch to batch.
  struct InsertMade {
    InsertHead head;  // held, so that the head it was made for is not another at the same address
    size_t width = 0, rows = 0;
    std::string sql;
  };
  const std::string& InsertText(InsertMade& made, size_t rows) {
    if (made.head != head_ || made.width != width_ || made.rows != rows)
      made = {head_, width_, rows, InsertRowsStatement(*head_, width_, rows, Dialect().rowsForm)};
    return made.sql;
  }

  // The rows one INSERT carries, each of the given columns: the dialect's
  // figures, with the parameters the server answers where the dialect asks it.
  size_t BatchRows(size_t columns) {
    if (parameterLimit_ && columns == batchColumns_) return batchRows_;
    if (!parameterLimit_) parameterLimit_ = AskedParameterLimit();
    batchColumns_ = columns;
    batchRows_ = Dialect().BatchRows(columns, Known().MajorVersion(), *parameterLimit_);
    return batchRows_;
  }

  // The dialect's query of the parameter limit, answered; 0 when it asks none
  // or the server does not answer it.
  size_t AskedParameterLimit() {
    const std::string_view query = Dialect().parameterLimitQuery;
    if (query.empty()) return 0;
    SqlResult<std::unique_ptr<SqlCursor>> cursor = inner_->Query(std::string(query), {}, {SqlValue::Kind::Long});
    if (!cursor) return 0;
    std::vector<SqlValue> row;
    const SqlResult<Fetched> fetched = (*cursor)->Fetch(row);
    if (!fetched || *fetched != Fetched::Row || row[0].isNull || !row[0].unfit.empty() || row[0].i <= 0) return 0;
    return static_cast<size_t>(row[0].i);
  }

  // The rows queued are dropped, unsent (their slots stay for the next).
  void DropQueue() {
    rows_ = 0;
    mixed_ = false;
  }

  std::unique_ptr<SqlSession> inner_;
  std::optional<ServerInfo> info_;  // what the session beneath reported, read once
  // Rows queued, all for head_'s table and columns: their values one row
  // after the other, width_ a row, in the first rows_ rows of slots; mixed_
  // where another head object (another table instance) queued some of them.
  InsertHead head_;
  std::vector<SqlValue> queued_;
  size_t rows_ = 0, width_ = 0;
  bool mixed_ = false;
  bool manyRows_ = true;      // the server takes an INSERT of many rows
  InsertMade single_, many_;  // the INSERT of one row and of a batch, as last sent
  // The parameters the server answered to its dialect's query (0: none), once asked.
  std::optional<size_t> parameterLimit_;
  size_t batchColumns_ = 0, batchRows_ = 1;  // the rows of a batch of rows of batchColumns_
};

}  // namespace

std::unique_ptr<SqlSession> WithRowBatches(std::unique_ptr<SqlSession> session) {
  return std::make_unique<BatchingSession>(std::move(session));
}

}  // namespace rt
