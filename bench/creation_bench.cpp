// Benchmark of the schema creation: the whole creation on empty databases,
// the pass over the existing schema in a new program start and a second press
// in a program start, through the real ODBC driver on SQLite files and (when
// ORTAVIA_PG_PORT is set) on a PostgreSQL server.
//
// Every run is checked: the program's runs end with "Proceso terminado." and
// no message, the anchors' calls are none refused, and after every run the
// schema left (each table, each column with its type, nullability and
// default, each index with its columns, read from the catalog) is the one the
// program's first creation left, which holds every table the creation makes.
// Otherwise the bench ends with status 1 and says why.
//
// The anchors are the least work that gives the program's result, sent with
// each database's own client library (sqlite3's C API, libpq) over one
// connection per database:
//
// Creation: the CREATE TABLE and CREATE INDEX statements the program sent, in
// its order and its transactions:
//   - one call a transaction, the anchor: "BEGIN; <each statement>; COMMIT"
//     in one call (PQexec, sqlite3_exec), both servers taking several
//     statements in one call: on PostgreSQL one round trip a table;
//   - one call a statement, printed beside it: "BEGIN; <first>", the ones
//     between alone, "<last>; COMMIT": one round trip a statement;
//   - the driver's floor, printed beside the program: the calls of one call
//     a transaction through the program's ODBC driver, on a connection made
//     with the program's own connection string, in autocommit, one statement
//     handle for all (FloorCreation);
//   - either way a transaction of one statement, and a statement that
//     committed by itself, is the statement alone; libpq's connection
//     start-up and close are 4 round trips (unencrypted, with no request
//     for encryption first, as the program's connection). On SQLite the
//     connection first runs the ODBC driver's settings where sqlite3's
//     differ (synchronous NORMAL; both journal in DELETE mode).
// Check of existing tables: per database, one query listing the columns of
//   every table (what the program's catalog read needs), in one call:
//   - PostgreSQL: pg_class joined to pg_namespace and pg_attribute, the
//     ordinary tables of the current schema; the ODBC driver's listing also
//     reads the indexes' columns and each column's type and default;
//   - SQLite: sqlite_master's tables joined to pragma_table_info, where the
//     ODBC driver lists the tables and then asks for each one's columns;
//   - beside the program's pass in a new program start the anchor connects
//     first; beside its second press it queries over connections already open;
//   - the driver's floor, printed beside the pass in a new program start: the
//     program's connection string and catalog query through the ODBC driver
//     manager, and nothing of the program (FloorPass).
//
// The program's calls to the server are counted per table and per connection,
// and on PostgreSQL every run is made once more through a loopback proxy
// that delays every message, as a network would, and counts round trips. The
// pass's time is split into the connections, the catalog listing inside the
// ODBC driver, the closing of the connections, the program's start and
// release, and the rest of the press, beside the anchor's connections, their
// closing and its listing. Every figure prints as min, median and max of the
// repetitions, and each ratio beside its target.
//
// Usage: ortavia_bench [repetitions]   (ODBCSYSINI must list the drivers)
#include <unistd.h>

#include <libpq-fe.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/connect.h"
#include "app/create_schema.h"
#include "app/migrate.h"
#include "app/program.h"
#include "dictionary/dictionary.h"
#include "dictionary/names.h"
#include "dictionary/tables.h"
#include "runtime/base/code_page.h"
#include "runtime/base/program.h"
#include "runtime/files/sqlite_file_driver.h"
#include "runtime/odbc/connection_string.h"
#include "runtime/odbc/odbc_session.h"
#include "runtime/qt/qt_layer.h"
#include "runtime/sql/server_dialect.h"
#include "runtime/sql/sql_connect.h"
#include "runtime/sql/sql_driver.h"
#include "runtime/test_hooks.h"
#include "support/connection_entries.h"
#include "support/dictionary_counts.h"
#include "support/fake_ui.h"
#include "support/program_state.h"

#include "delay_proxy.h"

