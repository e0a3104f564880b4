// The missing-table check's memory of the catalog: what one connection's
// catalog listed of a schema's tables, when it was read, and what makes it
// stale. A read is of every table of the schema in one call and holds for the
// run it was made in (FileRun) at the driver's catalog epoch:
// - another connection's tables: a later run reads again (within a run the
//   creation looks at a table itself when the server refuses its CREATE);
// - the program's own DDL: a table the connection creates is put into the
//   read, and one its transaction dropped goes from it at the commit; a
//   statement the driver cannot see into (other pass-through SQL, a removal,
//   a rollback) raises the epoch, and the next check reads again;
// - a new connection or database: the cache belongs to its connection.
// In a transaction the check looks at the table on the server, except for a
// table the connection made in that same transaction, which it knows.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/sql/server_dialect.h"
#include "runtime/sql/sql_session.h"

namespace rt {

// When a read was made, or the moment a cache is asked at.
struct CatalogStamp {
  uint64_t run = 0;    // FileRun
  uint64_t epoch = 0;  // the driver's catalog epoch
  bool operator==(const CatalogStamp&) const = default;
};

// A table as the catalog names it: its schema ("" the connection's own) and
// name, and whether the server matches the name without regard to case.
struct CatalogTable {
  std::string schema, name;
  bool caseInsensitive = false;
};

// How a read answers for a table name: listed, not listed, or only listed
// in another letter case on a server that tells case (the server decides).
enum class Listed { Yes, No, Ask };

// The two roads to the columns of every table of a schema: the dialect's
// catalog query (one statement), and the driver's catalog listing.
enum class CatalogRoad { Query, DriverListing };

// The columns of every table of the schema, in their order, by the table
// name as the catalog reports it, read on the road given. The query road
// takes the connection's own schema only; for another it is refused.
SqlResult<SqlSession::TableColumns> ReadCatalog(SqlSession& session, const CatalogQuery& query,
                                                const std::string& schema, CatalogRoad road);

// The refusal of a catalog query whose list of a table's columns is not of
// its form, or is longer than the read takes: the read is made otherwise.
SqlError UnreadableNames();

// The catalog reads of one connection, by schema, and the tables it made in
// a transaction.
class CatalogCache {
 public:
  // Reads the schema unless it holds a current read: by the dialect's catalog
  // query where there is one, else (or where the server refuses it) by the driver's
  // listing. A listing that fails leaves the read failed for the stamp (tables
  // are looked up one by one then) and answers its error this once. A query
  // refused for a lock on the whole database goes to no other road.
  SqlStatus Read(SqlSession& session, const ServerDialect& dialect, const std::string& schema, CatalogStamp now);

  // A lock on the whole database (a file another process holds) met in a
  // run. Where the catalog read met it, every other look at the database
  // would wait for it as long: it holds at once. Where statements met it,
  // each after the driver's whole wait, it holds once a second one in a row
  // has (a statement taken between shows the lock gone): the lock outlasted
  // the wait given another copy of the program, and each later table would
  // wait as long again. LockRefusal is the refusal that holds in the run, to
  // be answered to every look at a table of the connection; null where none
  // does.
  void StatementLocked(const SqlError& err, uint64_t run);
  void StatementTaken() {
    if (!lock_.held) lock_.statements = 0;
  }
  const SqlError* LockRefusal(uint64_t run) const;

  // The answer of the schema's current read for the table, with its columns
  // when listed (held by the read: good until the cache next changes); Ask
  // without a current read.
  Listed Find(const CatalogTable& t, CatalogStamp now, const std::vector<std::string>*& columns) const;

  // Whether the connection made the table in the transaction numbered
  // transaction, with the columns it was made with; nothing said since
  // raised the epoch.
  bool MadeIn(uint64_t transaction, const CatalogTable& t, CatalogStamp now, std::vector<std::string>& columns) const;

  // A table the connection dropped: no transaction knows it as made any more.
  void Dropped(const CatalogTable& t) { made_.erase({t.schema, t.name}); }
  // A table whose drop took effect goes from the current read, if any.
  void Gone(const CatalogTable& t, CatalogStamp now);

  // A table's columns as looked up by itself, into the current read if any.
  void Put(const CatalogTable& t, std::vector<std::string> columns, CatalogStamp now);

  // A table the connection made, with the columns it was made with, in the
  // transaction numbered transaction (0: outside one).
  void Made(const CatalogTable& t, std::vector<std::string> columns, CatalogStamp now, uint64_t transaction);

  // A table the catalog failed to look up by itself on this connection: it is
  // looked at through a query from then on.
  void LookupFailed(const CatalogTable& t) { lookupFailed_.insert({t.schema, t.name}); }
  bool LookupFails(const CatalogTable& t) const { return lookupFailed_.contains({t.schema, t.name}); }

 private:
  using Tables = std::vector<std::pair<std::string, std::vector<std::string>>>;
  struct SchemaRead {
    std::optional<CatalogStamp> stamp;  // none: never read
    bool failed = false;
    // By the upper-case name: the tables of that name in any letter case,
    // with the name as the catalog reports it and their columns.
    std::map<std::string, Tables> tables;
  };
  struct MadeTable {
    uint64_t transaction = 0;
    CatalogStamp stamp;
    std::vector<std::string> columns;
  };
  static void PutInto(SchemaRead& read, const std::string& name, std::vector<std::string> columns);
  SchemaRead* Current(const std::string& schema, CatalogStamp now);

  struct Lock {
    uint64_t run = 0;
    int statements = 0;  // refused for it in the run
    std::optional<SqlError> held;
  };

  std::map<std::string, SchemaRead> reads_;
  Lock lock_;
  // By schema and name as the catalog reports it.
  std::map<std::pair<std::string, std::string>, MadeTable> made_;
  std::set<std::pair<std::string, std::string>> lookupFailed_;
};

}  // namespace rt
