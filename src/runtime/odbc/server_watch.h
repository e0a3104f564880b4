// A bound on every wait of a connection on its server. A driver that waits on
// a server gone silent (it took the connection, or a statement, and answers
// nothing more) waits without end; no ODBC setting bounds that for every
// driver (a query timeout of psqlODBC is the server's own statement_timeout,
// which a silent network never delivers). So the watch shuts the connection's
// TCP sockets down when a wait outlasts its bound: the driver's blocked read
// returns an error at once, and the connection counts as lost.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/sql/sql_result.h"

namespace rt {

// How long one statement (one ODBC call that waits on the server: an
// execution, a fetch, a commit, a catalog listing) waits for its answer.
// The longest single call of a migration, measured with the migration bench
// at 300,000 local records and 10,000 old rows: the COMMIT of the table's
// transaction, 0.16 s through the SQL Server stand-in and 0.11 s straight
// through the SQLite driver; on PostgreSQL (through the bench's proxy, 10 ms a
// round trip) an INSERT of 1,170 rows (32,760 parameters), 0.13 s. The bound
// leaves room far beyond that for a remote or busy server, a lock another
// client holds, and psqlODBC's read of the old rows, whole in one call, which
// grows with the old table (under 0.1 s for its 10,000 rows).
inline constexpr unsigned kStatementBoundSeconds = 120;

// The bounds in force: the program's (the login's kLoginTimeoutSeconds and
// kStatementBoundSeconds) unless a test set others (test_hooks.h).
std::chrono::milliseconds LoginBound();
std::chrono::milliseconds StatementBound();

// The refusal that tells a bound ran out: SQLSTATE HYT00 (ODBC's timeout)
// and "The server did not answer within N seconds" (for the login, "... did
// not answer the login within ..."), for the call that waited.
SqlError BoundRanOut(std::chrono::milliseconds bound, const std::string& call, bool login);

// The watch of one connection: one thread, which sleeps until a wait armed on
// it outlasts its bound. A connection without a TCP socket (the SQLite
// driver's, on a file) has nothing to shut down and is left to its driver,
// whose waits on a locked database end at its busy timeout (the connection
// string's "Timeout", given the login bound: BuildConnectionString); the
// watch tells no bound run out for it. The connection's sockets are the TCP ones
// (never a local one: the window system's and the desktop bus's are those) that were opened between Snapshot and Adopt,
// known by descriptor and socket inode, so that a descriptor number used again for another file is never touched.
class ServerWatch {
 public:
  // How soon a connect that had no socket of its own when its bound ran out
  // is looked at again.
  static constexpr std::chrono::milliseconds kLookAgain{500};

  ServerWatch();
  ~ServerWatch();
  ServerWatch(const ServerWatch&) = delete;
  ServerWatch& operator=(const ServerWatch&) = delete;

  // Before the connect: the TCP sockets open now are not the connection's.
  // Until Adopt, a bound that runs out shuts down the TCP sockets opened
  // since. Connects are to follow one another (OdbcConnect holds a lock), so
  // that those are the connect's own.
  void Snapshot();
  // After the connect: the TCP sockets opened since Snapshot are the
  // connection's; they are given TCP keepalive, so that a server that goes
  // away while the connection is idle is found.
  void Adopt();

  // A wait on the server, bounded while it lives. Armed within another, it
  // has a bound of its own, and the outer one's bound starts anew when it ends.
  class Armed {
   public:
    explicit Armed(ServerWatch* watch) : watch_(watch) {}
    Armed(Armed&& other) noexcept : watch_(std::exchange(other.watch_, nullptr)) {}
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
    ~Armed() {
      if (watch_) watch_->Disarm();
    }

   private:
    ServerWatch* watch_;
  };
  [[nodiscard]] Armed Arm(std::chrono::milliseconds bound);

  // Whether a bound ran out: the connection's sockets are shut down, and it
  // stays so.
  bool RanOut() const;
  // The error as told: the bound that ran out once one did, else itself.
  SqlError Told(SqlError error) const;

 private:
  struct Socket {
    int fd;
    ino_t inode;
  };
  void Disarm();
  // Whether a wait is armed that the thread is to bound: none ran out yet,
  // and the connection has a socket to shut down (a file database's, without
  // one, is left to its driver, whose waits on a locked file end at its busy
  // timeout), or, in the connect, may yet open one.
  bool WatchingLocked() const;
  bool WakeNeededLocked() const;
  void Run();
  // Shuts the connection's sockets down; false when it has none (in the
  // connect: none opened since Snapshot).
  bool ShutDownLocked();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::set<ino_t> before_;       // the TCP sockets open at the snapshot
  std::vector<Socket> sockets_;  // the connection's
  bool adopted_ = false;
  int depth_ = 0;  // the waits armed
  std::chrono::milliseconds bound_{0};
  std::chrono::steady_clock::time_point deadline_;
  // When the thread wakes by itself: the deadline it sleeps until, or never.
  std::chrono::steady_clock::time_point wakeAt_ = std::chrono::steady_clock::time_point::max();
  std::chrono::milliseconds ranOut_{0};  // the bound that ran out; 0 while none did
  bool login_ = false;                   // it ran out in the connect
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace rt
