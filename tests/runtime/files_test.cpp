// File statements dispatched to the driver a declaration names, and the error
// state they leave.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "runtime/files/disk_files.h"
#include "runtime/files/files.h"
#include "runtime/files/sqlite_file_driver.h"

namespace rt {
namespace {

// Answers with the codes it is told to and records what it was asked.
class ScriptedDriver : public FileDriver {
 public:
  // The name matches decl.driver set in SetUp, so the file block's statements are dispatched to
  // this object.
  std::string Name() const override { return "SCRIPTED"; }
  int Open(FileBlock&, int mode) override {
    log += "open " + std::to_string(mode) + ";";
    // Only the kFileSystemError case also sets a file error code and text, which the failure test
    // expects in ErrorTextForMessage as "File System Error (28000) password authentication
    // failed".
    if (openCode == kFileSystemError) SetFileError("28000", "password authentication failed");
    return openCode;
  }
  int Close(FileBlock&) override { log += "close;"; return 0; }
  int Create(FileBlock&) override { log += "create;"; return 0; }
  int SetKey(FileBlock&, const KeyDescriptor& k) override { log += "set " + k.label + ";"; return 0; }
  // Next always answers kRecordNotAvailable, so after NEXT the test can check both that code and
  // its text "Record Not Available".
  int Next(FileBlock&) override { log += "next;"; return kRecordNotAvailable; }
  // Only property 0x1234 is answered here; returning false for any other lets the driver and name
  // properties come from the declaration, as PropertiesFallBackToTheDeclaration checks.
  bool GetProperty(FileBlock&, int prop, std::string& value) override {
    if (prop != 0x1234) return false;
    value = "answer";
    return true;
  }
  int SetProperty(FileBlock&, int prop, const std::string& value) override {
    log += "prop " + std::to_string(prop) + "=" + value + ";";
    return 0;
  }
  void Destroy(FileBlock&) override { log += "destroy;"; }

