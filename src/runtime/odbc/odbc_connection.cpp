#include "runtime/odbc/odbc_connection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>

#include "runtime/odbc/connection_string.h"
#include "runtime/odbc/odbc_driver_choice.h"
#include "runtime/sql/server_dialect.h"
#include "runtime/sql/sql_trace.h"

namespace rt::odbc {

namespace {

// What the file system says of a database file a driver could not open, in
// the program's code page: the file a folder or out of reach where it is
// there, else its folder missing or closed to new files. Empty where nothing
// stands in the way.
std::string FileInTheWay(const std::string& name) {
  // Named in full: the driver opens a relative name in the program's folder.
  std::error_code ec;
  const std::filesystem::path given(ToDriver(name));
  std::filesystem::path file = std::filesystem::absolute(given, ec);
  file = ec ? given : file.lexically_normal();
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  const auto said = [](const std::filesystem::path& at, int error) {
    return FromDriver(at.string() + ": " + std::strerror(error));
  };
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return said(file, EISDIR);
    return ::access(file.c_str(), R_OK | W_OK) == 0 ? std::string() : said(file, errno);
  }
  if (errno != ENOENT) return said(file, errno);
  if (::stat(folder.c_str(), &st) != 0) return said(folder, errno);
  if (!S_ISDIR(st.st_mode)) return said(folder, ENOTDIR);
  return ::access(folder.c_str(), W_OK | X_OK) == 0 ? std::string() : said(folder, errno);
}

// A name no other session of the server holds: random, as other machines
// name theirs too.
std::string NewSessionName() {
  static std::mutex m;
  static std::mt19937_64 random{std::random_device{}()};
  std::lock_guard<std::mutex> lock(m);
  char name[32];
  std::snprintf(name, sizeof name, "ortavia-%016llx", static_cast<unsigned long long>(random()));
  return name;
}

}  // namespace

void Connection::Disconnect() {
  if (!connected_) return;
  connected_ = false;
  if (AnswerOf("SQLDisconnect", dbc_, SQLDisconnect(get()))) return;
  // Each step below is tried whatever the one before it answered: the last
  // disconnect is all that counts, and the handle is freed either way.
  static_cast<void>(
      AnswerOf("SQLSetConnectAttr", dbc_,
               SQLSetConnectAttr(get(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)));
  if (SqlResult<StmtHandle> stmt = odbc::Allocate<SQL_HANDLE_STMT>(SQL_HANDLE_DBC, get()))
    static_cast<void>(AnswerOf("SQLExecDirect", *stmt, SQLExecDirect(stmt->get(), Text("BEGIN TRANSACTION"), SQL_NTS)));
  static_cast<void>(AnswerOf("SQLEndTran", dbc_, SQLEndTran(SQL_HANDLE_DBC, get(), SQL_ROLLBACK)));
  static_cast<void>(AnswerOf("SQLDisconnect", dbc_, SQLDisconnect(get())));
}

SqlResult<LoggedIn> LogIn(const std::string& owner) {
  std::optional<std::string> driver = ChosenOdbcDriver();
  if (!driver) {
    SqlTrace("no ODBC driver installed for the connection");
    return Failed(SqlError{"1", 0, "Driver Not Installed", "OdbcConnect"});
  }
  const std::string sessionName = NamesSession(*driver, owner) ? NewSessionName() : std::string();
  std::string cs = ToDriver(BuildConnectionString(*driver, owner, sessionName));
  SqlTrace("connect " + ToDriver(TracedConnectionString(*driver, owner)));
  std::shared_ptr<const EnvHandle> env = odbc::Environment();
  if (!env) return Failed(SqlError{"HY001", 0, "Cannot allocate a connection", "SQLAllocHandle"});
  SqlResult<DbcHandle> dbc = odbc::Allocate<SQL_HANDLE_DBC>(SQL_HANDLE_ENV, env->get());
  if (!dbc) return Failed(dbc.error());
  auto conn = std::make_unique<Connection>(std::move(env), std::move(*dbc));
  // A driver that does not know the attribute simply refuses it.
  static_cast<void>(AnswerOf(
      "SQLSetConnectAttr", conn->handle(),
      SQLSetConnectAttr(conn->get(), kMarsConnectionAttribute, reinterpret_cast<SQLPOINTER>(1), SQL_IS_UINTEGER)));
  // A server that takes the connection and never answers must not hold the program.
  static_cast<void>(AnswerOf("SQLSetConnectAttr", conn->handle(),
                             SQLSetConnectAttr(conn->get(), SQL_ATTR_LOGIN_TIMEOUT,
                                               reinterpret_cast<SQLPOINTER>(SQLULEN{kLoginTimeoutSeconds}), 0)));
  SQLCHAR out[1024];
  SQLSMALLINT outLen = 0;
  // The whole login, the driver's own queries after it too, within the login
  // bound: the sockets the connect opens are told by a snapshot, so connects
  // follow one another.
  static std::mutex connecting;
  std::unique_lock<std::mutex> oneConnect(connecting);
  auto watch = std::make_shared<ServerWatch>();
  watch->Snapshot();
  const auto began = std::chrono::steady_clock::now();
  SQLRETURN rc = SQL_ERROR;
  {
    const ServerWatch::Armed waiting = watch->Arm(LoginBound());
    rc = SQLDriverConnect(conn->get(), nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, out, sizeof out,
                          &outLen, SQL_DRIVER_NOPROMPT);
  }
  const auto waited = std::chrono::steady_clock::now() - began;
  std::fill(cs.begin(), cs.end(), '\0');
  SqlStatus connected = odbc::Succeeded("SQLDriverConnect", conn->handle(), rc);
  if (connected) {
    conn->SetConnected();
    // A connect that ended just as the bound ran out has its sockets shut down.
    if (watch->RanOut()) connected = Failed(SqlError{"HYT00", 0, "", "SQLDriverConnect"});
  }
  if (!connected) {
    SqlError refused = watch->Told(connected.error());
    // Drivers time the bound out in whole seconds: a refusal that came within
    // the last of them is the bound running out.
    refused.unanswered = watch->RanOut() || waited >= std::chrono::seconds(kLoginTimeoutSeconds - 1);
    if (const std::string database = ConnectionDatabase(owner);
        !refused.unanswered && !database.empty() && InstalledDriverOf(*driver).fileDatabase)
      if (const std::string inTheWay = FileInTheWay(database); !inTheWay.empty())
        refused.message += " (" + inTheWay + ")";
    return Failed(std::move(refused));
  }
  watch->Adopt();
  return LoggedIn{std::move(watch), std::move(conn), sessionName, LockBoundStatement(*driver, owner)};
}

}  // namespace rt::odbc
