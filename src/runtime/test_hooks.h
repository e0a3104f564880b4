// Seams for tests: what a test sets to watch the runtime or to keep it from
// ending the process, and resets between cases. The program never sets them;
// the runtime calls through them (HaltProgram the halt handler, the desktop
// settings the installed stand-in). What only tests call is named ...ForTesting.
#pragma once

#include <chrono>
#include <cstdint>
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

// Keeps only the bits of mask of each hash a HashSet64 holds (0: every hash is
// one, so each look-up meets another's); ~0 puts the whole hashes back.
void SetHashSetMaskForTesting(uint64_t mask);

// Each statement of a table's creation goes in a call of its own, where its
// server would take them in one (ServerDialect::takesBatch); false puts the
// dialect's choice back.
void SetCreationOneByOneForTesting(bool oneByOne);

}  // namespace rt

namespace rt::sys {

class SystemSettings;
// Installs a stand-in for the desktop settings (nullptr puts the platform's back).
void SetSystemSettingsForTesting(SystemSettings* settings);

}  // namespace rt::sys
