// The program's state in a test: set up as the program's start-up does, and
// undone in reverse order.
#include "support/program_state.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "app/migrate.h"
#include "app/migration_steps.h"
#include "app/program.h"
#include "app/test_hooks.h"
#include "dictionary/dictionary.h"
#include "dictionary/names.h"
#include "runtime/files/sqlite_file_driver.h"
#include "runtime/sql/sql_connect.h"
#include "runtime/sql/sql_driver.h"

namespace testsupport {

namespace fs = std::filesystem;

// Set for the life of a ProgramState only when its sqlDriver option is non-empty.
constexpr const char* kSqlDriverVariable = "ORTAVIA_SQL_DRIVER";

ThreadDictionary::ThreadDictionary() {
  // The reporter is in place before DictionaryInit, so anything the init reports goes through the
  // program's errors.
  app::ProgramErrors().Setup(state_);
  dict::SetReporter(&app::ProgramErrors());
  dict::DictionaryInit();
}

ThreadDictionary::~ThreadDictionary() {
  // Undone in the reverse order of set-up: the migration's old layout files first, the thread's
  // files last.
  app::ReleaseOldLayoutFiles();
  dict::DictionaryKill();
  dict::ReleaseThreadFiles();
}

Owners SqliteOwners(const std::string& dataDb, const std::string& serverDb) {
  // Both owners are on localhost, user admin, with an empty password; only the database differs.
  return {rt::BuildOwner("localhost", dataDb.c_str(), "admin", ""),
          rt::BuildOwner("localhost", serverDb.c_str(), "admin", "")};
}

MigrationPrelude::MigrationPrelude(const Owners& owners) {
  dict::DataOwner.Set(owners.data);
  dict::ServerOwner.Set(owners.server);
  // The table name variables are set to the tables' own names, so the migration reads USUAR and
  // USUAR_EXT unrenamed.
  dict::TableNameVarOf("USUAR")->Set("USUAR");
  dict::TableNameVarOf("USUAR_EXT")->Set("USUAR_EXT");
}

ProgramState::ProgramState(Options options) : options_(std::move(options)) {
  if (!options_.folder.empty()) {
    // Any folder left by an earlier run is removed, then re-made and entered; the previous
    // directory is kept so the destructor can return to it.
    folder_ = FolderOf(options_.folder);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    previousDir_ = fs::current_path();
    fs::current_path(folder_);
  }
  if (!options_.sqlDriver.empty()) {
    // The previous value is kept only when one was set; the destructor restores it or unsets the
    // variable.
    if (const char* previous = std::getenv(kSqlDriverVariable)) previousSqlDriver_ = previous;
    ::setenv(kSqlDriverVariable, options_.sqlDriver.c_str(), 1);
  }
  if (options_.drivers) {
    // As the program's main registers its drivers.
    if (options_.sql) rt::RegisterDriver(options_.sql);
    else rt::RegisterSqlDriver();
    if (options_.local) rt::RegisterDriver(options_.local);
    else rt::RegisterSqliteFileDriver();
  }
  if (options_.lifeTrace) app::SetLifeTraceForTesting(options_.lifeTrace);
  if (options_.systemSettings) rt::sys::SetSystemSettingsForTesting(options_.systemSettings);
  if (options_.resetModules) rt::ResetModulesForTesting();
  if (options_.windowLayer) ui_.emplace();
  // Owners take precedence: with them a prelude is set up and no separate dictionary is made.
  if (options_.owners) {
    prelude_.emplace(*options_.owners);
  } else if (options_.dictionary) {
    dictionary_.emplace();
  }
  switch (options_.halt) {
    // With kRecord the code goes to Record; with kThrow a halt with 3 throws "the program ended
    // with 3"; kAsIs leaves the handler alone.
    case Halt::kRecord: rt::SetHaltHandlerForTesting([this](int code) { Record(code); }); break;
    case Halt::kThrow:
      rt::SetHaltHandlerForTesting(
          [](int code) { throw std::runtime_error("the program ended with " + std::to_string(code)); });
      break;
    case Halt::kAsIs: break;
  }
}

ProgramState::~ProgramState() {
  // The handler is cleared first, before anything that set-up made is undone.
  if (options_.halt != Halt::kAsIs) rt::SetHaltHandlerForTesting({});
  // Old layout files are released only when a prelude or dictionary was made, and before either is
  // reset.
  if (prelude_ || dictionary_) app::ReleaseOldLayoutFiles();
  // Kept declarations are released while the prelude or dictionary they were made under still
  // exists.
  for (auto& decl : kept_) rt::ReleaseThreadFile(*decl);
  prelude_.reset();
  dictionary_.reset();
  ui_.reset();
  if (options_.resetModules) rt::ResetModulesForTesting();
  if (options_.systemSettings) rt::sys::SetSystemSettingsForTesting(nullptr);
  if (options_.lifeTrace) app::SetLifeTraceForTesting(nullptr);
  if (options_.drivers) {
    // The default drivers are put back whether or not the test gave its own.
    rt::RegisterSqlDriver();
    rt::RegisterSqliteFileDriver();
  }
  if (previousSqlDriver_) {
    ::setenv(kSqlDriverVariable, previousSqlDriver_->c_str(), 1);
  } else if (!options_.sqlDriver.empty()) {
    ::unsetenv(kSqlDriverVariable);
  }
  // The previous directory is entered again before the folder is removed.
  if (!folder_.empty()) {
    fs::current_path(previousDir_);
    fs::remove_all(folder_);
  }
}

fs::path ProgramState::FolderOf(const std::string& prefix) {
  // The process id keeps concurrent test processes apart: prefix "mig" and pid 4242 give "mig4242"
  // under the temp directory.
  return fs::temp_directory_path() / (prefix + std::to_string(::getpid()));
}

rt::FileDecl& ProgramState::Keep(std::unique_ptr<rt::FileDecl> decl) {
  kept_.push_back(std::move(decl));
  // The reference stays valid as more are kept: the vector holds pointers, and the declarations
  // themselves never move.
  return *kept_.back();
}

void ProgramState::Record(int code) {
  (options_.exitCode ? *options_.exitCode : exitCode_) = code;
  if (options_.onHalt) options_.onHalt(code);
}

}  // namespace testsupport
