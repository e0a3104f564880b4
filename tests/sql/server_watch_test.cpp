// The watch's bound on a wait: a wait armed after a longer one has ended runs
// out at its own bound, however far off the watch's thread was set to wake
// for the earlier one. A connect with no socket of its own (a file database)
// has nothing to shut down: no bound is told as run out for it, and a socket
// it opens after its bound is shut down when found.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "runtime/odbc/server_watch.h"

namespace {

using namespace std::chrono_literals;

// A TCP socket of the process, closed when it goes.
class TcpSocket {
 public:
  TcpSocket() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {}
  ~TcpSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Whether the watch tells its bound run out within the time given.
bool RunsOutWithin(const rt::ServerWatch& watch, std::chrono::milliseconds within) {
  const auto giveUp = std::chrono::steady_clock::now() + within;
  while (!watch.RanOut() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(5ms);
  return watch.RanOut();
}

TEST(ServerWatch, AConnectWithNoSocketIsToldRunOutOnlyOnceItOpensOne) {
  rt::ServerWatch watch;
  watch.Snapshot();
  const rt::ServerWatch::Armed connecting = watch.Arm(50ms);
  // A file database's connect waiting on a lock past the bound: nothing of it is shut down or told.
  EXPECT_FALSE(RunsOutWithin(watch, 3 * rt::ServerWatch::kLookAgain));
  // A socket the connect opens after its bound is the connection's, shut down when found.
  TcpSocket late;
  ASSERT_TRUE(late.ok());
  EXPECT_TRUE(RunsOutWithin(watch, 10s));
}

TEST(ServerWatch, AShorterBoundArmedAfterALongerOneRunsOutAtItsOwn) {
  rt::ServerWatch watch;
  watch.Snapshot();
  TcpSocket opened;  // the connect's socket: opened since the snapshot
  ASSERT_TRUE(opened.ok());
  {
    const rt::ServerWatch::Armed longWait = watch.Arm(1h);
    std::this_thread::sleep_for(20ms);  // the thread now sleeps towards the hour's end
  }
  EXPECT_FALSE(watch.RanOut());
  const rt::ServerWatch::Armed shortWait = watch.Arm(50ms);
  EXPECT_TRUE(RunsOutWithin(watch, 10s));
}

}  // namespace
