// A connection through the driver manager: its handle, made and logged in
// within the login bound, and disconnected by its owner.
#pragma once

#include <memory>
#include <string>

#include "runtime/odbc/odbc_call.h"
#include "runtime/odbc/server_watch.h"
#include "runtime/sql/sql_result.h"

namespace rt::odbc {

// A connection handle, disconnected (once connected) and freed by its owner;
// it holds the environment it was made in, which goes after it.
class Connection {
 public:
  Connection(std::shared_ptr<const EnvHandle> env, DbcHandle dbc) : env_(std::move(env)), dbc_(std::move(dbc)) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { Disconnect(); }

  const DbcHandle& handle() const { return dbc_; }
  SQLHDBC get() const { return dbc_.get(); }
  void SetConnected() { connected_ = true; }

  // Disconnects. A driver that believes a transaction open which its server
  // has ended (SQLite's rollback of its own at a full disk) refuses to
  // (25000) and takes no rollback: its belief is ended by rolling back an
  // empty transaction begun for it, which changes nothing on the server.
  void Disconnect();

 private:
  std::shared_ptr<const EnvHandle> env_;
  DbcHandle dbc_;
  bool connected_ = false;
};

// A connection logged in, and the watch over the sockets it opened.
struct LoggedIn {
  std::shared_ptr<ServerWatch> watch;  // goes after the connection
  std::unique_ptr<Connection> conn;
  std::string sessionName;  // the name the server knows the session by; empty: none given
  std::string lockBound;    // sent before the first statement that may wait for a lock; empty: none
};

// Logs in for the owner text: driver choice, connection string, multiple
// active result sets asked for, no prompt. The error on failure has state "1",
// "Driver Not Installed" when no candidate driver is installed.
SqlResult<LoggedIn> LogIn(const std::string& owner);

}  // namespace rt::odbc
