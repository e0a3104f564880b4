// The watch's bound on a wait: a wait armed after a longer one has ended runs
// out at its own bound, however far off the watch's thread was set to wake
// for the earlier one.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "runtime/odbc/server_watch.h"

namespace {

using namespace std::chrono_literals;

TEST(ServerWatch, AShorterBoundArmedAfterALongerOneRunsOutAtItsOwn) {
  rt::ServerWatch watch;
  watch.Snapshot();  // a connect under way: no socket was opened since, so none is shut down
  {
    const rt::ServerWatch::Armed longWait = watch.Arm(1h);
    std::this_thread::sleep_for(20ms);  // the thread now sleeps towards the hour's end
  }
  EXPECT_FALSE(watch.RanOut());
  const rt::ServerWatch::Armed shortWait = watch.Arm(50ms);
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (!watch.RanOut() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(watch.RanOut());
}

}  // namespace
