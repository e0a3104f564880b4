#include "runtime/files/disk_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "runtime/base/text.h"
#include "runtime/files/file_errors.h"

namespace rt {
namespace {

// The path a name stands for: as written, trailing blanks cut, when it is
// there, else the entry whose name differs only in letter case; none for a
// blank name.
std::optional<std::string> PathOfName(std::string_view name) {
  const std::string clipped(CLIP(name));
  if (clipped.empty()) return std::nullopt;
  return FindFileNoCase(clipped).value_or(clipped);
}

}  // namespace

void RemoveFileByName(std::string_view name) {
  namespace fs = std::filesystem;
  SetLastError(kNoError);
  const std::optional<std::string> named = PathOfName(name);
  if (!named) {
    SetLastError(kFileNotFound);
    return;
  }
  const fs::path path(*named);
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (!fs::exists(st)) {
    const fs::path parent = path.parent_path();
    SetLastError(!parent.empty() && !fs::is_directory(parent, ec) ? kPathNotFound : kFileNotFound);
    return;
  }
  if (fs::is_directory(st)) {
    SetLastError(kAccessDenied);
    return;
  }
  // Nothing removed without an error: the file went meanwhile.
  if (!fs::remove(path, ec) || ec)
    SetLastError(!ec || ec == std::errc::no_such_file_or_directory ? kFileNotFound : kAccessDenied, {},
                 ec ? ec.message() : std::string());
}

std::optional<FileIdentity> IdentityOfFile(std::string_view name) {
  const std::optional<std::string> path = PathOfName(name);
  struct stat st {};
  if (!path || ::stat(path->c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      static_cast<int64_t>(st.st_size),
                      static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

namespace {

// Appends to matches each entry of folder whose name is one of names in any
// letter case, as folder / entry. Each name is compared where the listing
// holds it, nothing allocated for it: the folder may hold thousands of files.
void AddFolderMatches(const std::filesystem::path& folder, const std::vector<std::string>& names,
                      std::vector<std::string>& matches) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view found(entry->d_name);
    if (std::any_of(names.begin(), names.end(), [found](std::string_view n) { return SameText(found, n); }))
      matches.push_back((folder / found).string());
  }
}

}  // namespace

std::vector<std::string> FilesNoCase(const std::vector<std::string>& names) {
  namespace fs = std::filesystem;
  // The names by folder, each folder listed once.
  std::map<fs::path, std::vector<fs::path>> byFolder;
  for (const std::string& name : names) {
    const fs::path path(name);
    byFolder[path.parent_path()].push_back(path);
  }
  std::vector<std::string> matches;
  for (const auto& [folder, paths] : byFolder) {
    std::vector<std::string> wanted;
    for (const fs::path& path : paths) wanted.push_back(path.filename().string());
    const size_t before = matches.size();
    AddFolderMatches(folder, wanted, matches);
    // A folder that cannot be listed may still hold the names themselves.
    std::error_code ec;
    if (matches.size() == before)
      for (const fs::path& path : paths)
        if (fs::exists(fs::symlink_status(path, ec))) matches.push_back(path.string());
  }
  std::sort(matches.begin(), matches.end());
  return matches;
}

std::vector<std::string> FilesNoCase(std::string_view name) { return FilesNoCase(std::vector{std::string(name)}); }

std::optional<std::string> FindFileNoCase(std::string_view name) {
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(std::string(name), ec))) return std::string(name);
  std::vector<std::string> matches = FilesNoCase(name);
  if (matches.empty()) return std::nullopt;
  return matches.front();  // the same choice on every run
}

}  // namespace rt
