// The tests' cutting proxy: it forwards both ways, a cut at offset N hands on
// exactly N bytes and closes both sides, a stall hands on nothing more and
// keeps the sockets open until the proxy goes.
#include "support/cut_proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>

using testsupport::CutProxy;
using Direction = CutProxy::Direction;
using Action = CutProxy::Action;

namespace {

constexpr int kWaitMs = 10000;  // an outer limit only: every wait here ends much sooner

// A socket closed when it goes.
struct Socket {
  int fd = -1;
  explicit Socket(int f = -1) : fd(f) {}
  Socket(Socket&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Socket& operator=(Socket&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// A listening socket on loopback: the server behind the proxy.
struct Listener {
  int port = 0;
  Socket s{testsupport::ListenOnLoopback(port)};
  Listener() { EXPECT_GE(s.fd, 0); }
  Socket Accept() {
    pollfd p{s.fd, POLLIN, 0};
    if (::poll(&p, 1, kWaitMs) != 1) return Socket();
    return Socket(::accept(s.fd, nullptr, nullptr));
  }
};

Socket Connect(int port) {
  Socket c(testsupport::ConnectToLoopback(port));
  EXPECT_GE(c.fd, 0);
  return c;
}

void SendAll(const Socket& s, const std::string& bytes) {
  ASSERT_EQ(::send(s.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// What the socket receives until it is closed (or nothing comes for waitMs);
// closed tells which.
std::string Receive(const Socket& s, bool* closed = nullptr, int waitMs = kWaitMs) {
  std::string got;
  char buf[4096];
  for (;;) {
    pollfd p{s.fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) != 1) {
      if (closed) *closed = false;
      return got;
    }
    const ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      return got;
    }
    got.append(buf, static_cast<size_t>(n));
  }
}

// Receives exactly size bytes (fewer when the socket closes first).
std::string ReceiveBytes(const Socket& s, size_t size) {
  std::string got;
  char buf[4096];
  while (got.size() < size) {
    pollfd p{s.fd, POLLIN, 0};
    if (::poll(&p, 1, kWaitMs) != 1) break;
    const ssize_t n = ::recv(s.fd, buf, std::min(sizeof buf, size - got.size()), 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST(CutProxy, ForwardsBothWaysAndCountsTheBytes) {
  Listener server;
  std::string watched;
  CutProxy proxy(server.port, [&](const CutProxy::Chunk& c) {
    if (c.direction == Direction::ClientToServer) watched.append(c.data, c.size);
  });
  for (int connection = 0; connection < 2; ++connection) {
    Socket client = Connect(proxy.port());
    Socket accepted = server.Accept();
    ASSERT_GE(accepted.fd, 0);
    const std::string up = Pattern(200000), down = Pattern(150000);
    SendAll(client, up);
    EXPECT_EQ(ReceiveBytes(accepted, up.size()), up);
    SendAll(accepted, down);
    EXPECT_EQ(ReceiveBytes(client, down.size()), down);
    EXPECT_EQ(proxy.Bytes(connection, Direction::ClientToServer), 200000);
    EXPECT_EQ(proxy.Bytes(connection, Direction::ServerToClient), 150000);
  }
  EXPECT_EQ(proxy.Connections(), 2);
  EXPECT_EQ(watched, Pattern(200000) + Pattern(200000));
  EXPECT_EQ(proxy.Acted(), 0);
}

TEST(CutProxy, ACutHandsOnExactlyTheBytesBeforeItsOffsetAndClosesBothSides) {
  struct Case {
    const char* name;
    Direction direction;
    int64_t offset;
  };
  for (const Case& c : {Case{"client to server", Direction::ClientToServer, 3001},
                        Case{"server to client", Direction::ServerToClient, 777},
                        Case{"at the first byte", Direction::ServerToClient, 0}}) {
    SCOPED_TRACE(c.name);
    Listener server;
    CutProxy proxy(server.port);
    // The first connection goes through whole; the cut is on every later one.
    proxy.Arm(CutProxy::Rule{Action::Cut, c.direction, c.offset, 1, true});
    {
      Socket client = Connect(proxy.port());
      Socket accepted = server.Accept();
      SendAll(client, Pattern(10000));
      EXPECT_EQ(ReceiveBytes(accepted, 10000), Pattern(10000));
    }
    Socket client = Connect(proxy.port());
    Socket accepted = server.Accept();
    ASSERT_GE(accepted.fd, 0);
    const bool up = c.direction == Direction::ClientToServer;
    // Sent in pieces, so that the proxy reads the offset in the middle of one;
    // the pieces after the cut may be refused.
    const std::string whole = Pattern(10000);
    for (size_t i = 0; i < whole.size(); i += 1000)
      static_cast<void>(::send((up ? client : accepted).fd, whole.data() + i, 1000, MSG_NOSIGNAL));
    bool closed = false;
    EXPECT_EQ(Receive(up ? accepted : client, &closed), whole.substr(0, static_cast<size_t>(c.offset)));
    EXPECT_TRUE(closed);
    bool otherClosed = false;
    Receive(up ? client : accepted, &otherClosed);
    EXPECT_TRUE(otherClosed);
    EXPECT_EQ(proxy.Acted(), 1);
    EXPECT_EQ(proxy.Bytes(1, c.direction), c.offset);
  }
}

TEST(CutProxy, AStallHoldsBothWaysUntilTheProxyGoes) {
  Listener server;
  Socket client, accepted;
  {
    CutProxy proxy(server.port);
    proxy.Arm(CutProxy::Rule{Action::Stall, Direction::ServerToClient, 5, 0, false});
    client = Connect(proxy.port());
    accepted = server.Accept();
    ASSERT_GE(accepted.fd, 0);
    SendAll(client, "hello");
    EXPECT_EQ(ReceiveBytes(accepted, 5), "hello");
    SendAll(accepted, "12345678");
    EXPECT_EQ(ReceiveBytes(client, 5), "12345");
    // Nothing more goes either way, and neither side is closed.
    SendAll(client, "more");
    bool closed = true;
    EXPECT_EQ(Receive(client, &closed, 300), "");
    EXPECT_FALSE(closed);
    EXPECT_EQ(Receive(accepted, &closed, 300), "");
    EXPECT_FALSE(closed);
    EXPECT_EQ(proxy.Acted(), 1);
    EXPECT_EQ(proxy.Bytes(0, Direction::ClientToServer), 5);
  }
  // The proxy gone, both sides are closed.
  bool closed = false;
  Receive(client, &closed);
  EXPECT_TRUE(closed);
  Receive(accepted, &closed);
  EXPECT_TRUE(closed);
}

// A stall with a limit (a test's outer limit) ends in a cut once it runs out.
TEST(CutProxy, AStallHeldAtMostItsLimitEndsInACut) {
  Listener server;
  CutProxy proxy(server.port);
  proxy.Arm(CutProxy::Rule{Action::Stall, Direction::ClientToServer, 2, 0, false, std::chrono::milliseconds(200)});
  Socket client = Connect(proxy.port());
  Socket accepted = server.Accept();
  ASSERT_GE(accepted.fd, 0);
  SendAll(client, "abcd");
  bool closed = false;
  EXPECT_EQ(Receive(accepted, &closed), "ab");
  EXPECT_TRUE(closed);
  Receive(client, &closed);
  EXPECT_TRUE(closed);
}

}  // namespace