  // Tests set this before OPEN to choose what Open returns.
  int openCode = 0;
  // Each call appends "word args;" so a whole sequence of calls is checked with one string
  // compare.
  std::string log;
};

class FileStatements : public ::testing::Test {
 protected:
  // The driver must be registered before ThreadFile builds a block from decl, since the block is
  // tied to decl.driver.
  void SetUp() override {
    RegisterDriver(driver);
    decl.label = "T";
    decl.driver = "SCRIPTED";
    decl.tableName = "TBL";
    decl.keys = {KeyDescriptor{"", "T:KEY_A", kKeyDup, {1}, nullptr}};
  }
  // Guarded because DispatchToTheNamedDriverAndKeepTheCode releases the block itself and
  // HasThreadFile is then false.
  void TearDown() override {
    if (HasThreadFile(decl)) ReleaseThreadFile(decl);
  }
  // Held by shared_ptr so the test can keep reading the log of the same object it registered.
  std::shared_ptr<ScriptedDriver> driver = std::make_shared<ScriptedDriver>();
  FileDecl decl;
};

TEST_F(FileStatements, DispatchToTheNamedDriverAndKeepTheCode) {
  FileBlock& f = ThreadFile(decl);
  // Before OPEN, CLOSE and NEXT only set kFileNotOpen and never reach the driver, which the empty
  // log below proves.
  CLOSE(f);  // not open: only the code
  EXPECT_EQ(LastErrorCode(), kFileNotOpen);
  NEXT(f);
  EXPECT_EQ(LastErrorCode(), kFileNotOpen);
  EXPECT_EQ(driver->log, "");

  OPEN(f);
  EXPECT_EQ(LastErrorCode(), 0);
  SETkey(f.keys()[0]);
  NEXT(f);
  EXPECT_EQ(LastErrorCode(), kRecordNotAvailable);
  EXPECT_EQ(LastErrorText(), "Record Not Available");
  EXPECT_EQ(ErrorTextForMessage(), "Record Not Available");
  SET_PROPERTY(f, FilePropSql, "drop table x");
  CLOSE(f);
  EXPECT_EQ(LastErrorCode(), 0);
  CLOSE(f);
  EXPECT_EQ(LastErrorCode(), kFileNotOpen);
  // "open 34" is the mode OPEN(f) hands over when none is given, and 29184 is FilePropSql as the
  // driver receives it; the second CLOSE, on a closed file, adds nothing.
  EXPECT_EQ(driver->log, "open 34;set T:KEY_A;next;prop 29184=drop table x;close;");

  ReleaseThreadFile(decl);
  // "destroy;" is 8 characters, so this checks that Destroy is the last call made on release.
  EXPECT_EQ(driver->log.substr(driver->log.size() - 8), "destroy;");
  EXPECT_FALSE(HasThreadFile(decl));
}

TEST_F(FileStatements, DriverFailureCarriesItsFileErrorIntoTheMessageText) {
  FileBlock& f = ThreadFile(decl);
  driver->openCode = kFileSystemError;
  OPEN(f);
  EXPECT_EQ(LastErrorCode(), kFileSystemError);
  EXPECT_EQ(LastFileErrorCode(), "28000");
  EXPECT_EQ(ErrorTextForMessage(), "File System Error (28000) password authentication failed");
  // Besides kFileNotOpen, this statement replaces the file error code, so "28000" is gone after
  // it.
  CLOSE(f);  // the failed open left it closed
  EXPECT_EQ(LastErrorCode(), kFileNotOpen);
  EXPECT_EQ(LastFileErrorCode(), "");

  // A successful statement clears what a failure left.
  driver->openCode = 0;
  // A successful OPEN leaves no message text, so ErrorTextForMessage is empty again.
  OPEN(f);
  EXPECT_EQ(ErrorTextForMessage(), "");
}

// With no driver registered as NOSUCH, OPEN and CREATE both give kFileSystemError and the file
// error text names the driver, while GET_PROPERTY still reads the driver name from the
// declaration.
TEST_F(FileStatements, UnknownDriverIsAFileSystemError) {
  decl.driver = "NOSUCH";
  FileBlock& f = ThreadFile(decl);
  OPEN(f);
  EXPECT_EQ(LastErrorCode(), kFileSystemError);
  EXPECT_NE(LastFileErrorText().find("NOSUCH"), std::string::npos);
  EXPECT_NE(ErrorTextForMessage().find("File System Error"), std::string::npos);
  CREATE(f);
  EXPECT_EQ(LastErrorCode(), kFileSystemError);
  EXPECT_EQ(GET_PROPERTY(f, FilePropDriver), "NOSUCH");
}

TEST_F(FileStatements, PropertiesFallBackToTheDeclaration) {
  NameVar name;
  // The name comes from this variable at each GET_PROPERTY, so setting it after ThreadFile still
  // changes the answer.
  decl.tableNameVar = &name;
  FileBlock& f = ThreadFile(decl);
  EXPECT_EQ(GET_PROPERTY(f, FilePropDriver), "SCRIPTED");
  EXPECT_EQ(GET_PROPERTY(f, FilePropName), "");  // an unset name variable
  name.Set("USUAR");
  EXPECT_EQ(GET_PROPERTY(f, FilePropName), "USUAR");  // read at the moment of use
  EXPECT_EQ(GET_PROPERTY(f, 0x1234), "answer");
  EXPECT_EQ(LastErrorCode(), 0);
}

TEST(ErrorTexts, CodesAndTexts) {
  const std::pair<int, const char*> cases[] = {
      {0, ""},
      {2, "File Not Found"},
      {3, "Path Not Found"},
      {5, "Access Denied"},
      {33, "Record Not Available"},
      {35, "Record Not Found"},
      {37, "File Not Open"},
      {40, "Creates Duplicate Key"},
      {43, "Record Is Already Held"},
      {46, "Key File Must Be Rebuilt"},
      {47, "Invalid Record Declaration"},
      {54, "No Create Attribute"},
      {75, "Invalid Field Type Descriptor"},
      {80, "Function Not Supported"},
      {89, "Record Changed By Another Station"},
      {90, "File System Error"},
  };
  // Streaming the code names which entry failed; code 0 must give an empty text.
  for (const auto& [code, text] : cases) EXPECT_EQ(ErrorTextOf(code), text) << code;
}

TEST(ErrorTexts, ErrorStateIsPerThread) {
  SetLastError(kFileSystemError, "08001", "no server");
  // A new thread starts with code 0, and its SetLastError leaves the main thread's code and file
  // error untouched.
  std::thread([] {
    EXPECT_EQ(LastErrorCode(), 0);
    SetLastError(kFileNotFound);
  }).join();
  EXPECT_EQ(ErrorTextForMessage(), "File System Error (08001) no server");
  // Resets this thread's error so later tests do not see it.
  SetLastError(kNoError);
}

TEST(DiskFiles, RemoveByClippedNameAndTopSpeedNames) {
  namespace fs = std::filesystem;
  // The process id keeps folders of test runs in parallel apart.
  const fs::path dir = fs::temp_directory_path() / ("ortavia_rm_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "XRefereExtCove.tps";
  std::ofstream(file) << "x";

  // Trailing spaces are clipped before removing; a second removal of the same name then gives
  // kFileNotFound, and a missing folder gives kPathNotFound instead.
  RemoveFileByName(file.string() + "   ");
  EXPECT_EQ(LastErrorCode(), 0);
  EXPECT_FALSE(fs::exists(file));
  RemoveFileByName(file.string());
  EXPECT_EQ(LastErrorCode(), kFileNotFound);
  RemoveFileByName((dir / "missing" / "f.tps").string());
  EXPECT_EQ(LastErrorCode(), kPathNotFound);
  RemoveFileByName(dir.string());  // a directory is not removed
  EXPECT_EQ(LastErrorCode(), kAccessDenied);
  EXPECT_TRUE(fs::exists(dir));
  RemoveFileByName("   ");
  EXPECT_EQ(LastErrorCode(), kFileNotFound);
  fs::remove_all(dir);

  // ".TPS" is added only when the last part of the path has no extension; a dot in a folder name,
  // after "/" or "\\", does not count.
  EXPECT_EQ(TopSpeedFileName("XUSUAR_EXT"), "XUSUAR_EXT.TPS");
  EXPECT_EQ(TopSpeedFileName("XRefereExtCove.tps"), "XRefereExtCove.tps");
  EXPECT_EQ(TopSpeedFileName("dir.x/NAME"), "dir.x/NAME.TPS");
  EXPECT_EQ(TopSpeedFileName("C:\\dir.x\\NAME"), "C:\\dir.x\\NAME.TPS");
}

// Names in several folders, each looked for in any letter case in its own
// folder, listed once; a name asked twice is found once.
TEST(DiskFiles, FilesInAnyLetterCaseEachInItsOwnFolder) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("ortavia_nocase_" + std::to_string(::getpid()));
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  // XX.TPS must not match x.tps, and b/X.TPS must not be found for a name asked in folder a.
  for (const char* name : {"a/X.TPS", "a/x.tps", "a/Other.tps", "a/XX.TPS", "b/Y.TPS", "b/X.TPS"})
    std::ofstream(dir / name) << "x";
  auto in = [&](const char* name) { return (dir / name).string(); };
  struct Case {
    const char* name;
    std::vector<std::string> asked;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"one name, two files", {in("a/x.Tps")}, {in("a/X.TPS"), in("a/x.tps")}},
      {"two folders", {in("a/OTHER.tps"), in("b/y.tps")}, {in("a/Other.tps"), in("b/Y.TPS")}},
      {"a name asked twice, in two letter cases", {in("a/x.tps"), in("a/X.tps")}, {in("a/X.TPS"), in("a/x.tps")}},
      {"missing names and folders", {in("a/none.tps"), in("c/x.tps")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FilesNoCase(c.asked), c.found);
    if (c.asked.size() == 1) {
      // The single-name overload must give the same list as the vector form.
      EXPECT_EQ(FilesNoCase(std::string_view(c.asked[0])), c.found);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace rt
