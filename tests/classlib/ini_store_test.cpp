// The settings store: profile lines read and written, and window positions
// kept and restored.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "classlib/ini_store.h"
#include "support/fake_ui.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using classlib::IniStore;
using rt::ui::WindowState;
using testsupport::FakeWindow;
using testsupport::FakeWindowLayer;

class IniStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("ortavia_ini_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "Ortavia.INI").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  void Write(const std::string& text) { WriteFile(path, text); }
  std::string Read() { return ReadFile(path); }
  static void WriteFile(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The names in the test's folder.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }

  fs::path dir;
  std::string path;
};

TEST_F(IniStoreTest, SavedWindowIsRestoredOnAnotherWindow) {
  IniStore store;
  store.Setup(path);
  FakeWindow saved;
  saved.record().geometry = {31, 42, 640, 480};
  store.SaveWindow("Main", saved);
  EXPECT_EQ(Read(), "[Main]\r\nMaximize=No\r\nMinimize=No\r\nXPos=31\r\nYPos=42\r\nWidth=640\r\nHeight=480\r\n");

  FakeWindow restored;
  store.RestoreWindow("Main", restored);
  EXPECT_EQ(restored.record().geometry.x, 31);
  EXPECT_EQ(restored.record().geometry.y, 42);
  EXPECT_EQ(restored.record().geometry.width, 640);
  EXPECT_EQ(restored.record().geometry.height, 480);
  EXPECT_EQ(restored.State(), WindowState::Normal);
}

TEST_F(IniStoreTest, MaximisedOrMinimisedWindowSavesOnlyItsState) {
  for (WindowState s : {WindowState::Maximized, WindowState::Minimized}) {
    fs::remove(path);
    IniStore store;
    store.Setup(path);
    FakeWindow w;
    w.SetState(s);
    store.SaveWindow("Main", w);
    EXPECT_EQ(Read(), s == WindowState::Maximized ? "[Main]\r\nMaximize=Yes\r\nMinimize=No\r\n"
                                                  : "[Main]\r\nMaximize=No\r\nMinimize=Yes\r\n");
    FakeWindow r;
    store.RestoreWindow("Main", r);
    EXPECT_EQ(r.State(), s);
    EXPECT_TRUE(r.record().geometrySets.empty());
  }
}

TEST_F(IniStoreTest, FixedSizeWindowKeepsItsSize) {
  IniStore store;
  store.Setup(path);
  FakeWindow w;
  w.record().resizable = false;
  store.SaveWindow("Main", w);
  EXPECT_EQ(Read().find("Width"), std::string::npos);
  Write("[Main]\nXPos=5\nYPos=6\nWidth=999\nHeight=999\n");
  FakeWindow r;
  r.record().resizable = false;
  store.RestoreWindow("Main", r);
  EXPECT_EQ(r.record().geometry.x, 5);
  EXPECT_EQ(r.record().geometry.width, 400);  // as laid out
  ASSERT_EQ(r.record().geometrySets.size(), 1u);
  EXPECT_FALSE(r.record().geometrySets[0].second);
}

TEST_F(IniStoreTest, NoSectionOrNoFileLeavesTheWindowAsLaidOut) {
  IniStore store;
  store.Setup(path);  // no file yet
  FakeWindow w;
  store.RestoreWindow("Main", w);
  EXPECT_TRUE(w.record().geometrySets.empty());
  EXPECT_FALSE(fs::exists(path));  // reading creates nothing

  Write("[Other]\nXPos=1\nYPos=2\nMaximize=Yes\n");
  store.RestoreWindow("Main", w);
  EXPECT_TRUE(w.record().geometrySets.empty());
  EXPECT_EQ(w.State(), WindowState::Normal);
}

TEST_F(IniStoreTest, SaveKeepsOtherSectionsEntriesAndLines) {
  Write("; settings\n[Other]\nKeep=1\n\n[MAIN]\nxpos=1\nExtra=kept\n[Last]\nA=b\n");
  IniStore store;
  store.Setup(path);
  FakeWindow w;
  w.record().geometry = {7, 8, 100, 50};
  store.SaveWindow("Main", w);
  EXPECT_EQ(Read(),
            "; settings\n[Other]\nKeep=1\n\n[MAIN]\nXPos=7\nExtra=kept\nMaximize=No\nMinimize=No\nYPos=8\n"
            "Width=100\nHeight=50\n[Last]\nA=b\n");
  EXPECT_EQ(store.Fetch("other", "KEEP"), "1");
}

// A file an editor saved with a UTF-8 byte-order mark: its first section is
// found, kept in place, and the mark stays at the file's head.
TEST_F(IniStoreTest, AByteOrderMarkIsNotPartOfTheFirstSection) {
  Write("\xEF\xBB\xBF[Main]\r\nXPos=12\r\nYPos=34\r\n");
  IniStore store;
  store.Setup(path);
  EXPECT_EQ(store.Fetch("Main", "XPos"), "12");
  FakeWindow w;
  w.record().geometry = {7, 8, 100, 50};
  store.SaveWindow("Main", w);
  EXPECT_EQ(Read(),
            "\xEF\xBB\xBF[Main]\r\nXPos=7\r\nYPos=8\r\nMaximize=No\r\nMinimize=No\r\nWidth=100\r\n"
            "Height=50\r\n");
}

TEST_F(IniStoreTest, DamagedFileGivesWhatItCanAndNeverFails) {
  std::string junk = "\x01\x02garbage without equals\n[Main\n=novalue\n[Main]\nXPos=12\nYPos=abc\n";
  junk += std::string("Width\0=3\n", 9);
  junk += "Height=  77  \nMaximize\n[unterminated";
  Write(junk);
  IniStore store;
  store.Setup(path);
  FakeWindow w;
  store.RestoreWindow("Main", w);
  EXPECT_EQ(w.record().geometry.x, 12);
  EXPECT_EQ(w.record().geometry.y, 20);         // "abc" is no number
  EXPECT_EQ(w.record().geometry.height, 77);
  EXPECT_EQ(w.State(), WindowState::Normal);
  store.SaveWindow("Main", w);  // writing over it works as well
  EXPECT_EQ(store.Fetch("Main", "XPos"), "12");

  // A name that cannot be read or written (a directory) has no values.
  IniStore unreadable;
  unreadable.Setup(dir.string());
  FakeWindow u;
  unreadable.RestoreWindow("Main", u);
  unreadable.SaveWindow("Main", u);
  unreadable.Teardown();
  EXPECT_TRUE(u.record().geometrySets.empty());
}

TEST_F(IniStoreTest, SectionListIsReadAtSetupAndWrittenAtTeardown) {
  Write("[Sectors]\n__Dont_Touch_Me__=Browse\n");
  IniStore store;
  store.Setup(path);
  EXPECT_EQ(store.sections(), std::vector<std::string>{"Browse"});
  FakeWindow w;
  store.SaveWindow("Main", w);
  store.Teardown();
  EXPECT_TRUE(store.sections().empty());
  IniStore again;
  again.Setup(path);
  EXPECT_EQ(again.Fetch("Sectors", "__Dont_Touch_Me__"), "Browse,Main");
}

// A link in place of the file, made by the user or planted: what it points to
// is not read, and neither it nor the link is replaced (the sections of the
// file it points to would be lost); the user is told once that the window
// positions are not kept.
TEST_F(IniStoreTest, LinkInPlaceOfTheFileIsNeitherReadNorReplaced) {
  const std::string foreign = std::string("[Other]\nKeep=1\n[Main]\nXPos=999\nYPos=999\n\0binary\0", 44);
  struct Case {
    const char* name;
    fs::path target;   // relative to the test's folder
    bool targetExists;
  };
  const Case cases[] = {
      {"link to an existing file in another folder", "elsewhere/target.ini", true},
      {"link to a missing file in another folder", "elsewhere/target.ini", false},
      {"link to an existing file beside it", "Settings.ini", true},
      {"link to a missing file beside it", "Settings.ini", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir / "elsewhere");
    const fs::path target = dir / c.target;
    if (c.targetExists) WriteFile(target, foreign);
    fs::create_symlink(c.target, path);
    const std::set<std::string> before = Names();

    FakeWindowLayer layer;
    IniStore store;
    store.Setup(path);
    EXPECT_TRUE(store.sections().empty());
    FakeWindow restored;
    store.RestoreWindow("Main", restored);
    EXPECT_TRUE(restored.record().geometrySets.empty()) << "read through the link";
    EXPECT_FALSE(store.Fetch("Other", "Keep")) << "read through the link";
    FakeWindow w;
    w.record().geometry = {31, 42, 640, 480};
    store.SaveWindow("Main", w);
    store.Update("Main", "XPos", "7");
    store.Teardown();

    ASSERT_TRUE(fs::is_symlink(path)) << "the link was replaced";
    EXPECT_EQ(fs::read_symlink(path), c.target);
    EXPECT_EQ(fs::exists(target), c.targetExists) << "the link was written through";
    if (c.targetExists) {
      EXPECT_EQ(ReadFile(target), foreign);
    }
    EXPECT_EQ(Names(), before);
    ASSERT_EQ(layer.boxes.size(), 1u) << "the link is told once";
    EXPECT_EQ(layer.boxes[0].text, path +
                                       " is a symbolic link: the program neither reads nor replaces it, so the "
                                       "window positions are not kept.");
    EXPECT_EQ(layer.boxes[0].caption, "Error");

    // Set up again, the store tells it again.
    store.Setup(path);
    store.SaveWindow("Main", w);
    EXPECT_EQ(layer.boxes.size(), 2u);
  }
}

// A save tells nothing when the file is written, nor when a file the program
// may not replace keeps it from writing: only a link is told.
TEST_F(IniStoreTest, OnlyALinkIsTold) {
  FakeWindowLayer layer;
  IniStore store;
  store.Setup(path);
  FakeWindow w;
  store.SaveWindow("Main", w);
  store.Teardown();
  fs::remove(path);
  fs::create_directory(path);
  store.Setup(path);
  store.SaveWindow("Main", w);
  store.Teardown();
  EXPECT_TRUE(layer.boxes.empty());
}

// Every byte of the file is the user's: a NUL in an entry, a comment or a line
// of its own is written back as it was read, wherever the program writes.
TEST_F(IniStoreTest, NulBytesAreKept) {
  const std::string nul(1, '\0');
  struct Case {
    const char* name;
    std::string before;
    std::string after;  // once XPos=7 is written into [Main]
  };
  const Case cases[] = {
      {"in another section's value", "[Other]\nName=a" + nul + "b\n", "[Other]\nName=a" + nul + "b\n\n[Main]\nXPos=7\n"},
      {"in an entry of the section written",
       "[Main]\nNote=" + nul + nul + "\nXPos=1\n", "[Main]\nNote=" + nul + nul + "\nXPos=7\n"},
      {"in a key", "[Main]\nXP" + nul + "os=1\n", "[Main]\nXP" + nul + "os=1\nXPos=7\n"},
      {"in a comment and a line of its own", "; a" + nul + "\r\n" + nul + "\r\n[Main]\r\n",
       "; a" + nul + "\r\n" + nul + "\r\n[Main]\r\nXPos=7\r\n"},
      {"at the end of a section name", "[Other" + nul + "]\nA=1\n", "[Other" + nul + "]\nA=1\n\n[Main]\nXPos=7\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.before);
    IniStore store;
    store.Setup(path);
    store.Update("Main", "XPos", "7");
    EXPECT_EQ(Read(), c.after);
  }

  // A value written with a NUL is read back whole.
  fs::remove(path);
  IniStore store;
  store.Setup(path);
  store.Update("Main", "Note", "x" + nul + "y");
  EXPECT_EQ(Read(), "[Main]\r\nNote=x" + nul + "y\r\n");
  EXPECT_EQ(store.Fetch("Main", "Note"), "x" + nul + "y");
}

// A save replaces the file whole: a reader that opened it before still reads
// the old file whole, and the new one keeps the old one's permissions.
TEST_F(IniStoreTest, SaveReplacesTheFileWholeKeepingItsPermissions) {
  const std::string old = "[Other]\nKeep=1\n";
  Write(old);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::ifstream reader(path, std::ios::binary);
  IniStore store;
  store.Setup(path);
  store.Update("Main", "XPos", "7");
  std::stringstream before;
  before << reader.rdbuf();
  EXPECT_EQ(before.str(), old);
  EXPECT_EQ(Read(), old + "\n[Main]\nXPos=7\n");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Names(), std::set<std::string>{"Ortavia.INI"});
}

// A save that cannot be made ends in silence, leaves whatever was there as it
// was and no file beside it.
TEST_F(IniStoreTest, FailedSaveLeavesTheOldFileAndNothingElse) {
  struct Case {
    const char* name;
    std::function<void()> prepare;     // what stands at the file's name
    std::function<void()> save;        // the save, in the conditions that make it fail
    std::function<void()> expectKept;  // what stood there is unchanged
  };
  const std::string old = "[Main]\r\nXPos=5\r\n";
  IniStore store;
  const Case cases[] = {
      {"the disk fills while writing", [&] { Write(old); },
       [&] {
         // Files of this process cannot grow past 64 bytes: the write fails halfway.
         rlimit before{};
         ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
         rlimit small = before;
         small.rlim_cur = 64;
         const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
         ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
         store.Update("Main", "Note", std::string(200, 'x'));
         ::setrlimit(RLIMIT_FSIZE, &before);
         ::signal(SIGXFSZ, oldHandler);
       },
       [&] { EXPECT_EQ(Read(), old); }},
      {"a directory in its place", [&] { fs::create_directory(path); },
       [&] { store.Update("Main", "XPos", "7"); },
       [&] {
         EXPECT_TRUE(fs::is_directory(path));
         EXPECT_TRUE(fs::is_empty(path));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path);
    c.prepare();
    store.Setup(path);
    c.save();
    c.expectKept();
    EXPECT_EQ(Names(), std::set<std::string>{"Ortavia.INI"});
  }
}

TEST_F(IniStoreTest, LongFileNameIsCut) {
  IniStore store;
  store.Setup(std::string(300, 'a'));
  EXPECT_EQ(store.fileName().size(), 259u);
}

}  // namespace
}  // namespace testsupport
