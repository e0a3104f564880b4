// A record's fields as the values of SQL statements and back: each column's
// value kind, its value read from the record buffer, a row's value stored.
#include "runtime/sql/sql_values.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/base/datetime.h"
#include "runtime/decl/value_fit.h"

namespace rt {

namespace {

// Reads a 16-bit value with the low byte first, whatever the host's byte order.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Stored times count hundredths of a second, while SQL fractions count nanoseconds. For example,
// 25 hundredths become 250,000,000 ns, and back.
constexpr uint32_t kNanosecondsPerHundredth = 10000000;

}  // namespace

// The BLOB test comes first, so a BLOB column is Binary whatever its field type. Date-time comes
// next. Whole-number types read as Long, the two real types as Double, and every other field type
// as Text.
SqlValue::Kind KindOf(const SqlColumn& col) {
  if (col.blob >= 0) return SqlValue::Kind::Binary;
  if (col.dateTime) return SqlValue::Kind::Timestamp;
  switch (col.type) {
    case FieldType::Byte:
    case FieldType::Short:
    case FieldType::UShort:
    case FieldType::Long:
    case FieldType::ULong: return SqlValue::Kind::Long;
    case FieldType::SReal:
    case FieldType::Real: return SqlValue::Kind::Double;
    default: return SqlValue::Kind::Text;
  }
}

// The value of a column taken from the record buffer (or the BLOB's data).
namespace {

// The value v takes anew, its text's room kept.
void Reset(SqlValue& v, SqlValue::Kind kind, bool isNull = false) {
  // Every member is cleared so that a value reused across rows keeps nothing from the last one.
  // clear() keeps the string's allocated room.
  v.kind = kind;
  v.isNull = isNull;
  v.i = 0;
  v.d = 0;
  v.ts = {};
  v.bytes.clear();
  v.unfit.clear();
}

void Number(SqlValue& v, int64_t x) {
  Reset(v, SqlValue::Kind::Long);
  v.i = x;
}

void Real(SqlValue& v, double x) {
  Reset(v, SqlValue::Kind::Double);
  v.d = x;
}

void Bytes(SqlValue& v, SqlValue::Kind kind, const void* p, size_t n) {
  Reset(v, kind);
  v.bytes.assign(static_cast<const char*>(p), n);
}

}  // namespace

// A BLOB whose index lies past the data, or whose data is empty, reads as a NULL Binary. A
// date-time field that is all zero reads as a NULL Timestamp. A zero date beside a set time takes
// kDateOfLoneTime.
void ValueInto(FileBlock& file, const SqlColumn& col, SqlValue& v) {
  using K = SqlValue::Kind;
  if (col.blob >= 0) {
    auto& data = file.blobData();
    if (static_cast<size_t>(col.blob) >= data.size() || data[col.blob].empty()) return Reset(v, K::Binary, true);
    return Bytes(v, K::Binary, data[col.blob].data(), data[col.blob].size());
  }
  const uint8_t* p = file.buffer() + col.offset;
  if (col.dateTime) {
    const DateTimeStorage stamp = DateTimeStorage::Load(p);
    if (stamp == DateTimeStorage{}) return Reset(v, K::Timestamp, true);
    const DateStorage& date = stamp.date == DateStorage{} ? kDateOfLoneTime : stamp.date;
    const TimeStorage& time = stamp.time;
    Reset(v, K::Timestamp);
    v.ts = {date.year, date.month, date.day, time.hours, time.minutes, time.seconds,
            time.hundredths * kNanosecondsPerHundredth};
    return;
  }
  switch (col.type) {
    case FieldType::Byte: return Number(v, p[0]);
    case FieldType::Short: { int16_t x; std::memcpy(&x, p, 2); return Number(v, x); }
    case FieldType::UShort: return Number(v, Le16(p));
    case FieldType::Long: { int32_t x; std::memcpy(&x, p, 4); return Number(v, x); }
    case FieldType::ULong: { uint32_t x; std::memcpy(&x, p, 4); return Number(v, x); }
    case FieldType::SReal: { float x; std::memcpy(&x, p, 4); return Real(v, x); }
    case FieldType::Real: { double x; std::memcpy(&x, p, 8); return Real(v, x); }
    // A CString ends at its first NUL within col.size bytes: "abc\0..." in 10 bytes gives "abc".
    // Other text takes all col.size bytes, padding included.
    case FieldType::CString: return Bytes(v, K::Text, p, strnlen(reinterpret_cast<const char*>(p), col.size));
    default: return Bytes(v, K::Text, p, col.size);
  }
}

SqlValue ValueOf(FileBlock& file, const SqlColumn& col) {
  SqlValue v;
  ValueInto(file, col, v);
  return v;
}

// Makes a value readable for messages. Text, and any value flagged unfit, is quoted. Anything over
// 60 characters is cut to 57 plus "...". Doubles print with 17 significant digits. Timestamps drop
// their fraction.
std::string ShownValue(const SqlValue& v) {
  if (v.isNull) return "NULL";
  const bool text = v.kind == SqlValue::Kind::Text || !v.unfit.empty();
  if (text) {
    std::string t = v.bytes;
    if (t.size() > 60) t = t.substr(0, 57) + "...";
    return "\"" + t + "\"";
  }
  switch (v.kind) {
    case SqlValue::Kind::Long: return std::to_string(v.i);
    case SqlValue::Kind::Double: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", v.d);
      return buf;
    }
    case SqlValue::Kind::Binary: return "binary data of " + std::to_string(v.bytes.size()) + " bytes";
    default: {
      char buf[48];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", v.ts.year, v.ts.month, v.ts.day, v.ts.hour,
                    v.ts.minute, v.ts.second);
      return buf;
    }
  }
}

