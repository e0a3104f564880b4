// The settings store: window positions in a profile file of sections and
// "key=value" entries. Sections and keys compare without letter case; a
// missing or unreadable file, and a symbolic link, has no values; lines that
// are neither a section header nor an entry are skipped on reading and kept on
// writing, and every line keeps its bytes (a NUL among them); a write creates
// the file, keeps every other section and entry and replaces only the entry
// written. The file is replaced whole at each write (written beside it, then
// renamed over it). A file that is there but is not read (one the program may
// not read, or a symbolic link, never followed) is never replaced: its
// sections would be lost. A link is also told to the user, once a store is set
// up, as the window positions are then not kept.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/ui/ui.h"

namespace classlib {

// A profile file read into memory, edited and written back.
class ProfileFile {
 public:
  // Reads the file; a missing or unreadable one, or a link, gives an empty
  // profile. One that is there but cannot be read, and a link, is never
  // replaced by Save.
  static ProfileFile Load(const std::string& path);
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // Writes every line into a new file that replaces the one at path; false
  // (the old file as it was, no new file left) when that cannot be done.
  bool Save(const std::string& path) const;
  // Whether a symbolic link stood at the path when it was loaded.
  bool IsLink() const { return kept_ == Kept::Link; }

 private:
  // Why a file at the path is kept as it is: none, or what stands there unread.
  enum class Kept { None, Unread, Link };
  std::vector<std::string> lines_;  // without their line ends
  std::string eol_ = "\r\n";
  std::string bom_;  // the UTF-8 byte-order mark the file began with, written back; empty: none
  Kept kept_ = Kept::None;
};

class IniStore {
 public:
  static constexpr size_t kFileNameSize = 259;
  static constexpr const char* kSectorsSection = "Sectors";
  static constexpr const char* kSectorsEntry = "__Dont_Touch_Me__";

  IniStore() = default;
  virtual ~IniStore() = default;

  // Remembers the file (name cut to 259 characters) and the storage kind
  // (0: a profile file) and reads the store's section list.
  void Setup(std::string_view fileName, int kind = 0);
  // Writes the section list back and releases it.
  void Teardown();
  void RestoreWindow(std::string_view procName, rt::ui::Window& window);
  void SaveWindow(std::string_view procName, rt::ui::Window& window);
  void ProgramEndHook() {}

  // Read and write one entry of the store's file.
  std::optional<std::string> Fetch(std::string_view section, std::string_view key);
  void Update(std::string_view section, std::string_view key, std::string_view value);

  const std::string& fileName() const { return fileName_; }
  // The sections the store keeps, in the order first written.
  const std::vector<std::string>& sections() const { return sections_; }

 private:
  void NoteSection(std::string_view section);
  // Saves the profile to the store's file, the last step of a change; a link
  // there is told once, after the store's lock (held by guard) is let go.
  void Store(const ProfileFile& profile, std::unique_lock<std::mutex>& guard);
  std::mutex lock_;
  std::string fileName_;
  int kind_ = 0;
  bool linkTold_ = false;
  std::vector<std::string> sections_;
};

}  // namespace classlib
