// The connection string a floor connects with: the program's, less the lock
// bound the program has the driver ask of the server once logged in
// (psqlODBC's ConnSettings, a query of its own): a floor counts what the
// driver itself sends, not what the program asks of it.
#pragma once

#include <string>
#include <string_view>

#include "runtime/odbc/connection_string.h"

namespace benchsupport {

inline std::string FloorConnectionString(std::string_view odbcDriver, std::string_view owner) {
  std::string cs = rt::BuildConnectionString(odbcDriver, owner);
  if (const size_t at = cs.find(";ConnSettings="); at != std::string::npos)
    cs.erase(at, cs.find(';', at + 1) - at);  // to the next attribute, or the end
  return cs;
}

}  // namespace benchsupport
