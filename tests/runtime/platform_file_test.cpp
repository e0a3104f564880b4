// Whole files replaced on the file system: a link at the name is the user's,
// neither replaced nor written through, even when the caller did not look first.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "runtime/base/platform_file.h"

namespace rt {
namespace {

namespace fs = std::filesystem;

TEST(PlatformFile, ALinkIsNeitherReplacedNorWrittenThrough) {
  const fs::path dir = fs::temp_directory_path() / ("ortavia_platform_file_" + std::to_string(::getpid()));
  const fs::path path = dir / "Ortavia.INI";
  struct Case {
    const char* name;
    bool targetExists;
  };
  for (const Case& c : {Case{"link to an existing file", true}, Case{"link to a missing file", false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path target = dir / "target.ini";
    if (c.targetExists) std::ofstream(target, std::ios::binary) << "[Other]\nKeep=1\n";
    fs::create_symlink("target.ini", path);
    EXPECT_EQ(KindAt(path.string()), PathKind::SymbolicLink);

    EXPECT_FALSE(ReplaceFile(path.string(), "[Main]\nXPos=7\n"));
    ASSERT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(fs::read_symlink(path), "target.ini");
    EXPECT_EQ(fs::exists(target), c.targetExists);
    if (c.targetExists) {
      EXPECT_EQ(ReadOwnFile(target.string()), "[Other]\nKeep=1\n");
    }
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (c.targetExists ? std::set<std::string>{"Ortavia.INI", "target.ini"}
                                     : std::set<std::string>{"Ortavia.INI"}));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace rt