namespace {

namespace fs = std::filesystem;
using benchsupport::DelayProxy;
using Clock = std::chrono::steady_clock;

enum class Kind { SQLite, PostgreSQL };

struct Backend {
  Kind kind;
  std::string name;        // as printed
  std::string odbcDriver;  // ORTAVIA_SQL_DRIVER
  std::string server, dbData, dbServer, login, password;
  std::string port;        // PostgreSQL only: added to the owner as its fifth part
  std::string settings;    // SQLite only: PRAGMA statements run on each anchor connection
};

// Ends the bench at once with its status: the program's windows, its
// connections and the Qt application are still standing, and are left to the
// process's end rather than torn down out of order.
[[noreturn]] void Fail(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Timed(const std::function<void()>& f) {
  Clock::time_point start = Clock::now();
  f();
  return Millis(Clock::now() - start);
}

// ---------------------------------------------------------------- program side

// The DDL of one transaction (or one statement that committed by itself).
struct Group {
  bool transaction = false;
  std::vector<std::string> statements;  // UTF-8
};
// Per database, in the order sent.
using Ddl = std::map<std::string, std::vector<Group>>;

// The program's calls to the server in one run, and the time spent connecting
// and in the catalog listings; of a run in a program start of its own, the
// time its start took (the dictionary and the program's services set up),
// and its end: its connections closed, then the rest released.
struct Calls {
  int connects = 0, statements = 0, queries = 0, listings = 0, lookups = 0, typeLists = 0, commits = 0;
  long listedColumns = 0;  // the rows of the catalog listings
  long listedTables = 0;   // the tables they listed
  double connectMs = 0, listingMs = 0;
  double startMs = 0, closeMs = 0, releaseMs = 0;
  int Total() const { return statements + queries + listings + lookups + typeLists + commits; }
};

struct Recorder {
  Ddl* capture = nullptr;  // null: DDL not captured
  std::map<std::string, bool> inTransaction;
  Calls calls;
};
Recorder g_recorder;

bool IsDdl(const std::string& sql) { return sql.rfind("CREATE TABLE ", 0) == 0 || sql.rfind("CREATE INDEX ", 0) == 0; }

// The ODBC session with its calls counted and its DDL noted under its database.
class RecordingSession : public rt::SqlSession {
 public:
  RecordingSession(std::unique_ptr<rt::SqlSession> inner, std::string database)
      : inner_(std::move(inner)), database_(std::move(database)) {}

  rt::SqlStatus Exec(const std::string& sql, const std::vector<rt::SqlValue>& params) override {
    ++g_recorder.calls.statements;
    rt::SqlStatus ran = inner_->Exec(sql, params);
    if (ran && g_recorder.capture && IsDdl(sql)) {
      auto& groups = (*g_recorder.capture)[database_];
      if (!g_recorder.inTransaction[database_]) groups.push_back({false, {}});
      groups.back().statements.push_back(rt::Cp1252ToUtf8(sql));
    }
    return ran;
  }
  rt::SqlResult<std::unique_ptr<rt::SqlCursor>> Query(const std::string& sql, const std::vector<rt::SqlValue>& params,
                                                      const std::vector<rt::SqlValue::Kind>& kinds) override {
    ++g_recorder.calls.queries;
    return inner_->Query(sql, params, kinds);
  }
  rt::SqlResult<std::vector<std::string>> Columns(const std::string& schema, const std::string& table) override {
    ++g_recorder.calls.lookups;
    return inner_->Columns(schema, table);
  }
  rt::SqlResult<TableColumns> AllColumns(const std::string& schema) override {
    return Listing([&] { return inner_->AllColumns(schema); });
  }
  rt::SqlResult<TableColumns> QueriedColumns(const rt::CatalogQuery& query) override {
    return Listing([&] { return inner_->QueriedColumns(query); });
  }
  // A catalog read of every table, by the driver's listing or a query: counted and timed.
  template <class Read>
  rt::SqlResult<TableColumns> Listing(Read read) {
    ++g_recorder.calls.listings;
    std::optional<rt::SqlResult<TableColumns>> listed;
    g_recorder.calls.listingMs += Timed([&] { listed.emplace(read()); });
    if (*listed)
      for (const auto& [table, columns] : **listed) {
        g_recorder.calls.listedColumns += static_cast<long>(columns.size());
        ++g_recorder.calls.listedTables;
      }
    return std::move(*listed);
  }
  rt::SqlResult<std::vector<rt::TypeInfoRow>> TypeInfo() override {
    ++g_recorder.calls.typeLists;
    return inner_->TypeInfo();
  }
  rt::ServerInfo Info() override { return inner_->Info(); }
  bool Broken() override { return inner_->Broken(); }
  rt::SqlStatus BeginTransaction() override {
    if (g_recorder.capture) {
      (*g_recorder.capture)[database_].push_back({true, {}});
      g_recorder.inTransaction[database_] = true;
    }
    return inner_->BeginTransaction();
  }
  rt::SqlStatus EndTransaction(bool commit) override {
    ++g_recorder.calls.commits;
    if (g_recorder.capture) {
      g_recorder.inTransaction[database_] = false;
      auto& groups = (*g_recorder.capture)[database_];
      if (!commit && !groups.empty()) groups.pop_back();
    }
    return inner_->EndTransaction(commit);
  }

 private:
  std::unique_ptr<rt::SqlSession> inner_;
  std::string database_;
};

// The owner text of the parts, with the port as its fifth part when there is one.
std::string OwnerWithPort(const std::string& server, const std::string& database, const std::string& login,
                          const std::string& password, const std::string& port) {
  std::string owner = rt::OwnerPart(server) + "," + rt::OwnerPart(database) + "," + rt::OwnerPart(login) + "," +
                      rt::OwnerPart(password);
  return port.empty() ? owner : owner + ",Port=" + port;
}

// The ODBC connection for an owner, with the port added as the owner's fifth
// part when the backend has one (the connection window has no port entry).
rt::SqlSessionFactory RecordingFactory(const Backend& b) {
  return [port = b.port](const std::string& owner) -> rt::SqlResult<std::unique_ptr<rt::SqlSession>> {
    rt::OwnerParts p = rt::ParseOwner(owner);
    std::string full = owner;
    if (!port.empty()) full = OwnerWithPort(p.server, p.database, p.login, p.password, port);
    std::optional<rt::SqlResult<std::unique_ptr<rt::SqlSession>>> inner;
    g_recorder.calls.connectMs += Timed([&] { inner.emplace(rt::OdbcConnect(full)); });
    if (!*inner) return std::move(*inner);
    ++g_recorder.calls.connects;
    return std::make_unique<RecordingSession>(std::move(**inner), p.database);
  };
}

// The progress window as the program shows it, a window of the Qt layer, so
// that its painting is counted: what is set on it noted in a record as the
// recording layer notes it, and closed once it shows the end, as the user
// closes it.
class PaintedProgress : public rt::ui::Window {
 public:
  PaintedProgress(std::unique_ptr<rt::ui::Window> inner, std::shared_ptr<testsupport::FakeWindowRecord> record)
      : inner_(std::move(inner)), record_(std::move(record)) {}
  void Open() override { inner_->Open(); }
  bool IsOpen() const override { return inner_->IsOpen(); }
  void Close() override {
    inner_->Close();
    record_->destroyed = true;
  }
  void RunAcceptLoop(const std::function<void(const rt::ui::Event&)>& body) override {
    bool closing = false;
    inner_->RunAcceptLoop([&](const rt::ui::Event& ev) {
      body(ev);
      if (closing || record_->properties[{app::kProgressText, rt::ui::PROP_Text}] != "Proceso terminado.") return;
      closing = true;
      inner_->RequestClose();
    });
  }
  void PostEvent(const rt::ui::Event& ev) override { inner_->PostEvent(ev); }
  std::string GetProperty(int control, int prop) override { return inner_->GetProperty(control, prop); }
  void SetProperty(int control, int prop, const std::string& value) override {
    record_->properties[{control, prop}] = value;
    inner_->SetProperty(control, prop, value);
  }
  void RedrawControls(int first, int last) override {
    record_->redraws.emplace_back(first, last);
    inner_->RedrawControls(first, last);
  }
  void RefreshNow() override {
    ++record_->refreshes;
    inner_->RefreshNow();
  }
  void SelectControl(int control) override { inner_->SelectControl(control); }
  void RequestClose() override { inner_->RequestClose(); }
  std::string Title() const override { return inner_->Title(); }
  bool Resizable() const override { return inner_->Resizable(); }
  rt::ui::Geometry GetGeometry() const override { return inner_->GetGeometry(); }
  void SetGeometry(const rt::ui::Geometry& g, bool withSize) override { inner_->SetGeometry(g, withSize); }
  rt::ui::WindowState State() const override { return inner_->State(); }
  void SetState(rt::ui::WindowState s) override { inner_->SetState(s); }

 private:
  std::unique_ptr<rt::ui::Window> inner_;
  std::shared_ptr<testsupport::FakeWindowRecord> record_;
};

// The recording layer, but for the progress window, which the Qt layer (on
// its offscreen platform) builds and paints.
class PaintingLayer : public testsupport::FakeWindowLayer {
 public:
  std::unique_ptr<rt::ui::Window> BuildWindow(std::string_view moduleKey, std::string_view label,
                                              std::vector<rt::ui::BoundVar> vars, bool frame) override {
    rt::qt::QtWindowLayer* qt = rt::qt::InstalledQtLayer();
    if (!qt || label != app::kProgressLabel) return FakeWindowLayer::BuildWindow(moduleKey, label, vars, frame);
    auto record = std::make_shared<testsupport::FakeWindowRecord>();
    record->moduleKey = moduleKey;
    record->label = label;
    windows.push_back(record);
    return std::make_unique<PaintedProgress>(qt->BuildWindow(moduleKey, label, std::move(vars), frame), record);
  }
  void KeepPainted() override {
    FakeWindowLayer::KeepPainted();
    if (rt::qt::QtWindowLayer* qt = rt::qt::InstalledQtLayer()) qt->KeepPainted();
  }
};

// One press of the schema button with the entries typed in and "&Aceptar";
// false when the run did not end with "Proceso terminado." and no message.
bool RunCreation(const Backend& b) {
  PaintingLayer ui;
  testsupport::TypeConnectionEntries(ui, {b.server, b.dbServer, b.dbData, b.login, b.password});
  try {
    app::CreateSchema();
  } catch (const rt::ProgramHalted&) {
  }
  for (const auto& box : ui.boxes) std::cerr << "  message: " << box.caption << ": " << box.text << "\n";
  auto progress = ui.Latest(app::kProgressLabel);
  return ui.boxes.empty() && progress &&
         progress->properties[{app::kProgressBar, rt::ui::PROP_Progress}] ==
             std::to_string(dict::CreationList().size()) &&
         progress->properties[{app::kProgressText, rt::ui::PROP_Text}] == "Proceso terminado.";
}

// The dictionary and the program's services of one program start, as the
// program's thread sets them up, and their release (connections included).
class ProgramScope {
 public:
  explicit ProgramScope(const Backend& b) : driver_(std::make_shared<rt::SqlDriver>(RecordingFactory(b))) {
    state_.emplace(testsupport::ProgramState::Options{
        .sqlDriver = b.odbcDriver, .drivers = true, .sql = driver_, .dictionary = true});
  }
  ~ProgramScope() { End(); }
  // Releases the program's services, then closes the connections; the time
  // of each, added to calls when given. Once.
  void End(Calls* calls = nullptr) {
    if (!state_) return;
    const double released = Timed([&] { state_.reset(); });
    const double closed = Timed([&] { driver_->DropThreadConnectionsForTesting(); });
    if (!calls) return;
    calls->releaseMs += released;
    calls->closeMs += closed;
  }

 private:
  std::shared_ptr<rt::SqlDriver> driver_;
  std::optional<testsupport::ProgramState> state_;
};

// One program start, pressed as many times as asked.
class ProgramStart {
 public:
  explicit ProgramStart(const Backend& b) : b_(b), scope_(b) {}
  // The program's end, its parts timed into calls.
  void End(Calls& calls) { scope_.End(&calls); }
  // One press; its time, and its calls in calls. Ends the benchmark when the
  // run does not end well.
  double Press(Calls& calls, Ddl* capture = nullptr) {
    g_recorder.calls = {};
    g_recorder.capture = capture;
    g_recorder.inTransaction.clear();
    bool ok = false;
    const double ms = Timed([&] { ok = RunCreation(b_); });
    g_recorder.capture = nullptr;
    calls = g_recorder.calls;
    if (!ok) {
      std::cerr << b_.name << ": the creation did not end well\n";
      Fail(1);
    }
    return ms;
  }

 private:
  const Backend& b_;
  ProgramScope scope_;
};


// One press in a program start of its own, which ends (its connections
// closed) before this returns; calls has the parts of its start and end.
void ProgramRun(const Backend& b, Calls& calls) {
  std::optional<ProgramStart> start;
  const double started = Timed([&] { start.emplace(b); });
  start->Press(calls);
  calls.startMs = started;
  start->End(calls);
}

// ---------------------------------------------------------------- anchor side

// One connection of the database's own client library.
class Client {
 public:
  virtual ~Client() = default;
  virtual bool Exec(const std::string& sql) = 0;
  // Lists the columns of every table of the schema; the rows read.
  virtual long ListColumns() = 0;
  // The first column of every row of a query, as text; nothing when refused.
  virtual std::optional<std::vector<std::string>> Lines(const char* sql) = 0;
};

// The columns of every table of the schema, in one query: what the program's
// catalog read needs (the PostgreSQL ODBC driver's listing reads the indexes'
// columns too). No ORDER BY: the program finds a column by its name (its
// place is only where it looks first), so an order adds nothing.
const char* const kPgListing =
    "SELECT c.relname, a.attname FROM pg_catalog.pg_class c "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid "
    "WHERE n.nspname = current_schema() AND c.relkind = 'r' AND a.attnum > 0 AND NOT a.attisdropped";
const char* const kSqliteListing =
    "SELECT m.name, p.name FROM sqlite_master m, pragma_table_info(m.name) p WHERE m.type = 'table'";

class PgClient : public Client {
 public:
  PgClient(const Backend& b, const std::string& database) {
    // Unencrypted, as the program's ODBC connection is, with no request for
    // encryption first (libpq's default asks, and is answered no: a round trip).
    const char* keys[] = {"host", "port", "dbname", "user", "password", "sslmode", "gssencmode", nullptr};
    const char* values[] = {b.server.c_str(), b.port.c_str(), database.c_str(), b.login.c_str(),
                            b.password.c_str(), "disable", "disable", nullptr};
    conn_ = PQconnectdbParams(keys, values, 0);
    if (PQstatus(conn_) != CONNECTION_OK) {
      std::cerr << "libpq: " << PQerrorMessage(conn_);
      Fail(2);
    }
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  }
  ~PgClient() override { PQfinish(conn_); }
  bool Exec(const std::string& sql) override {
    PGresult* r = PQexec(conn_, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok) std::cerr << "libpq: " << sql.substr(0, 60) << ": " << PQerrorMessage(conn_);
    PQclear(r);
    return ok;
  }
  long ListColumns() override {
    PGresult* r = PQexec(conn_, kPgListing);
    const long rows = PQresultStatus(r) == PGRES_TUPLES_OK ? PQntuples(r) : -1;
    PQclear(r);
    return rows;
  }
  std::optional<std::vector<std::string>> Lines(const char* sql) override {
    PGresult* r = PQexec(conn_, sql);
    std::optional<std::vector<std::string>> out;
    if (PQresultStatus(r) == PGRES_TUPLES_OK) {
      out.emplace();
      for (int i = 0; i < PQntuples(r); ++i) out->push_back(PQgetvalue(r, i, 0));
    } else {
      std::cerr << "libpq: " << PQerrorMessage(conn_);
    }
    PQclear(r);
    return out;
  }

 private:
  PGconn* conn_ = nullptr;
};

class SqliteClient : public Client {
 public:
  SqliteClient(const std::string& file, const std::string& settings) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK || (!settings.empty() && !Exec(settings))) {
      std::cerr << "sqlite3: cannot open " << file << "\n";
      Fail(2);
    }
  }
  ~SqliteClient() override { sqlite3_close(db_); }
  bool Exec(const std::string& sql) override {
    char* msg = nullptr;
    const bool ok = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK;
    if (!ok) std::cerr << "sqlite3: " << sql.substr(0, 60) << ": " << (msg ? msg : "") << "\n";
    sqlite3_free(msg);
    return ok;
  }
  long ListColumns() override {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, kSqliteListing, -1, &stmt, nullptr) != SQLITE_OK)
      return -1;
    long rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      if (sqlite3_column_text(stmt, 0) && sqlite3_column_text(stmt, 1)) ++rows;
    }
    sqlite3_finalize(stmt);
    return rows;
  }
  std::optional<std::vector<std::string>> Lines(const char* sql) override {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      std::cerr << "sqlite3: " << sqlite3_errmsg(db_) << "\n";
      return std::nullopt;
    }
    std::vector<std::string> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(stmt, 0);
      out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::unique_ptr<Client> Connect(const Backend& b, const std::string& database) {
  if (b.kind == Kind::SQLite) return std::make_unique<SqliteClient>(database, b.settings);
  return std::make_unique<PgClient>(b, database);
}

