// Waiting for another process to let go of what it holds (another copy of the
// program creating or migrating a table): pauses that double from a first one
// up to a longest, until the whole wait has run out.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace rt {

// How long the program waits for another copy of itself building the schema
// on the same server: a migration of tens of thousands of records holds its
// tables for some seconds.
inline constexpr std::chrono::milliseconds kOtherCopyWait = std::chrono::seconds(30);

class Backoff {
 public:
  Backoff(std::chrono::milliseconds first, std::chrono::milliseconds longest,
          std::chrono::milliseconds whole = kOtherCopyWait)
      : deadline_(std::chrono::steady_clock::now() + whole), pause_(first), longest_(longest) {}

  // Pauses once and answers true; false, without a pause, once the whole wait has run out.
  bool Pause() {
    if (std::chrono::steady_clock::now() >= deadline_) return false;
    std::this_thread::sleep_for(pause_);
    pause_ = std::min(pause_ * 2, longest_);
    return true;
  }

 private:
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::milliseconds pause_, longest_;
};

}  // namespace rt
