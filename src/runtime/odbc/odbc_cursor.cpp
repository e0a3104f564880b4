#include "runtime/odbc/odbc_cursor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/base/code_page.h"
#include "runtime/decl/value_fit.h"

namespace rt::odbc {

namespace {

// The value of a number or stamp column from the text a server keeps it as
// (one whose columns hold any value): v.unfit says why when the text is none.
void ParseWhole(SqlValue& v) {
  const std::string& t = v.bytes;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v.i);
  if (ec == std::errc() && end == t.data() + t.size()) return;
  // A real without a fraction is the whole number it equals.
  double d = 0;
  auto [dend, dec] = std::from_chars(t.data(), t.data() + t.size(), d);
  if (dec == std::errc() && dend == t.data() + t.size() && std::trunc(d) == d && std::abs(d) < 9.2e18) {
    v.i = static_cast<int64_t>(d);
    return;
  }
  v.unfit = ec == std::errc::result_out_of_range ? "is outside the field's range" : "is not a whole number";
}

void ParseReal(SqlValue& v) {
  const std::string& t = v.bytes;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v.d);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v.d)) v.unfit = "is not a number";
}

// Reads a stamp's parts off the front of its text.
struct StampReader {
  std::string_view t;

  // Between digitsMin and digitsMax digits into out.
  bool Number(int digitsMin, int digitsMax, int& out) {
    int n = 0;
    out = 0;
    while (n < digitsMax && n < static_cast<int>(t.size()) && t[n] >= '0' && t[n] <= '9')
      out = out * 10 + (t[n++] - '0');
    t.remove_prefix(static_cast<size_t>(n));
    return n >= digitsMin;
  }
  bool Separator(char c) {
    if (t.empty() || t.front() != c) return false;
    t.remove_prefix(1);
    return true;
  }
  // "year-month-day".
  bool Date(SqlTimestamp& ts) {
    return Number(1, 4, ts.year) && Separator('-') && Number(1, 2, ts.month) && Separator('-') && Number(1, 2, ts.day);
  }
  // Nothing, or " hours:minutes", then optionally ":seconds" and a decimal
  // fraction, to the end of the text.
  bool Time(SqlTimestamp& ts) {
    if (t.empty()) return true;
    if (!(Separator(' ') || Separator('T')) || !Number(1, 2, ts.hour) || !Separator(':') || !Number(1, 2, ts.minute))
      return false;
    if (Separator(':') && !Number(1, 2, ts.second)) return false;
    if (Separator('.') && !Fraction(ts.fraction)) return false;
    return t.empty();
  }
  // The rest of the text, 1 to 9 digits, as nanoseconds.
  bool Fraction(uint32_t& out) {
    const size_t digits = t.size();
    int fraction = 0;
    if (digits < 1 || digits > 9 || !Number(1, 9, fraction)) return false;
    for (size_t i = digits; i < 9; ++i) fraction *= 10;
    out = static_cast<uint32_t>(fraction);
    return true;
  }
};

// Whether the calendar holds the date and the clock the time.
bool CalendarHolds(const SqlTimestamp& ts) {
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (ts.year < 1 || ts.month < 1 || ts.month > 12 || ts.day < 1 || ts.day > kDays[ts.month - 1]) return false;
  const bool leap = ts.year % 4 == 0 && (ts.year % 100 != 0 || ts.year % 400 == 0);
  return (ts.month != 2 || ts.day <= 28 || leap) && ts.hour < 24 && ts.minute < 60 && ts.second < 60;
}

// "year-month-day", then optionally " hours:minutes", ":seconds" and a
// decimal fraction, each a date and time the calendar holds.
void ParseStamp(SqlValue& v) {
  StampReader reader{v.bytes};
  if (reader.Date(v.ts) && reader.Time(v.ts) && CalendarHolds(v.ts)) return;
  v.ts = {};
  v.unfit = "is not a date and time";
}