// The settings of the SQLite ODBC driver's connections that differ from a
// plain sqlite3_open's, as the PRAGMA statements that give them (with the
// installed driver: synchronous NORMAL where sqlite3 runs FULL; both keep
// the journal in DELETE mode). Read from one connection of each, each to a
// new file of its own, since a journal mode can stay with its file.
std::string SqliteDriverSettings(const Backend& b, const fs::path& dir) {
  static const char* const kSettings[] = {"synchronous", "journal_mode", "locking_mode", "page_size",
                                          "auto_vacuum", "cache_size",   "cache_spill",  "temp_store",
                                          "mmap_size",   "secure_delete", "foreign_keys"};
  const std::string odbcFile = (dir / "settings-odbc.db").string(), plainFile = (dir / "settings-plain.db").string();
  ::setenv("ORTAVIA_SQL_DRIVER", b.odbcDriver.c_str(), 1);
  rt::SqlResult<std::unique_ptr<rt::SqlSession>> connected =
      rt::OdbcConnect(rt::BuildOwner(b.server, odbcFile, b.login, b.password));
  sqlite3* plain = nullptr;
  if (!connected || sqlite3_open(plainFile.c_str(), &plain) != SQLITE_OK) {
    std::cerr << "SQLite settings: cannot connect: " << (connected ? "" : connected.error().message) << "\n";
    Fail(2);
  }
  std::unique_ptr<rt::SqlSession> odbc = std::move(*connected);
  std::string settings;
  for (const char* name : kSettings) {
    const std::string pragma = std::string("PRAGMA ") + name;
    std::string driver, own;
    if (auto cursor = odbc->Query(pragma, {}, {rt::SqlValue::Kind::Text})) {
      std::vector<rt::SqlValue> row;
      if (const auto fetched = (*cursor)->Fetch(row); fetched && *fetched == rt::Fetched::Row) driver = row[0].bytes;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(plain, pragma.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
      own = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    if (driver != own) settings += pragma + " = " + driver + ";";
  }
  sqlite3_close(plain);
  odbc.reset();
  fs::remove(odbcFile);
  fs::remove(plainFile);
  return settings;
}

void ResetDatabases(const Backend& b) {
  if (b.kind == Kind::SQLite) {
    fs::remove(b.dbData);
    fs::remove(b.dbServer);
    return;
  }
  for (const std::string& db : {b.dbData, b.dbServer}) {
    auto c = Connect(b, db);
    if (!c->Exec("DROP SCHEMA public CASCADE") || !c->Exec("CREATE SCHEMA public")) Fail(2);
  }
}

// The two anchors of the creation: one call a statement, or one call a
// transaction.
enum class Calling { PerStatement, Joined };

// A transaction of one statement is that statement alone.
bool IsTransaction(const Group& g) { return g.transaction && g.statements.size() > 1; }

// The group in one call: "BEGIN; <each statement>; COMMIT".
std::string JoinedText(const Group& g) {
  std::string sql = IsTransaction(g) ? "BEGIN" : "";
  for (const std::string& statement : g.statements) sql += (sql.empty() ? "" : "; ") + statement;
  if (IsTransaction(g)) sql += "; COMMIT";
  return sql;
}

// The DDL over one connection per database, in the program's transactions.
// PerStatement: one call a statement, BEGIN riding with the first statement
// of a transaction and COMMIT with its last; a refused statement rolls its
// transaction back and ends it. Joined: "BEGIN; <each statement>; COMMIT" in
// one call (both servers take several statements in one call); a refused
// call is rolled back. Either way a transaction of one statement, and a
// statement that committed by itself, is that statement alone. refused counts
// the calls refused.
double AnchorCreation(const Backend& b, const Ddl& ddl, Calling calling, int& refused) {
  return Timed([&] {
    for (const auto& [db, groups] : ddl) {
      auto c = Connect(b, db);
      for (const Group& g : groups) {
        const size_t n = g.statements.size();
        const bool transaction = IsTransaction(g);
        if (calling == Calling::Joined) {
          if (c->Exec(JoinedText(g))) continue;
          ++refused;
          if (transaction) c->Exec("ROLLBACK");
          continue;
        }
        for (size_t i = 0; i < n; ++i) {
          std::string sql = g.statements[i];
          if (transaction && i == 0) sql = "BEGIN; " + sql;
          if (transaction && i + 1 == n) sql += "; COMMIT";
          if (c->Exec(sql)) continue;
          ++refused;
          if (transaction) {
            c->Exec("ROLLBACK");
            break;
          }
        }
      }
    }
  });
}

// What a run left, per database, read from the catalog: each table, each
// column with its type, nullability and default, and each index with its
// table and columns; each list sorted.
struct Schema {
  std::vector<std::string> tables, columns, indexes;
  bool operator==(const Schema&) const = default;
};
using Schemas = std::map<std::string, Schema>;

const char* const kPgTables =
    "SELECT c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
    " WHERE n.nspname = current_schema() AND c.relkind = 'r'";
const char* const kPgColumns =
    "SELECT c.relname || '.' || a.attname || ' ' || format_type(a.atttypid, a.atttypmod) ||"
    " CASE WHEN a.attnotnull THEN ' NOT NULL' ELSE '' END ||"
    " COALESCE(' DEFAULT ' || pg_get_expr(d.adbin, d.adrelid), '')"
    " FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
    " JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid"
    " LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum"
    " WHERE n.nspname = current_schema() AND c.relkind = 'r' AND a.attnum > 0 AND NOT a.attisdropped";
const char* const kPgIndexes = "SELECT indexdef FROM pg_catalog.pg_indexes WHERE schemaname = current_schema()";
const char* const kSqliteTables = "SELECT name FROM sqlite_master WHERE type = 'table'";
const char* const kSqliteColumns =
    "SELECT m.name || '.' || p.name || ' ' || p.type || CASE WHEN p.\"notnull\" THEN ' NOT NULL' ELSE '' END ||"
    " COALESCE(' DEFAULT ' || p.dflt_value, '') || CASE WHEN p.pk THEN ' KEY ' || p.pk ELSE '' END"
    " FROM sqlite_master m, pragma_table_info(m.name) p WHERE m.type = 'table'";
const char* const kSqliteIndexes =
    "SELECT m.tbl_name || ' ' || m.name || ' ' || (SELECT group_concat(i.name || ' ' || i.desc, ', ')"
    " FROM pragma_index_xinfo(m.name) i WHERE i.key) || ' ' || (SELECT CASE WHEN l.\"unique\" THEN 'UNIQUE' ELSE ''"
    " END FROM pragma_index_list(m.tbl_name) l WHERE l.name = m.name) FROM sqlite_master m WHERE m.type = 'index'";

Schemas ReadSchemas(const Backend& b) {
  Schemas out;
  const bool pg = b.kind == Kind::PostgreSQL;
  for (const std::string& db : {b.dbData, b.dbServer}) {
    auto c = Connect(b, db);
    Schema& s = out[db];
    const std::pair<std::vector<std::string>*, const char*> parts[] = {
        {&s.tables, pg ? kPgTables : kSqliteTables},
        {&s.columns, pg ? kPgColumns : kSqliteColumns},
        {&s.indexes, pg ? kPgIndexes : kSqliteIndexes},
    };
    for (const auto& [lines, sql] : parts) {
      std::optional<std::vector<std::string>> read = c->Lines(sql);
      if (!read) {
        std::cerr << b.name << ": the schema could not be read\n";
        Fail(1);
      }
      *lines = std::move(*read);
      std::sort(lines->begin(), lines->end());
    }
  }
  return out;
}

size_t Count(const Schemas& s, std::vector<std::string> Schema::*part) {
  size_t n = 0;
  for (const auto& [db, schema] : s) n += (schema.*part).size();
  return n;
}

// The first line of a list that the other lacks, or "".
std::string FirstMissing(const std::vector<std::string>& from, const std::vector<std::string>& in) {
  for (const std::string& line : from)
    if (!std::binary_search(in.begin(), in.end(), line)) return line;
  return "";
}

// Ends the bench when the schema a run left is not the one expected: the
// first run's, which must hold every table the creation makes.
void CheckSchema(const Backend& direct, const std::string& run, Schemas& expected) {
  const Schemas got = ReadSchemas(direct);
  if (expected.empty()) {
    const size_t tables = testsupport::TablesCreatedFor(dict::DataOwner) +
                          testsupport::TablesCreatedFor(dict::ServerOwner);
    if (Count(got, &Schema::tables) != tables) {
      std::cerr << direct.name << ": " << run << " left " << Count(got, &Schema::tables)
                << " tables where the creation "
                << "makes " << tables << "\n";
      Fail(1);
    }
    expected = got;
    return;
  }
  if (got == expected) return;
  std::cerr << direct.name << ": " << run << " left another schema than the program's first run:\n";
  for (const auto& [db, want] : expected) {
    const Schema& have = got.count(db) ? got.at(db) : Schema{};
    const std::pair<const char*, std::vector<std::string> Schema::*> parts[] = {
        {"tables", &Schema::tables}, {"columns", &Schema::columns}, {"indexes", &Schema::indexes}};
    for (const auto& [name, part] : parts) {
      if (want.*part == have.*part) continue;
      std::cerr << "  " << db << ": " << (have.*part).size() << " " << name << " where the program's run left "
                << (want.*part).size();
      if (const std::string m = FirstMissing(want.*part, have.*part); !m.empty()) std::cerr << "; missing: " << m;
      if (const std::string m = FirstMissing(have.*part, want.*part); !m.empty()) std::cerr << "; more: " << m;
      std::cerr << "\n";
    }
  }
  Fail(1);
}

// One listing of the columns of every table, one connection per database;
// connectMs and closeMs are the parts of the time spent connecting and
// closing the connections.
double AnchorPass(const Backend& b, long& rows, double& connectMs, double& closeMs) {
  double connecting = 0, closing = 0;
  const double ms = Timed([&] {
    rows = 0;
    for (const std::string& db : {b.dbData, b.dbServer}) {
      std::unique_ptr<Client> c;
      connecting += Timed([&] { c = Connect(b, db); });
      rows += c->ListColumns();
      closing += Timed([&] { c.reset(); });
    }
  });
  connectMs = connecting;
  closeMs = closing;
  return ms;
}

// The same listing over connections already open, as a second press finds them.
void ListOverOpen(std::vector<std::unique_ptr<Client>>& open) {
  for (auto& c : open)
    if (c->ListColumns() < 0) Fail(1);
}

// The ODBC environment of a floor, asking for ODBC 3 behaviour.
class FloorEnvironment {
 public:
  FloorEnvironment() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  }
  ~FloorEnvironment() { SQLFreeHandle(SQL_HANDLE_ENV, env_); }
  FloorEnvironment(const FloorEnvironment&) = delete;
  FloorEnvironment& operator=(const FloorEnvironment&) = delete;
  SQLHENV handle() const { return env_; }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
};

// A floor's connection to one database through the program's ODBC driver,
// made with the program's own connection string, and its one statement
// handle. A refused connection ends the bench.
class FloorConnection {
 public:
  FloorConnection(const FloorEnvironment& env, const Backend& b, const std::string& db) {
    std::string cs = rt::BuildConnectionString(b.odbcDriver, OwnerWithPort(b.server, db, b.login, b.password, b.port));
    SQLAllocHandle(SQL_HANDLE_DBC, env.handle(), &dbc_);
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT))) {
      std::cerr << b.name << ": a floor's connection was refused\n";
      Fail(1);
    }
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
  }
  ~FloorConnection() {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  }
  FloorConnection(const FloorConnection&) = delete;
  FloorConnection& operator=(const FloorConnection&) = delete;

  // One call; what it answers is left unread.
  bool Exec(std::string sql) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return SQL_SUCCEEDED(
        SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(sql.data()), static_cast<SQLINTEGER>(sql.size())));
  }
  SQLHSTMT statement() const { return stmt_; }

 private:
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

