// Keeps the windows on screen painted while a long run works: the migration
// carrying records, the creation walking its tables.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace app {

// A paint at most every 100 ms, as often as an eye can follow: the
// connection window's place redrawn and the frame not left blank while
// records are carried (looked for every 256 records), the progress window's
// label and bar while the tables are made.
class RepaintThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kInterval{100};

  // The clock is the steady clock but in tests.
  explicit RepaintThrottle(Clock clock = [] { return std::chrono::steady_clock::now(); }) : clock_(std::move(clock)) {}

  void Tick();
  // Paints now, or (not now) once 100 ms passed since the last paint.
  void Paint(bool now);
  // Whether a paint is due (now, or 100 ms passed since the last one, or none
  // yet); when it is, it counts as made.
  bool Due(bool now = false);

 private:
  Clock clock_;
  uint32_t ticks_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace app