// A text as the driver gave it, in the code page: v.unfit says which
// character the code page lacks when one does ('?' in its place).
void TakeDriverText(std::string_view text, SqlValue& v) {
  // ASCII is the same bytes in both, copied into the room the value has.
  if (IsAscii(text)) {
    v.bytes.assign(text);
    return;
  }
  char32_t bad = 0;
  if (std::optional<std::string> exact = odbc::FromDriverExact(text, &bad)) {
    v.bytes = std::move(*exact);
  } else {
    v.bytes = FromDriver(text);
    v.unfit = CharacterUnfit(bad);
  }
}

// A number or stamp of a server whose columns hold any value, from the text
// read of it: an empty text is NULL, one that is none of the kind is unfit.
void TakeAsKind(SqlValue::Kind kind, SqlValue&& text, SqlValue& v) {
  v.isNull = text.isNull || text.bytes.empty();
  v.bytes = std::move(text.bytes);
  v.unfit = std::move(text.unfit);
  if (v.isNull || !v.unfit.empty()) return;
  if (kind == SqlValue::Kind::Long) ParseWhole(v);
  else if (kind == SqlValue::Kind::Double) ParseReal(v);
  else ParseStamp(v);
}

// A value as a new one is, but for the room its text holds.
void Empty(SqlValue& v) {
  std::string room = std::move(v.bytes);
  room.clear();
  v = SqlValue();
  v.bytes = std::move(room);
}

class OdbcCursor : public SqlCursor {
 public:
  OdbcCursor(std::shared_ptr<ServerWatch> watch, StmtHandle stmt, std::vector<SqlValue::Kind> kinds,
             std::unique_ptr<BoundParams> params, bool asTexts = false, bool bind = false)
      : watch_(std::move(watch)),
        kinds_(std::move(kinds)),
        asTexts_(asTexts),
        bind_(bind),
        params_(std::move(params)),
        handle_(std::move(stmt)) {}

  SqlResult<Fetched> Fetch(std::vector<SqlValue>& row) override {
    if (bind_ && columns_.empty()) BindColumns();
    const ServerWatch::Armed waiting = watch_->Arm(StatementBound());
    const Answer fetched = AnswerOf("SQLFetch", handle_, SQLFetch(handle_.get()));
    if (!fetched) return Failed(watch_->Told(fetched.error()));
    if (*fetched == SQL_NO_DATA) return Fetched::End;
    // The values of the row before are emptied, their texts' room kept.
    row.resize(kinds_.size());
    for (SqlValue& v : row) Empty(v);
    for (size_t i = 0; i < kinds_.size(); ++i) {
      const SQLUSMALLINT col = static_cast<SQLUSMALLINT>(i + 1);
      if (!columns_.empty() && Take(columns_[i], kinds_[i], row[i])) continue;
      if (SqlStatus read = Read(col, kinds_[i], row[i]); !read) return Failed(read.error());
      if (!columns_.empty()) Grow(columns_[i], col);
    }
    return Fetched::Row;
  }

  std::vector<std::string> ColumnNames() override {
    std::vector<std::string> names;
    SQLSMALLINT count = 0;
    const ServerWatch::Armed waiting = watch_->Arm(StatementBound());
    if (!AnswerOf("SQLNumResultCols", handle_, SQLNumResultCols(handle_.get(), &count))) return names;
    for (SQLSMALLINT i = 1; i <= count; ++i) {
      SQLCHAR name[512] = {};
      SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      // A column the driver cannot describe is listed without a name.
      static_cast<void>(AnswerOf("SQLDescribeCol", handle_,
                                 SQLDescribeCol(handle_.get(), static_cast<SQLUSMALLINT>(i), name, sizeof name, &len,
                                                &type, &size, &digits, &nullable)));
      names.push_back(FromDriver(reinterpret_cast<char*>(name)));
    }
    return names;
  }

 private:
  // A column bound to storage of its own; its buffer, for a text or binary
  // value, grows to the longest value read of it, up to kMostBound bytes.
  struct BoundColumn {
    bool bound = false;
    SQLSMALLINT ctype = SQL_C_CHAR;
    SQLLEN ind = 0;
    SQLBIGINT whole = 0;
    double real = 0;
    SQL_TIMESTAMP_STRUCT stamp{};
    std::vector<char> bytes;
  };
  static constexpr size_t kFirstBound = 256, kFirstBoundNumber = 64, kMostBound = 65536, kPiece = 4096;

