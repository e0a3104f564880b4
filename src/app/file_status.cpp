#include "app/file_status.h"

#include "runtime/files/files.h"

namespace app {

FileStatus FileStatus::OfLast() {
  FileStatus status;
  status.code_ = rt::LastErrorCode();
  if (status.ok()) return status;
  status.text_ = rt::ErrorTextForMessage();
  status.fileText_ = rt::LastFileErrorText();
  return status;
}

rt::Outcome<void> FileStatus::outcome() const {
  if (ok()) return {};
  return rt::Reason{text_};
}

namespace run {

FileStatus Open(rt::FileBlock& file) {
  rt::OPEN(file, rt::kAccessReadWriteDenyWrite);
  return FileStatus::OfLast();
}

FileStatus Create(rt::FileBlock& file) {
  rt::CREATE(file);
  return FileStatus::OfLast();
}

FileStatus Sql(rt::FileBlock& carrier, const std::string& statement) {
  rt::SET_PROPERTY(carrier, rt::FilePropSql, statement);
  return FileStatus::OfLast();
}

FileStatus Next(rt::FileBlock& file) {
  rt::NEXT(file);
  return FileStatus::OfLast();
}

FileStatus Get(rt::FileBlock& file, rt::KeyDescriptor& key) {
  rt::GET(file, key);
  return FileStatus::OfLast();
}

FileStatus Add(rt::FileBlock& file) {
  rt::ADD(file);
  return FileStatus::OfLast();
}

FileStatus Flush(rt::FileBlock& file) {
  rt::FLUSH(file);
  return FileStatus::OfLast();
}

FileStatus BeginTransaction(rt::FileBlock& file) {
  rt::BeginTransaction(file);
  return FileStatus::OfLast();
}

FileStatus CommitTransaction(rt::FileBlock& file) {
  rt::CommitTransaction(file);
  return FileStatus::OfLast();
}

FileStatus RollbackTransaction(rt::FileBlock& file) {
  rt::RollbackTransaction(file);
  return FileStatus::OfLast();
}

}  // namespace run
}  // namespace app