// The check's floor in a new program start, through the program's ODBC
// driver: per database, a connection made with the program's own connection
// string, its catalog query and each row fetched, and nothing else. What the
// driver sends beyond that (psqlODBC's two set-up queries on each new
// connection) is its own, and counted through the proxy, not assumed. Its rows.
long FloorPass(const Backend& b) {
  const rt::CatalogQuery& query = rt::DialectOf(b.kind == Kind::PostgreSQL ? "PostgreSQL" : "SQLite").catalogQuery;
  long rows = 0;
  const FloorEnvironment env;
  for (const std::string& db : {b.dbData, b.dbServer}) {
    FloorConnection c(env, b, db);
    if (!c.Exec(std::string(query.sql))) {
      std::cerr << b.name << ": the floor's catalog query was refused\n";
      Fail(1);
    }
    std::vector<char> table(1024), columns(1 << 16);
    SQLLEN tableLength = 0, columnsLength = 0;
    while (SQL_SUCCEEDED(SQLFetch(c.statement()))) {
      SQLGetData(c.statement(), 1, SQL_C_CHAR, table.data(), static_cast<SQLLEN>(table.size()), &tableLength);
      SQLGetData(c.statement(), 2, SQL_C_CHAR, columns.data(), static_cast<SQLLEN>(columns.size()), &columnsLength);
      ++rows;
    }
  }
  return rows;
}

