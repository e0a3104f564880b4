#include "runtime/odbc/odbc_params.h"

#include <algorithm>

namespace rt::odbc {

namespace {

// A stamp as the SQLite driver writes a bound one,
// "%04d-%02d-%02d %02d:%02d:%02d.%03d" of its parts and the fraction's
// milliseconds, cut: its length, or 0 where a part is outside the ranges the
// driver is known to write so (the driver is then handed the stamp itself).
constexpr size_t kStampTextSize = 23;
size_t DriverStampText(const SqlTimestamp& t, char (&out)[kStampTextSize]) {
  const bool inRange = t.year >= 0 && t.year <= 9999 && t.month >= 0 && t.month <= 12 && t.day >= 0 && t.day <= 31 &&
                       t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 &&
                       t.second <= 59 && t.fraction < 1000000000;
  if (!inRange) return 0;
  char* p = out;
  auto put = [&p](unsigned value, int digits, char after) {
    for (int i = digits - 1; i >= 0; --i, value /= 10) p[i] = static_cast<char>('0' + value % 10);
    p += digits;
    if (after) *p++ = after;
  };
  put(static_cast<unsigned>(t.year), 4, '-');
  put(static_cast<unsigned>(t.month), 2, '-');
  put(static_cast<unsigned>(t.day), 2, ' ');
  put(static_cast<unsigned>(t.hour), 2, ':');
  put(static_cast<unsigned>(t.minute), 2, ':');
  put(static_cast<unsigned>(t.second), 2, '.');
  put(t.fraction / 1000000, 3, 0);
  return static_cast<size_t>(p - out);
}

bool IsNull(const SqlValue& v) { return v.isNull || v.kind == SqlValue::Kind::Null; }

}  // namespace

SqlStatus BoundParams::Set(const StmtHandle& stmt, std::span<const SqlValue> params) {
  if (slots_.size() != params.size()) {
    slots_.clear();
    slots_.resize(params.size());
  }
  // The last first: a driver that grows its list of bound parameters to the
  // number bound (the SQLite driver, by a reallocation each) makes it once.
  for (size_t i = params.size(); i-- > 0;)
    if (SqlStatus set = slots_[i].Set(stmt, static_cast<SQLUSMALLINT>(i + 1), params[i], stampsAsText_); !set)
      return set;
  return {};
}

SqlStatus BoundParams::Slot::Set(const StmtHandle& handle, SQLUSMALLINT n, const SqlValue& v, bool stampsAsText) {
  char stampText[kStampTextSize];
  size_t stampLength = 0;
  As wanted = As::Text;
  switch (v.kind) {
    case SqlValue::Kind::Long: wanted = As::Number; break;
    case SqlValue::Kind::Double: wanted = As::Real; break;
    case SqlValue::Kind::Binary: wanted = As::Binary; break;
    case SqlValue::Kind::Timestamp:
      if (stampsAsText && !IsNull(v)) stampLength = DriverStampText(v.ts, stampText);
      wanted = stampsAsText && (IsNull(v) || stampLength > 0) ? As::Text : As::Stamp;
      break;
    default: break;
  }
  const bool grown = Fill(v, wanted, std::string_view(stampText, stampLength));
  if (!grown && as == wanted) return {};
  as = wanted;
  const SQLRETURN rc = Bind(handle.get(), n, wanted);
  if (!SQL_SUCCEEDED(rc)) as = As::Nothing;  // bound again at the next value
  return odbc::Succeeded("SQLBindParameter", handle, rc);
}

bool BoundParams::Slot::Fill(const SqlValue& v, As wanted, std::string_view stampText) {
  const bool byteKind = wanted == As::Text || wanted == As::Binary;
  // A text is converted straight into the storage; a binary or a stamp's
  // text goes as it is.
  const bool converted = wanted == As::Text && v.kind != SqlValue::Kind::Timestamp;
  const std::string_view raw = wanted == As::Binary ? std::string_view(v.bytes) : stampText;
  const size_t size = !byteKind ? 0 : converted ? odbc::ToDriverLength(v.bytes) : raw.size();
  const bool grown = size > bytes.size();
  if (grown) bytes.resize(std::max<size_t>(size, 2 * bytes.size()));
  length = IsNull(v) ? SQL_NULL_DATA : byteKind ? static_cast<SQLLEN>(size) : 0;
  switch (wanted) {
    case As::Number: number = static_cast<SQLBIGINT>(v.i); break;
    case As::Real: real = v.d; break;
    case As::Stamp:
      stamp.year = static_cast<SQLSMALLINT>(v.ts.year);
      stamp.month = static_cast<SQLUSMALLINT>(v.ts.month);
      stamp.day = static_cast<SQLUSMALLINT>(v.ts.day);
      stamp.hour = static_cast<SQLUSMALLINT>(v.ts.hour);
      stamp.minute = static_cast<SQLUSMALLINT>(v.ts.minute);
      stamp.second = static_cast<SQLUSMALLINT>(v.ts.second);
      stamp.fraction = v.ts.fraction;
      break;
    case As::Binary:
    case As::Text:
      if (converted) odbc::ToDriver(v.bytes, bytes.data());
      else std::copy(raw.begin(), raw.end(), bytes.begin());
      break;
    case As::Nothing: break;
  }
  return grown;
}

SQLRETURN BoundParams::Slot::Bind(SQLHSTMT stmt, SQLUSMALLINT n, As wanted) {
  // Texts and binaries are bound with their storage's size, so that the same
  // binding serves every later value that fits.
  const SQLULEN room = std::max<SQLULEN>(bytes.size(), 1);
  switch (wanted) {
    case As::Number:
      return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &number, 0, &length);
    case As::Real: return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &real, 0, &length);
    case As::Stamp:
      return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_TIMESTAMP, SQL_TIMESTAMP, 23, 3, &stamp, 0, &length);
    case As::Binary:
      return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, room, 0, bytes.data(),
                              static_cast<SQLLEN>(bytes.size()), &length);
    case As::Text:
      return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, room, 0, bytes.data(),
                              static_cast<SQLLEN>(bytes.size()), &length);
    case As::Nothing: break;
  }
  return SQL_ERROR;
}

}  // namespace rt::odbc
