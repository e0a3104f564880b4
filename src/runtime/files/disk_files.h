// Files on disk found and removed by name: a name that is not there as written
// is looked for without regard to letter case, as on the platform's file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// Deletes a disk file; a name that is not there as written is looked for
// without regard to letter case, as on the platform's file system.
void RemoveFileByName(std::string_view name);
// What tells a file at a name from another put there since, or from itself
// written since: the file itself (device and inode), its size and the time of
// its last change (which no tool can set back, as it can the time of writing).
struct FileIdentity {
  uint64_t device = 0, inode = 0;
  int64_t size = 0, changedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of the file of that name, found as RemoveFileByName finds it
// (a link answering for the file it leads to); none where there is none.
std::optional<FileIdentity> IdentityOfFile(std::string_view name);
// The path of the existing file of that name: as written when it is there,
// else the first entry of its directory whose name differs only in letter case.
std::optional<std::string> FindFileNoCase(std::string_view name);
// Every file of name's folder whose name is name's in any letter case, sorted.
std::vector<std::string> FilesNoCase(std::string_view name);
// The same for several names, each folder listed once.
std::vector<std::string> FilesNoCase(const std::vector<std::string>& names);

}  // namespace rt