// The creation's floor, through the program's ODBC driver: per database a
// connection made with the program's own connection string (in autocommit, as
// the driver opens it), and the anchor's calls of one call a transaction, each
// on the connection's one statement handle. refused counts the calls refused.
void FloorCreation(const Backend& b, const Ddl& ddl, int& refused) {
  const FloorEnvironment env;
  for (const auto& [db, groups] : ddl) {
    FloorConnection c(env, b, db);
    for (const Group& g : groups) {
      if (c.Exec(JoinedText(g))) continue;
      ++refused;
      if (IsTransaction(g)) c.Exec("ROLLBACK");
    }
  }
}

// ---------------------------------------------------------------- the runs

// One figure over the repetitions.
class Series {
 public:
  void Add(double x) { v_.push_back(x); }
  double Min() const { return v_.empty() ? 0 : *std::min_element(v_.begin(), v_.end()); }
  double Max() const { return v_.empty() ? 0 : *std::max_element(v_.begin(), v_.end()); }
  double Median() const {
    if (v_.empty()) return 0;
    std::vector<double> s = v_;
    std::sort(s.begin(), s.end());
    const size_t n = s.size();
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  }
  // Each repetition's figure divided by the other's of the same repetition.
  Series Over(const Series& d) const {
    Series r;
    for (size_t i = 0; i < v_.size() && i < d.v_.size(); ++i) r.Add(d.v_[i] > 0 ? v_[i] / d.v_[i] : 0);
    return r;
  }
  Series Minus(const Series& d) const {
    Series r;
    for (size_t i = 0; i < v_.size() && i < d.v_.size(); ++i) r.Add(v_[i] - d.v_[i]);
    return r;
  }

