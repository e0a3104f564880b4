// A creation to its end on the embedded default: the finished progress window
// closed from the keyboard, and the installed program run from an empty folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/desktop.h"
#include "desktop/program_fixture.h"

namespace desktop {
namespace {
namespace fs = std::filesystem;

// The window has no title bar and no button: Escape, and the window manager's
// close key, close it; the frame stays and the program goes on.
TEST_F(DesktopTest, FinishedProgressWindowClosesFromTheKeyboard) {
  for (const char* keys : {"Escape", "alt+F4"}) {
    SCOPED_TRACE(keys);
    const fs::path dir = FreshDir(std::string("finished-") + keys);
    Program p(dir, {"ORTAVIA_SQL_TRACE=1"});
    const Window frame = StartFrame(p);
    ASSERT_NE(OpenConnect(p, frame), 0u);
    TypeEntries();
    x.Keys("Return");
    const Window progress = FinishedProgress(p, dir);
    ASSERT_NE(progress, 0u);
    ASSERT_TRUE(Focus(progress));
    x.Keys(keys);
    EXPECT_TRUE(WaitFor([&] { return !x.Exists(progress); })) << "the progress window stayed";
    EXPECT_TRUE(x.Exists(frame)) << "the frame went with it";
    CloseAndExpectZero(p, frame, dir);
  }
}

// cmake --install, then the installed launcher started from an empty folder
// with no driver named and no driver list given: the embedded default, its
// databases and "Ortavia.INI" in that folder, nothing written in the prefix.
TEST_F(DesktopTest, InstalledProgramMakesACreationFromAnEmptyFolder) {
  const char* cmake = std::getenv("ORTAVIA_CMAKE");
  const char* build = std::getenv("ORTAVIA_BINARY_DIR");
  ASSERT_TRUE(cmake && build) << "ORTAVIA_CMAKE and ORTAVIA_BINARY_DIR are set by the build";
  const fs::path installed = FreshDir("installed");
  const fs::path prefix = installed / "prefix";
  ASSERT_TRUE(desktop::Run({cmake, "--install", build, "--prefix", prefix.string()}, installed / "install.txt"))
      << ReadFile(installed / "install.txt");
  const fs::path dir = FreshDir("installed-run");
  Program p(dir, {"ORTAVIA_SQL_DRIVER", "ODBCSYSINI", "ORTAVIA_SQL_TRACE=1"}, prefix / "bin/ortavia");
  const Window frame = StartFrame(p);
  ASSERT_NE(frame, 0u) << ReadFile(dir / "output.txt");
  ASSERT_NE(OpenConnect(p, frame), 0u);
  TypeEntries("localhost", "sistema.db", "datos.db");
  x.Keys("Return");
  const Window progress = FinishedProgress(p, dir);
  ASSERT_NE(progress, 0u);
  x.Picture(progress, "desktop-installed-finished.png");
  ASSERT_TRUE(Focus(progress));
  x.Keys("Escape");
  EXPECT_TRUE(WaitFor([&] { return !x.Exists(progress); })) << "the progress window stayed";
  CloseAndExpectZero(p, frame, dir);
  const std::string output = ReadFile(dir / "output.txt");
  EXPECT_NE(output.find("the embedded default"), std::string::npos) << output;
  EXPECT_NE(output.find("connect Driver={SQLite3}"), std::string::npos) << output;
  for (const char* written : {"sistema.db", "datos.db", "Ortavia.INI"})
    EXPECT_TRUE(fs::exists(dir / written)) << written << " is not in the folder the program was started from";
  for (const auto& entry : fs::recursive_directory_iterator(prefix))
    EXPECT_FALSE(entry.path().extension() == ".db" || entry.path().filename() == "Ortavia.INI") << entry.path();
}

}  // namespace
}  // namespace desktop