  // Whether a column of the kind is read as a text.
  bool ReadAsText(SqlValue::Kind kind) const {
    return kind == SqlValue::Kind::Text || kind == SqlValue::Kind::Null || (asTexts_ && kind != SqlValue::Kind::Binary);
  }

  // Each column bound as its kind is read; a column the driver will not bind
  // is read with SQLGetData.
  void BindColumns() {
    columns_.resize(kinds_.size());
    for (size_t i = 0; i < kinds_.size(); ++i) {
      BoundColumn& c = columns_[i];
      const SqlValue::Kind kind = kinds_[i];
      if (ReadAsText(kind)) {
        c.ctype = SQL_C_CHAR;
        c.bytes.resize(kind == SqlValue::Kind::Text || kind == SqlValue::Kind::Null ? kFirstBound : kFirstBoundNumber);
      } else if (kind == SqlValue::Kind::Binary) {
        c.ctype = SQL_C_BINARY;
        c.bytes.resize(kFirstBound);
      } else {
        c.ctype = kind == SqlValue::Kind::Long     ? SQL_C_SBIGINT
                  : kind == SqlValue::Kind::Double ? SQL_C_DOUBLE
                                                   : SQL_C_TIMESTAMP;
      }
      Bind(c, static_cast<SQLUSMALLINT>(i + 1));
    }
  }
  void Bind(BoundColumn& c, SQLUSMALLINT col) {
    void* target = c.ctype == SQL_C_SBIGINT     ? static_cast<void*>(&c.whole)
                   : c.ctype == SQL_C_DOUBLE    ? static_cast<void*>(&c.real)
                   : c.ctype == SQL_C_TIMESTAMP ? static_cast<void*>(&c.stamp)
                                                : static_cast<void*>(c.bytes.data());
    const SQLLEN room = c.ctype == SQL_C_TIMESTAMP ? static_cast<SQLLEN>(sizeof c.stamp)
                                                   : static_cast<SQLLEN>(c.bytes.size());
    c.bound = AnswerOf("SQLBindCol", handle_, SQLBindCol(handle_.get(), col, c.ctype, target, room, &c.ind)).ok();
  }
  // After a value too long for its column's buffer was read again: a larger
  // buffer for the rows after it.
  void Grow(BoundColumn& c, SQLUSMALLINT col) {
    if (!c.bound || c.bytes.empty() || c.bytes.size() >= kMostBound) return;
    const size_t wanted = c.ind == SQL_NO_TOTAL ? 4 * c.bytes.size() : static_cast<size_t>(c.ind) + 1;
    c.bytes.resize(std::min(kMostBound, std::max(wanted, 2 * c.bytes.size())));
    Bind(c, col);
  }

  // The value of a bound column as kind into v; false when the value is
  // longer than the buffer (or of a length not told), to be read again.
  bool Take(const BoundColumn& c, SqlValue::Kind kind, SqlValue& v) const {
    if (!c.bound) return false;
    v.kind = kind;
    v.isNull = c.ind == SQL_NULL_DATA;
    if (c.ctype == SQL_C_CHAR || c.ctype == SQL_C_BINARY) {
      const size_t room = c.bytes.size() - (c.ctype == SQL_C_CHAR ? 1 : 0);
      if (!v.isNull && (c.ind == SQL_NO_TOTAL || c.ind < 0 || static_cast<size_t>(c.ind) > room)) return false;
      const std::string_view got(c.bytes.data(), v.isNull ? 0 : static_cast<size_t>(c.ind));
      if (c.ctype == SQL_C_BINARY) {
        v.bytes.assign(got);
      } else if (kind == SqlValue::Kind::Text || kind == SqlValue::Kind::Null) {
        TakeDriverText(got, v);
      } else {
        SqlValue text;
        text.isNull = v.isNull;
        TakeDriverText(got, text);
        TakeAsKind(kind, std::move(text), v);
      }
      return true;
    }
    if (v.isNull) return true;  // 0, 0.0 and no date, as a read of NULL leaves them
    if (c.ctype == SQL_C_SBIGINT) v.i = c.whole;
    else if (c.ctype == SQL_C_DOUBLE) v.d = c.real;
    else
      v.ts = {c.stamp.year, c.stamp.month, c.stamp.day, c.stamp.hour, c.stamp.minute, c.stamp.second, c.stamp.fraction};
    return true;
  }

