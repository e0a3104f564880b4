// Seams for tests: what a test sets to watch the runtime or to keep it from
// ending the process, and resets between cases. The program never sets them;
// the runtime calls through them (HaltProgram the halt handler, the desktop
// settings the installed stand-in). What only tests call is named ...ForTesting.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace rt {

// Called by HaltProgram instead of ending the process; HaltProgram then throws
// ProgramHalted so that the caller never goes on. An empty handler restores exiting.
void SetHaltHandlerForTesting(std::function<void(int)> handler);
struct ProgramHalted {
  int exitCode;
};
// Forgets every registered module and the state of the walks.
void ResetModulesForTesting();

// The bounds of the waits on an SQL server (server_watch.h), shorter than the
// program's so that a test of a silent server ends soon; nullopt puts the
// program's back.
struct ServerBounds {
  std::chrono::milliseconds login;
  std::chrono::milliseconds statement;
};
void SetServerBoundsForTesting(std::optional<ServerBounds> bounds);

}  // namespace rt

namespace rt::sys {

class SystemSettings;
// Installs a stand-in for the desktop settings (nullptr puts the platform's back).
void SetSystemSettingsForTesting(SystemSettings* settings);

}  // namespace rt::sys
