// The X server going away under the program (the session ended, a forwarded
// display cut): the program ends with a failure of its own, not with a crash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/desktop.h"
#include "desktop/program_fixture.h"

namespace desktop {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A desktop of the test's own, which the test may end while the program runs on it.
class OwnDesktop {
 public:
  explicit OwnDesktop(const fs::path& dir) : dir_(dir / "x"), log_(dir / "xdotool.txt") {
    const char* source = std::getenv("ORTAVIA_SOURCE_DIR");
    script_ = (fs::path(source ? source : ".") / "scripts/desktop.sh").string();
    const fs::path out = dir / "desktop.txt";
    if (Run({"bash", script_, "start", dir_.string()}, out)) {
      const std::string text = ReadFile(out);
      const size_t colon = text.rfind(':');
      if (colon != std::string::npos) display_ = text.substr(colon, text.find_first_of("\r\n", colon) - colon);
    }
  }
  ~OwnDesktop() { Stop(); }
  const std::string& display() const { return display_; }
  // xdotool on this desktop, bounded in time; true when it succeeded.
  bool Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"timeout", "30", "env", "DISPLAY=" + display_, "xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    return Run(all, log_);
  }
  void Stop() {
    if (!display_.empty()) Run({"bash", script_, "stop", dir_.string()});
    display_.clear();
  }

 private:
  fs::path dir_;
  fs::path log_;
  std::string script_;
  std::string display_;
};

TEST(LostDisplay, EndsWithAFailureNotACrash) {
  struct Case {
    const char* name;
    bool connectOpen;  // "Crea Esquema" up when the display goes
  };
  for (const Case& c : {Case{"frame alone", false}, Case{"Crea Esquema open", true}}) {
    SCOPED_TRACE(c.name);
    const fs::path dir = FreshDir(std::string("lost-display-") + (c.connectOpen ? "connect" : "frame"));
    OwnDesktop own(dir);
    ASSERT_FALSE(own.display().empty()) << ReadFile(dir / "desktop.txt");
    Program p(dir, {"DISPLAY=" + own.display()});
    const std::string pid = std::to_string(p.pid());
    ASSERT_TRUE(own.Xdotool({"search", "--sync", "--onlyvisible", "--pid", pid, "--name", kFrame}))
        << "the frame did not show\n"
        << ReadFile(dir / "output.txt");
    if (c.connectOpen) {
      ASSERT_TRUE(own.Xdotool({"search", "--sync", "--onlyvisible", "--pid", pid, "--name", kFrame, "windowactivate",
                               "--sync", "key", "Return"}));
      ASSERT_TRUE(own.Xdotool({"search", "--sync", "--onlyvisible", "--pid", pid, "--name", kConnect}))
          << "\"Crea Esquema\" did not show\n"
          << ReadFile(dir / "output.txt");
    }
    own.Stop();
    const std::optional<int> code = p.WaitExit();
    ASSERT_TRUE(code.has_value()) << "the program went on without its display";
    EXPECT_EQ(*code, 1) << "128 + signal for a crash\n" << ReadFile(dir / "output.txt");
  }
}

}  // namespace
}  // namespace desktop