  // Column col of the row fetched, read as kind into v with SQLGetData.
  SqlStatus Read(SQLUSMALLINT col, SqlValue::Kind kind, SqlValue& v) {
    v.kind = kind;
    const bool fixed = kind == SqlValue::Kind::Long || kind == SqlValue::Kind::Double ||
                       kind == SqlValue::Kind::Timestamp;
    if (fixed && asTexts_) {
      SqlValue text;
      if (SqlStatus read = Read(col, SqlValue::Kind::Text, text); !read) return read;
      TakeAsKind(kind, std::move(text), v);
      return {};
    }
    SQLLEN ind = 0;
    const Answer got = fixed ? ReadFixed(col, kind, v, ind) : ReadPieces(col, kind, v, ind);
    if (!got) return Failed(got.error());
    v.isNull = ind == SQL_NULL_DATA;
    return {};
  }

  // A number or a stamp, read whole.
  Answer ReadFixed(SQLUSMALLINT col, SqlValue::Kind kind, SqlValue& v, SQLLEN& ind) {
    SQLHSTMT stmt = handle_.get();
    if (kind == SqlValue::Kind::Double)
      return AnswerOf("SQLGetData", handle_, SQLGetData(stmt, col, SQL_C_DOUBLE, &v.d, 0, &ind));
    if (kind == SqlValue::Kind::Long) {
      SQLBIGINT x = 0;
      const Answer got = AnswerOf("SQLGetData", handle_, SQLGetData(stmt, col, SQL_C_SBIGINT, &x, 0, &ind));
      v.i = x;
      return got;
    }
    SQL_TIMESTAMP_STRUCT t{};
    const Answer got = AnswerOf("SQLGetData", handle_, SQLGetData(stmt, col, SQL_C_TIMESTAMP, &t, sizeof t, &ind));
    v.ts = {t.year, t.month, t.day, t.hour, t.minute, t.second, t.fraction};
    return got;
  }

  // A text or a binary, read in pieces until the driver has no more
  // (SQL_SUCCESS_WITH_INFO: more to come).
  Answer ReadPieces(SQLUSMALLINT col, SqlValue::Kind kind, SqlValue& v, SQLLEN& ind) {
    const bool text = kind != SqlValue::Kind::Binary;
    const SQLSMALLINT ctype = text ? SQL_C_CHAR : SQL_C_BINARY;
    const size_t room = kPiece - (text ? 1 : 0);
    char buf[kPiece];
    Answer got = SQL_SUCCESS;
    while (true) {
      got = AnswerOf("SQLGetData", handle_, SQLGetData(handle_.get(), col, ctype, buf, sizeof buf, &ind));
      if (!got || *got == SQL_NO_DATA || ind == SQL_NULL_DATA) break;
      const size_t piece = (ind == SQL_NO_TOTAL || static_cast<size_t>(ind) > room) ? room : static_cast<size_t>(ind);
      v.bytes.append(buf, piece);
      if (*got == SQL_SUCCESS) break;
    }
    if (text) {
      const std::string read = std::move(v.bytes);
      TakeDriverText(read, v);
    }
    return got;
  }

  std::shared_ptr<ServerWatch> watch_;
  std::vector<SqlValue::Kind> kinds_;
  bool asTexts_ = false;
  bool bind_ = false;
  std::unique_ptr<BoundParams> params_;  // outlives the statement that binds it
  std::vector<BoundColumn> columns_;     // bound at the first fetch; outlive the statement too
  StmtHandle handle_;
};

}  // namespace

std::unique_ptr<SqlCursor> OpenCursor(std::shared_ptr<ServerWatch> watch, StmtHandle stmt,
                                      std::vector<SqlValue::Kind> kinds, std::unique_ptr<BoundParams> params,
                                      bool asTexts, bool bind) {
  return std::make_unique<OdbcCursor>(std::move(watch), std::move(stmt), std::move(kinds), std::move(params), asTexts,
                                      bind);
}

}  // namespace rt::odbc
