// The program's ODBC sessions with what they send noted, and a hand the test
// puts on each statement once it has been answered (to kill the process, cut
// the connection, ...). Everything else goes to the real session unchanged.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/sql/sql_driver.h"

namespace testsupport {

struct OdbcObserver {
  std::vector<std::string> statements;  // every statement executed, in order
  std::vector<std::string> ends;        // "commit" or "rollback" for each transaction ended
  int connects = 0;                     // connections made
  int catalogListings = 0;              // catalog calls for every table of a schema (query or listing)
  int tableLookups = 0;                 // catalog calls for one table
  std::vector<std::string> lookedUp;    // the table of each of those calls, as asked
  int queries = 0;                      // queries but the catalog's
  std::vector<std::string> queried;     // their texts, in order
  // The dialect's catalog query is refused, as by a server that has none:
  // the driver's listing is read instead.
  bool refuseCatalogQuery = false;
  // Called after each statement with its text and whether the server took it.
  std::function<void(const std::string& sql, bool ok)> afterStatement;
  // Called before each transaction is begun.
  std::function<void()> beforeBegin;
};

// Connects through the ODBC driver manager as the program does.
rt::SqlSessionFactory ObservedOdbc(std::shared_ptr<OdbcObserver> observer);

}  // namespace testsupport