 private:
  std::vector<double> v_;
};

// "min median max", each in width characters.
std::string Cell(const Series& s, int precision, int width = 8) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%*.*f %*.*f %*.*f", width, precision, s.Min(), width, precision, s.Median(), width,
                precision, s.Max());
  return buf;
}

// The figures of one backend, direct or through the delaying proxy: time,
// and round trips through the proxy. Each measure of the program beside its
// anchor: the creation on empty databases beside one call a transaction (and
// one call a statement), the pass over the existing schema in a new program
// start, and a second press in the same program start beside one catalog
// query per database over connections already open.
struct Measures {
  Series progCreate, progPass, progSecond, anchorJoined, anchorStatements, anchorPass, anchorSecond, floorPass,
      floorCreate;
  Series passConnect, passListing, passStart, passClose, passRelease, anchorConnect, anchorClose;  // parts of the pass
  Series tripsProgCreate, tripsProgPass, tripsProgSecond, tripsJoined, tripsStatements, tripsAnchorPass,
      tripsAnchorSecond, tripsFloorPass, tripsFloorCreate;
  Calls createCalls, passCalls, secondCalls;  // the program's, in the first repetition
  Ddl ddl;                                    // the program's, in the first repetition
  Schemas schema;                             // what every run left
  long listed = 0;
  long floorRows = 0;  // the floor's catalog rows, in the first repetition
};

// The time of f in ms, and the proxy's round trips in trips when there is one.
// The proxy reads what a client sent a moment later: the count starts again
// once what was sent before f has been read (such as an earlier program
// start's connections closing: not f's), and is taken once what f sent has
// been read, to its last message (its own connections closing).
void Step(DelayProxy* proxy, Series& ms, Series& trips, const std::function<void()>& f) {
  const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
  if (proxy) {
    settle();
    proxy->ResetCount();
  }
  ms.Add(Timed(f));
  if (proxy) {
    settle();
    trips.Add(static_cast<double>(proxy->RoundTrips()));
  }
}

// Ends the bench when an anchor's call was refused: its figures would be of
// less work than the program's.
void CheckNoneRefused(const Backend& b, const std::string& anchor, int refused) {
  if (refused == 0) return;
  std::cerr << b.name << ": " << refused << " calls of " << anchor << " were refused\n";
  Fail(1);
}

// Each check of existing tables, the program's and its anchors', is made this
// many times a repetition, the program's beside its anchors' each time: a check
// takes milliseconds, and on a shared machine one run of each moves by tens of
// percent. Through the delaying proxy, where the waits make the time and a run
// moves by a few percent, once.
constexpr int kCheckRounds = 5;

