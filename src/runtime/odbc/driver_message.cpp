// Driver messages without the driver manager's and driver's bracketed tags,
// and without the line end a driver may leave after the server's text.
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
  return std::string(message.substr(0, message.find_last_not_of(" \t\r\n") + 1));
}

}  // namespace rt
