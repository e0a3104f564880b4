// A test's scratch folder of local files: the local-file driver registered, a
// folder of the process's own under the temporary directory, and file
// instances of a declaration made for a path in it; all of it gone when the
// test ends.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/decl/file_block.h"
#include "runtime/decl/file_decl.h"
#include "runtime/files/sqlite_file_driver.h"

namespace testsupport {

class LocalFileFolder : public ::testing::Test {
 protected:
  // The declaration of a local file at a path.
  using MakeDecl = rt::FileDecl (*)(const std::string& path);
  // folder: the scratch folder's name (the process id is appended); decl:
  // what Instance declares.
  LocalFileFolder(std::string folder, MakeDecl decl) : folder_(std::move(folder)), makeDecl_(decl) {}

  void SetUp() override {
    rt::RegisterSqliteFileDriver();
    dir_ = std::filesystem::temp_directory_path() / (folder_ + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    files_.clear();
    std::filesystem::remove_all(dir_);
  }
  // A new instance of the declaration of the file name in the folder.
  rt::FileBlock& Instance(const std::string& name) {
    decls_.push_back(std::make_unique<rt::FileDecl>(makeDecl_((dir_ / name).string())));
    files_.push_back(std::make_unique<rt::FileBlock>(*decls_.back()));
    return *files_.back();
  }

  std::filesystem::path dir_;

 private:
  std::string folder_;
  MakeDecl makeDecl_;
  std::vector<std::unique_ptr<rt::FileDecl>> decls_;
  std::vector<std::unique_ptr<rt::FileBlock>> files_;
};

}  // namespace testsupport