// reps repetitions of: the program's creation, then the anchors' creations,
// on databases emptied before each, the schema each leaves checked; then
// kCheckRounds times (once through the proxy) the pass over the existing
// schema in a new program start and a second press in another start, each
// beside its anchors. b is what the runs connect to, direct what the
// databases are emptied and read through.
Measures Measure(const Backend& b, const Backend& direct, int reps, DelayProxy* proxy) {
  Measures m;
  for (int rep = 0; rep < reps; ++rep) {
    Calls calls;
    ResetDatabases(direct);
    {
      ProgramStart start(b);
      Step(proxy, m.progCreate, m.tripsProgCreate, [&] { start.Press(calls, rep == 0 ? &m.ddl : nullptr); });
      if (rep == 0) m.createCalls = calls;
      CheckSchema(direct, "the program's creation", m.schema);
    }
    for (const auto& [calling, ms, trips, name] :
         {std::tuple{Calling::PerStatement, &m.anchorStatements, &m.tripsStatements,
                     "the anchor of one call a statement"},
          std::tuple{Calling::Joined, &m.anchorJoined, &m.tripsJoined, "the anchor of one call a transaction"}}) {
      ResetDatabases(direct);
      int refused = 0;
      Step(proxy, *ms, *trips, [&] { AnchorCreation(b, m.ddl, calling, refused); });
      CheckNoneRefused(b, name, refused);
      CheckSchema(direct, name, m.schema);
    }
    {
      ResetDatabases(direct);
      int refused = 0;
      Step(proxy, m.floorCreate, m.tripsFloorCreate, [&] { FloorCreation(b, m.ddl, refused); });
      CheckNoneRefused(b, "the creation's floor", refused);
      CheckSchema(direct, "the creation's floor", m.schema);
    }
    for (int round = 0; round < (proxy ? 1 : kCheckRounds); ++round) {
      const bool first = rep == 0 && round == 0;
      // The pass's start ends within its time, as the anchor's and the
      // floor's connections close within theirs.
      Step(proxy, m.progPass, m.tripsProgPass, [&] { ProgramRun(b, calls); });
      if (first) m.passCalls = calls;
      m.passConnect.Add(calls.connectMs);
      m.passListing.Add(calls.listingMs);
      m.passStart.Add(calls.startMs);
      m.passClose.Add(calls.closeMs);
      m.passRelease.Add(calls.releaseMs);
      {
        ProgramStart start(b);
        start.Press(calls);  // a first press, not measured: the second finds its connections open
        Step(proxy, m.progSecond, m.tripsProgSecond, [&] { start.Press(calls); });
        if (first) m.secondCalls = calls;
      }
      CheckSchema(direct, "the program's check of existing tables", m.schema);
      double connecting = 0;
      double closing = 0;
      Step(proxy, m.anchorPass, m.tripsAnchorPass, [&] { AnchorPass(b, m.listed, connecting, closing); });
      m.anchorConnect.Add(connecting);
      m.anchorClose.Add(closing);
      long floorRows = 0;
      Step(proxy, m.floorPass, m.tripsFloorPass, [&] { floorRows = FloorPass(b); });
      if (first) m.floorRows = floorRows;
      if (floorRows != m.passCalls.listedTables) {
        std::cerr << b.name << ": the floor read " << floorRows << " tables, the program "
                  << m.passCalls.listedTables << "\n";
        Fail(1);
      }
      std::vector<std::unique_ptr<Client>> open;
      for (const std::string& db : {b.dbData, b.dbServer}) open.push_back(Connect(b, db));
      Step(proxy, m.anchorSecond, m.tripsAnchorSecond, [&] { ListOverOpen(open); });
    }
  }
  return m;
}

std::string Per(double n, double d, int precision = 1) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", precision, d > 0 ? n / d : 0.0);
  return buf;
}

std::string CallText(const Calls& c, double tables) {
  const double connections = std::max(1, c.connects);
  return std::to_string(c.Total()) + " (" + Per(c.Total(), tables, 2) + "/table, " +
         Per(c.Total(), connections) + "/connection; catalog " + std::to_string(c.listings) + " listings, " +
         std::to_string(c.lookups) + " look-ups)";
}

void PrintAnchorWork(const std::string& name, const Measures& m) {
  size_t statements = 0, groups = 0;
  for (const auto& [db, gs] : m.ddl) {
    groups += gs.size();
    for (const Group& g : gs) statements += g.statements.size();
  }
  std::cout << name << ": anchor DDL " << statements << " statements in " << groups
            << " commits, none refused; every run left the same schema, " << Count(m.schema, &Schema::tables)
            << " tables, " << Count(m.schema, &Schema::columns) << " columns, " << Count(m.schema, &Schema::indexes)
            << " indexes; the pass's listing " << m.listed << " table columns, the program's catalog read "
            << m.passCalls.listedColumns << " rows\n";
}

// "1.20x met" or "1.20x missed" for a ratio's median against its target;
// "-" where there is no target.
std::string Target(const Series& ratio, double target) {
  if (target <= 0) return "    -";
  char buf[48];
  std::snprintf(buf, sizeof buf, "<= %.1fx %s", target, ratio.Median() <= target ? "met" : "MISSED");
  return buf;
}

// One line: the program, its anchor, their ratio per repetition and the target.
struct Line {
  const char* what;
  const Series &program, &anchor;
  double target;  // 0: none
};

void PrintLines(const std::string& backend, const std::vector<Line>& lines, int precision, int width) {
  for (const Line& l : lines) {
    const Series ratio = l.program.Over(l.anchor);
    std::printf("%-11s %-46s %s   %s   %s   %s\n", backend.c_str(), l.what, Cell(l.program, precision, width).c_str(),
                Cell(l.anchor, precision, width).c_str(), Cell(ratio, 2, 6).c_str(), Target(ratio, l.target).c_str());
  }
}

void PrintHeading(const char* unit, int width) {
  std::printf("%-11s %-46s %-*s   %-*s   %-20s   %s\n", "backend", "measure", 3 * width + 2, unit, 3 * width + 2,
              "anchor", "ratio", "target (median)");
}

// The targets: the creation within 1.2x of one call a transaction on
// PostgreSQL (SQLite is bound by its commits, where joining gains nothing:
// no target), the check of existing tables within 1.5x of one catalog query
// per database; through the proxy 1.2x for each, in time and round trips.
constexpr double kCreationTarget = 1.2, kCheckTarget = 1.5, kProxiedTarget = 1.2;

