/*
 * Checks whether an outside value fits its field's type and size; each check returns an empty
 * string on a fit, else a reason that UnfitValueText joins with key, column and shown value into
 * one message.
 */
#include "runtime/decl/value_fit.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "runtime/base/code_page.h"

namespace rt {

IntRange RangeOf(FieldType type) {
  switch (type) {
    case FieldType::Byte: return {0, 255};
    case FieldType::Short: return {-32768, 32767};
    case FieldType::UShort: return {0, 65535};
    case FieldType::Long: return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    // Any other type, such as ULONG, gets the unsigned 32-bit range.
    default: return {0, std::numeric_limits<uint32_t>::max()};
  }
}

std::string WholeNumberUnfit(FieldType type, int64_t value) {
  const IntRange r = RangeOf(type);
  if (value >= r.low && value <= r.high) return {};
  return "is outside the field's range (" + std::to_string(r.low) + " to " + std::to_string(r.high) + ")";
}

std::string TextUnfit(FieldType type, uint32_t fieldSize, size_t size) {
  // A CSTRING keeps one byte for its NUL, so size 10 holds 9 characters; size 0 gives room 0
  // rather than wrapping.
  const size_t room = type == FieldType::CString ? (fieldSize ? fieldSize - 1 : 0) : fieldSize;
  if (size <= room) return {};
  return "has " + std::to_string(size) + " characters, more than the field's " + std::to_string(room);
}

std::string CharacterUnfit(char32_t character) {
  if (character == kMalformedUtf8) return "is not UTF-8 text";
  char code[16];
  // Pads to at least four hex digits: 0x3A9 shows as U+03A9.
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
  return std::string("holds a character that Windows-1252 cannot hold (") + code + ")";
}

std::string RealUnfit(FieldType type, double value) {
  // Only SREAL is checked; every other type returns an empty reason.
  if (type == FieldType::SReal && std::abs(value) > std::numeric_limits<float>::max())
    return "is outside the field's range";
  return {};
}

std::string UnfitValueText(std::string_view key, std::string_view column, std::string_view shown,
                           std::string_view why) {
  // An empty key drops the blank as well, giving "Record, column NAME: VALUE WHY."
  return "Record" + std::string(key.empty() ? "" : " ") + std::string(key) + ", column " + std::string(column) + ": " +
         std::string(shown) + " " + std::string(why) + ".";
}

}  // namespace rt
