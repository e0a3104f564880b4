// Whole files read and replaced on the platform's file system (POSIX).
#include "runtime/base/platform_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

namespace rt {

namespace {

// Writes all of text to fd; false at the first failure.
bool WriteAll(int fd, std::string_view text) {
  // A write may take only part of the text, so it repeats; an interrupted call is retried, and a
  // write of 0 bytes fails instead of looping forever.
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadOwnFile(const std::string& path) {
  // O_NOFOLLOW makes the open fail on a link; O_NONBLOCK keeps it from waiting on a pipe, which
  // fstat then rejects.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat st {};
  // fstat checks the file actually opened, not whatever the path names a moment later.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    text.emplace();
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) text->append(buf, static_cast<size_t>(n));
    // A read error drops the partial text, so a truncated file is never returned.
    if (n < 0) text.reset();
  }
  ::close(fd);
  return text;
}

PathKind KindAt(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return PathKind::Nothing;
  if (S_ISREG(st.st_mode)) return PathKind::RegularFile;
  return S_ISLNK(st.st_mode) ? PathKind::SymbolicLink : PathKind::Other;
}

bool ReplaceFile(const std::string& path, std::string_view text) {
  struct stat old {};
  const bool there = ::lstat(path.c_str(), &old) == 0;
  if (there && S_ISLNK(old.st_mode)) return false;
  const bool hadFile = there && S_ISREG(old.st_mode);
  // Rename needs only the folder's write right, so an existing file the user may not write is
  // refused here.
  if (hadFile && ::access(path.c_str(), W_OK) != 0) return false;

  const std::filesystem::path target(path);
  // The new file sits in the target's folder, so the rename stays within one file system:
  // "/a/settings" gives names like "/a/.settings.<pid>-<n>.tmp".
  const std::string stem = (target.parent_path() / ("." + target.filename().string() + ".")).string();
  std::string temp;
  int fd = -1;
  const auto seed = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = stem + std::to_string(::getpid()) + "-" + std::to_string((seed + attempt) & 0xFFFFFF) + ".tmp";
    // O_EXCL: a name already taken, a link among them, is never opened.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a taken name leads to another try, up to 100; any other error ends the replacement.
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  // Permissions are copied and the data flushed to disk before the rename, so the file that
  // appears holds its whole text.
  bool ok = WriteAll(fd, text) && (!hadFile || ::fchmod(fd, old.st_mode & 07777) == 0) && ::fsync(fd) == 0;
  // close runs even after a failure, so the descriptor is always released; a failed close also
  // fails.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace rt