// Program, anchors and their ratios per repetition, min median max each.
void PrintDirect(const std::vector<std::pair<std::string, Measures>>& results, int reps) {
  const double tables = static_cast<double>(dict::CreationList().size());
  std::printf(
      "\n%d repetitions, milliseconds, min median max; ratio: the program's time over the anchor's in the "
      "same repetition (a check of existing tables: %d runs a repetition, each beside its anchor's). The "
      "creation's anchor is one call a transaction; one call a statement (the anchor before) is printed "
      "beside it\n",
      reps, kCheckRounds);
  PrintHeading("program", 8);
  for (const auto& [name, m] : results) {
    const bool pg = name == "PostgreSQL";
    PrintLines(name,
               {{"creation, against one call a transaction", m.progCreate, m.anchorJoined, pg ? kCreationTarget : 0},
                {"  the same, against the driver's floor", m.progCreate, m.floorCreate, 0},
                {"creation, against one call a statement", m.progCreate, m.anchorStatements, 0},
                {"  one call a transaction / one a statement", m.anchorJoined, m.anchorStatements, 0},
                {"check of existing tables, a new program start", m.progPass, m.anchorPass, kCheckTarget},
                {"  the same, against the driver's floor", m.progPass, m.floorPass, 0},
                {"check of existing tables, a second press", m.progSecond, m.anchorSecond, kCheckTarget}},
               1, 8);
  }
  std::printf("\nthe program's calls to the server (first repetition)\n");
  for (const auto& [name, m] : results) {
    std::printf("%-11s %-30s %s\n", name.c_str(), "creation on empty databases",
                CallText(m.createCalls, tables).c_str());
    std::printf("%-11s %-30s %s\n", name.c_str(), "second press", CallText(m.secondCalls, tables).c_str());
    std::printf("%-11s %-30s %s\n", name.c_str(), "pass, a new program start", CallText(m.passCalls, tables).c_str());
  }

  std::printf(
      "\nwhere the pass's time goes (a new program start), milliseconds, min median max: the program's ODBC "
      "connections, its catalog listings (the driver's catalog call, its rows and their release), the closing "
      "of its connections, its start (the dictionary and its services set up) and release, and the rest of the "
      "press (its own work on each table and the progress window); the anchor's connections, their closing and "
      "its listing query\n");
  std::printf("%-11s %-30s %s\n", "backend", "part", "     min   median      max");
  for (const auto& [name, m] : results) {
    const std::pair<const char*, Series> parts[] = {
        {"program", m.progPass},
        {"  connecting", m.passConnect},
        {"  catalog listings", m.passListing},
        {"  closing the connections", m.passClose},
        {"  the program's start", m.passStart},
        {"  the program's release", m.passRelease},
        {"  the rest of the press", m.progPass.Minus(m.passConnect)
                                        .Minus(m.passListing)
                                        .Minus(m.passClose)
                                        .Minus(m.passStart)
                                        .Minus(m.passRelease)},
        {"anchor", m.anchorPass},
        {"  connecting", m.anchorConnect},
        {"  closing the connections", m.anchorClose},
        {"  listing", m.anchorPass.Minus(m.anchorConnect).Minus(m.anchorClose)},
    };
    for (const auto& [part, s] : parts) std::printf("%-11s %-30s %s\n", name.c_str(), part, Cell(s, 1).c_str());
  }
}

void PrintProxied(const std::string& name, const Measures& m, std::chrono::milliseconds delay, int reps) {
  const double tables = static_cast<double>(dict::CreationList().size());
  std::printf(
      "\n%s through a loopback proxy delaying each message %lld ms each way, %d repetitions, min median "
      "max; ratio: the program's over the anchor's in the same repetition\n",
      name.c_str(), static_cast<long long>(delay.count()), reps);
  PrintHeading("program, ms", 6);
  // Each line twice: in time, then in round trips.
  for (const bool trips : {false, true}) {
    auto pick = [trips](const Series& ms, const Series& count) -> const Series& { return trips ? count : ms; };
    PrintLines(name + (trips ? " trips" : " ms"),
               {{"creation, against one call a transaction", pick(m.progCreate, m.tripsProgCreate),
                 pick(m.anchorJoined, m.tripsJoined), kProxiedTarget},
                {"  the same, against the driver's floor", pick(m.progCreate, m.tripsProgCreate),
                 pick(m.floorCreate, m.tripsFloorCreate), 0},
                {"creation, against one call a statement", pick(m.progCreate, m.tripsProgCreate),
                 pick(m.anchorStatements, m.tripsStatements), 0},
                {"check of existing tables, a new program start", pick(m.progPass, m.tripsProgPass),
                 pick(m.anchorPass, m.tripsAnchorPass), kProxiedTarget},
                {"  the same, against the driver's floor", pick(m.progPass, m.tripsProgPass),
                 pick(m.floorPass, m.tripsFloorPass), 0},
                {"check of existing tables, a second press", pick(m.progSecond, m.tripsProgSecond),
                 pick(m.anchorSecond, m.tripsAnchorSecond), kProxiedTarget}},
               0, 6);
  }
  std::printf(
      "round trips per table in the creation (medians): program %s, one call a transaction %s, one call a "
      "statement %s\n",
      Per(m.tripsProgCreate.Median(), tables, 2).c_str(), Per(m.tripsJoined.Median(), tables, 2).c_str(),
      Per(m.tripsStatements.Median(), tables, 2).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // The progress window is painted on Qt's offscreen platform, unless another is asked for.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  rt::qt::InstallQtLayer(argc, argv);
  app::CreationModuleInit();  // the progress window's control kinds, as the program's start registers them
  const fs::path dir = fs::temp_directory_path() / ("ortavia-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  rt::RegisterSqlDriver();
  rt::RegisterSqliteFileDriver();  // as the program's main registers its drivers

  std::vector<Backend> backends;
  backends.push_back({Kind::SQLite, "SQLite", "SQLite3", "localhost", (dir / "data.db").string(),
                      (dir / "server.db").string(), "admin", "", "", ""});
  backends.back().settings = SqliteDriverSettings(backends.back(), dir);
  std::cout << "SQLite anchor connections run " << (backends.back().settings.empty() ? "as opened" : backends.back().settings)
            << " (the ODBC driver's settings where sqlite3's own differ)\n";
  const char* port = std::getenv("ORTAVIA_PG_PORT");
  const char* user = std::getenv("ORTAVIA_PG_USER");
  const char* password = std::getenv("ORTAVIA_PG_PASSWORD");
  if (port && *port && user && password) {
    backends.push_back({Kind::PostgreSQL, "PostgreSQL", "PostgreSQL Unicode", "127.0.0.1", "ortavia_data",
                        "ortavia_server", user, password, port, ""});
  } else {
    std::cout << "PostgreSQL skipped: ORTAVIA_PG_PORT, ORTAVIA_PG_USER, ORTAVIA_PG_PASSWORD not set\n";
  }

  std::vector<std::pair<std::string, Measures>> direct;
  for (const Backend& b : backends) {
    direct.emplace_back(b.name, Measure(b, b, reps, nullptr));
    PrintAnchorWork(b.name, direct.back().second);
  }
  fs::remove_all(dir);
  PrintDirect(direct, reps);

  // PostgreSQL once more through the delaying proxy, at most 3 repetitions.
  constexpr auto kDelay = std::chrono::milliseconds(15);
  const int proxyReps = std::min(reps, 3);
  for (const Backend& b : backends) {
    if (b.kind != Kind::PostgreSQL) continue;
    DelayProxy proxy(std::atoi(b.port.c_str()), kDelay);
    Backend through = b;
    through.port = std::to_string(proxy.port());
    const Measures m = Measure(through, b, proxyReps, &proxy);
    PrintProxied(b.name, m, kDelay, proxyReps);
  }
  rt::qt::RemoveQtLayer();
  return 0;
}
