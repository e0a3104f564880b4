// The watch of a connection's waits on its server: its sockets found in
// /proc/self/fd, shut down when a wait outlasts its bound.
#include "runtime/odbc/server_watch.h"

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "runtime/odbc/connection_string.h"
#include "runtime/sql/sql_trace.h"
#include "runtime/test_hooks.h"

namespace rt {

namespace {

// A test's bounds, in milliseconds; 0: the program's.
std::atomic<long long> testLoginMs{0}, testStatementMs{0};

// The socket inode of the descriptor, when it is a TCP socket (of IPv4 or IPv6).
std::optional<ino_t> TcpSocket(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  int domain = 0, type = 0;
  socklen_t len = sizeof domain;
  if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 || (domain != AF_INET && domain != AF_INET6))
    return std::nullopt;
  len = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) return std::nullopt;
  return st.st_ino;
}

// The TCP sockets the process has open.
template <class Each>
void ForEachTcpSocket(Each each) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  const int own = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == own) continue;
    if (std::optional<ino_t> inode = TcpSocket(static_cast<int>(fd))) each(static_cast<int>(fd), *inode);
  }
  ::closedir(dir);
}

// Shuts the socket down when the descriptor still names the same socket.
void ShutDown(int fd, ino_t inode) {
  if (TcpSocket(fd) == inode) ::shutdown(fd, SHUT_RDWR);
}

std::string Seconds(std::chrono::milliseconds bound) {
  const long long ms = bound.count();
  char text[32];
  if (ms % 1000 == 0) std::snprintf(text, sizeof text, "%lld", ms / 1000);
  else std::snprintf(text, sizeof text, "%.3g", static_cast<double>(ms) / 1000);
  return std::string(text) + (ms == 1000 ? " second" : " seconds");
}

}  // namespace

void SetServerBoundsForTesting(std::optional<ServerBounds> bounds) {
  testLoginMs = bounds ? bounds->login.count() : 0;
  testStatementMs = bounds ? bounds->statement.count() : 0;
}

std::chrono::milliseconds LoginBound() {
  const long long ms = testLoginMs;
  return ms > 0 ? std::chrono::milliseconds(ms) : std::chrono::seconds(kLoginTimeoutSeconds);
}

std::chrono::milliseconds StatementBound() {
  const long long ms = testStatementMs;
  return ms > 0 ? std::chrono::milliseconds(ms) : std::chrono::seconds(kStatementBoundSeconds);
}

SqlError BoundRanOut(std::chrono::milliseconds bound, const std::string& call, bool login) {
  return SqlError{"HYT00", 0,
                  std::string("The server did not answer") + (login ? " the login" : "") + " within " + Seconds(bound),
                  call};
}

ServerWatch::ServerWatch() : thread_([this] { Run(); }) {}

ServerWatch::~ServerWatch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void ServerWatch::Snapshot() {
  std::set<ino_t> before;
  ForEachTcpSocket([&](int, ino_t inode) { before.insert(inode); });
  std::lock_guard<std::mutex> lock(mutex_);
  before_ = std::move(before);
  sockets_.clear();
  adopted_ = false;
}

void ServerWatch::Adopt() {
  std::vector<Socket> sockets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ForEachTcpSocket([&](int fd, ino_t inode) {
      if (!before_.contains(inode)) sockets.push_back({fd, inode});
    });
    sockets_ = sockets;
    adopted_ = true;
  }
  // Probes after a minute of silence, every 10 seconds, 6 unanswered end it:
  // an idle connection to a server gone is found within two minutes.
  const int on = 1, idle = 60, interval = 10, count = 6;
  for (const Socket& s : sockets) {
    ::setsockopt(s.fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(s.fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(s.fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(s.fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  }
}

ServerWatch::Armed ServerWatch::Arm(std::chrono::milliseconds bound) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++depth_;
    bound_ = bound;
    deadline_ = std::chrono::steady_clock::now() + bound;
    wake = WakeNeededLocked();
  }
  if (wake) cv_.notify_all();
  return Armed(this);
}

void ServerWatch::Disarm() {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--depth_ > 0) deadline_ = std::chrono::steady_clock::now() + bound_;
    wake = WakeNeededLocked();
  }
  if (wake) cv_.notify_all();
}

bool ServerWatch::WatchingLocked() const {
  return depth_ > 0 && ranOut_.count() == 0 && !(adopted_ && sockets_.empty());
}

// The thread, asleep until wakeAt_, finds a later deadline (or nothing left
// to watch) when it wakes there and sleeps on: only an earlier deadline needs
// it now. A connection's every call arms and disarms, so a wake-up each time
// would cost two thread switches a call.
bool ServerWatch::WakeNeededLocked() const { return WatchingLocked() && deadline_ < wakeAt_; }

bool ServerWatch::RanOut() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ranOut_.count() > 0;
}

SqlError ServerWatch::Told(SqlError error) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ranOut_.count() == 0) return error;
  return BoundRanOut(ranOut_, error.call, login_);
}

void ServerWatch::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (!WatchingLocked()) {
      wakeAt_ = std::chrono::steady_clock::time_point::max();
      cv_.wait(lock);
    } else if (std::chrono::steady_clock::now() < deadline_) {
      wakeAt_ = deadline_;
      cv_.wait_until(lock, deadline_);
    } else if (ShutDownLocked()) {
      ranOut_ = bound_;
      login_ = !adopted_;
    } else {
      // A connect with no socket of its own yet (a file database never has
      // one): nothing to end here, so nothing is told as run out; the wait
      // is left to the driver and looked at again shortly.
      deadline_ = std::chrono::steady_clock::now() + kLookAgain;
    }
  }
}

bool ServerWatch::ShutDownLocked() {
  std::vector<Socket> opened;
  if (adopted_) {
    opened = sockets_;
  } else {
    ForEachTcpSocket([&](int fd, ino_t inode) {
      if (!before_.contains(inode)) opened.push_back({fd, inode});
    });
  }
  if (opened.empty()) return false;
  SqlTrace("-- the server did not answer within the bound: the connection's sockets are shut down");
  for (const Socket& s : opened) ShutDown(s.fd, s.inode);
  return true;
}

}  // namespace rt
