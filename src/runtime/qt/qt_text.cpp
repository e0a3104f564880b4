// Windows-1252 to and from Qt's strings, through the program's one code-page table.
#include "runtime/qt/qt_text.h"

#include "runtime/base/code_page.h"

namespace rt::qt {

// ASCII reads the same in both: made straight into the string, without the
// table's copy in between (a progress window's texts and numbers are).
QString DecodeText(std::string_view text) {
  if (IsAscii(text)) return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  return QString::fromStdU16String(Cp1252ToUtf16(text));
}

std::string EncodeText(const QString& text, bool* lost) {
  return Utf16ToCp1252(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                           static_cast<size_t>(text.size())),
                       lost);
}

}  // namespace rt::qt
