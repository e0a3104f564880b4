// Driver messages without the driver manager's and driver's bracketed tags,
// without the line end a driver may leave after the server's text, without
// the tabs that indent its later lines for a terminal, and without a line
// that holds only the ";" psqlODBC puts between the server's text and its own.
#include "runtime/odbc/driver_message.h"

namespace rt {

std::string ShownDriverMessage(std::string_view message) {
  size_t pos = 0;
  while (true) {
    while (pos < message.size() && message[pos] == ' ') ++pos;
    if (pos < message.size() && message[pos] == '[') {
      size_t close = message.find(']', pos);
      if (close == std::string_view::npos) break;
      pos = close + 1;
    } else {
      break;
    }
  }
  message.remove_prefix(pos);
  message = message.substr(0, message.find_last_not_of(" \t\r\n") + 1);
  std::string shown;
  shown.reserve(message.size());
  for (size_t i = 0; i < message.size(); ++i) {
    shown += message[i];
    if (message[i] != '\n') continue;
    while (i + 1 < message.size() && message[i + 1] == '\t') ++i;
    if (message.substr(i + 1, 2) == ";\n") i += 2;
  }
  return shown;
}

}  // namespace rt
