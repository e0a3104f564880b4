// The local files of the old layouts the migration reads, as a test makes
// them: their tables' CREATE TABLE.
#pragma once

#include <string>

namespace testsupport {

// The CREATE TABLE of a local file of the old RefereExtCove layout, table name given.
std::string LocalCoveTable(const std::string& name);
// The CREATE TABLE of the local file of the old USUAR_EXT layout.
std::string LocalUsersTable();

}  // namespace testsupport