// Why the field cannot hold the value exactly; empty when it can.
static std::string Unfit(const SqlColumn& col, const SqlValue& v) {
  // A reason set when the value was read wins. NULLs, BLOBs and date-times are never refused here,
  // and Real accepts any double.
  if (!v.unfit.empty()) return v.unfit;
  if (v.isNull || col.blob >= 0 || col.dateTime) return {};
  switch (col.type) {
    case FieldType::Byte: case FieldType::Short: case FieldType::UShort: case FieldType::Long:
    case FieldType::ULong:
      return WholeNumberUnfit(col.type, v.i);
    case FieldType::SReal: return RealUnfit(col.type, v.d);
    case FieldType::Real: return {};
    case FieldType::CString:
      // An embedded NUL would end the stored C string early.
      if (v.bytes.find('\0') != std::string::npos) return "holds a NUL character";
      return TextUnfit(col.type, col.size, v.bytes.size());
    default: return TextUnfit(FieldType::String, col.size, v.bytes.size());
  }
}

std::string StoreValue(FileBlock& file, const SqlColumn& col, const SqlValue& v) {
  // A refused value leaves the record buffer and BLOB data untouched.
  if (std::string why = Unfit(col, v); !why.empty()) return why;
  if (col.blob >= 0) {
    auto& data = file.blobData();
    // The BLOB data vector is grown to the declared BLOB count before the column's slot is
    // assigned.
    if (data.size() < file.blobs().size()) data.resize(file.blobs().size());
    if (static_cast<size_t>(col.blob) < data.size())
      data[col.blob].assign(v.bytes.begin(), v.bytes.end());
    return {};
  }
  uint8_t* p = file.buffer() + col.offset;
  if (col.dateTime) {
    DateTimeStorage stamp;
    if (!v.isNull) {
      const SqlTimestamp& ts = v.ts;
      // The braces follow the storage structs' member order: day, month, year, then hundredths,
      // seconds, minutes, hours. A fraction of 250,000,000 stores 25. A NULL leaves the stamp
      // default, which is all zero and reads back as NULL.
      stamp.date = {static_cast<uint8_t>(ts.day), static_cast<uint8_t>(ts.month), static_cast<uint16_t>(ts.year)};
      stamp.time = {static_cast<uint8_t>(ts.fraction / kNanosecondsPerHundredth), static_cast<uint8_t>(ts.second),
                    static_cast<uint8_t>(ts.minute), static_cast<uint8_t>(ts.hour)};
    }
    stamp.Store(p);
    return {};
  }
  switch (col.type) {
    // A NULL stores zero in every numeric field.
    case FieldType::Byte: p[0] = static_cast<uint8_t>(v.isNull ? 0 : v.i); break;
    case FieldType::Short:
    // Short and UShort share one 16-bit store. The cast keeps the low bits, after Unfit has
    // checked the range.
    case FieldType::UShort: { uint16_t x = static_cast<uint16_t>(v.isNull ? 0 : v.i); std::memcpy(p, &x, 2); break; }
    case FieldType::Long:
    case FieldType::ULong: { uint32_t x = static_cast<uint32_t>(v.isNull ? 0 : v.i); std::memcpy(p, &x, 4); break; }
    case FieldType::SReal: { float x = static_cast<float>(v.isNull ? 0 : v.d); std::memcpy(p, &x, 4); break; }
    case FieldType::Real: { double x = v.isNull ? 0 : v.d; std::memcpy(p, &x, 8); break; }
    case FieldType::CString: {
      // The field is zero-filled and at most size-1 bytes are copied, so a size of 4 keeps 3
      // characters and a NUL.
      std::memset(p, 0, col.size);
      if (col.size) std::memcpy(p, v.bytes.data(), std::min<size_t>(v.bytes.size(), col.size - 1));
      break;
    }
    default: {
      // Fixed text is blank-padded: "ab" in 5 bytes becomes "ab   ".
      std::memset(p, ' ', col.size);
      std::memcpy(p, v.bytes.data(), std::min<size_t>(v.bytes.size(), col.size));
      break;
    }
  }
  return {};
}

}  // namespace rt
