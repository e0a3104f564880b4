// The file statements the migration runs, each answering its outcome: the
// code it left in the thread's error state and, for an error, the texts a
// message gives it, read at once, before the next statement replaces them.
#pragma once

#include <string>

#include "runtime/base/outcome.h"
#include "runtime/decl/file_block.h"
#include "runtime/files/file_errors.h"

namespace app {

// A file statement's outcome. The default is success.
class [[nodiscard]] FileStatus {
 public:
  FileStatus() = default;
  // The outcome of the file statement just run.
  static FileStatus OfLast();

  bool ok() const { return code_ == rt::kNoError; }
  explicit operator bool() const { return ok(); }
  int code() const { return code_; }
  bool Is(int code) const { return code_ == code; }
  // The error as a message tells it (its "%ErrorText"); empty on success.
  const std::string& text() const { return text_; }
  // Why a record could not be read: the reader's own words where it gave
  // some (a value its field cannot hold, ...), else text().
  const std::string& ReadProblem() const { return fileText_.empty() ? text_ : fileText_; }
  // Success, or text() as the reason.
  rt::Outcome<void> outcome() const;

 private:
  int code_ = rt::kNoError;
  std::string text_;
  std::string fileText_;
};

// Each runs one file statement and answers its outcome.
namespace run {
// OPEN for reading and writing, other writers kept out.
FileStatus Open(rt::FileBlock& file);
FileStatus Create(rt::FileBlock& file);
// A statement through the SQL pass-through of the table that carries it.
FileStatus Sql(rt::FileBlock& carrier, const std::string& statement);
FileStatus Next(rt::FileBlock& file);
FileStatus Get(rt::FileBlock& file, rt::KeyDescriptor& key);
FileStatus Add(rt::FileBlock& file);
FileStatus Flush(rt::FileBlock& file);
FileStatus BeginTransaction(rt::FileBlock& file);
FileStatus CommitTransaction(rt::FileBlock& file);
FileStatus RollbackTransaction(rt::FileBlock& file);
}  // namespace run

}  // namespace app
