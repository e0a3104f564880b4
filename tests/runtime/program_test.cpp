// The module walks at start and end, later threads, and the end of the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/base/program.h"
#include "runtime/test_hooks.h"
#include "support/fake_ui.h"
#include "support/program_state.h"

namespace rt {
namespace {

std::vector<std::string> calls;

template <int N>
struct Mod {
  static void Start() { calls.push_back("start" + std::to_string(N)); }
  static void End() { calls.push_back("end" + std::to_string(N)); }
  static void ThreadStart() { calls.push_back("tstart" + std::to_string(N) + "@" + std::to_string(CurrentThreadNumber())); }
  static void ThreadEnd() { calls.push_back("tend" + std::to_string(N) + "@" + std::to_string(CurrentThreadNumber())); }
  static void Files() { calls.push_back("files" + std::to_string(N) + "@" + std::to_string(CurrentThreadNumber())); }
  static ModuleRecord Full(int priority) {
    return {priority, Start, End, ThreadStart, ThreadEnd, nullptr, Files};
  }
};

class ModuleWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    state_.emplace(testsupport::ProgramState::Options{
        .resetModules = true, .onHalt = [](int code) { calls.push_back("halt " + std::to_string(code)); }});
  }
  void TearDown() override { state_.reset(); }
  std::optional<testsupport::ProgramState> state_;
};

// The table is walked by descending priority, with table order breaking ties, so Mod<5> at 19
// comes first and then records 1, 2, 3, 4 and 6 at 5; records at 0 and 256 lie outside 1..255 and
// never run.
TEST_F(ModuleWalk, StartByDescendingPriorityThenTableOrderEndInReverse) {
  // The program's four records at priority 5 (one full, three partial), a
  // runtime record above them, a class library record after them, and
  // records outside 1..255 that never run.
  const std::vector<ModuleRecord> table = {
      Mod<1>::Full(5),
      {5, Mod<2>::Start, nullptr, nullptr, nullptr, nullptr, nullptr},
      {5, Mod<3>::Start, nullptr, nullptr, nullptr, nullptr, nullptr},
      {5, Mod<4>::Start, nullptr, nullptr, Mod<4>::ThreadEnd, nullptr, nullptr},
      Mod<5>::Full(19),
      Mod<6>::Full(5),
      Mod<7>::Full(0),
      Mod<8>::Full(256),
  };
  // RuntimeStart returns 1, the same number the starting thread then reports as its own.
  EXPECT_EQ(RuntimeStart(table), 1);
  EXPECT_EQ(CurrentThreadNumber(), 1);
  // For each record the files routine runs before start and start before thread start, all on
  // thread 1; records 2 to 4 have only a start routine, so only "start" shows for them.
  EXPECT_EQ(calls, (std::vector<std::string>{"files5@1", "start5", "tstart5@1", "files1@1", "start1",
                                              "tstart1@1", "start2", "start3", "start4", "files6@1",
                                              "start6", "tstart6@1"}));
  calls.clear();
  EXPECT_THROW(HaltProgram(0), ProgramHalted);
  // The end walk runs in reverse start order, with each record's thread end before its end; record
  // 4 has a thread end but no end, and records 2 and 3 have neither, so they add nothing. onHalt
  // comes last.
  EXPECT_EQ(calls, (std::vector<std::string>{"tend6@1", "end6", "tend4@1", "tend1@1", "end1", "tend5@1",
                                              "end5", "halt 0"}));
  // A second halt does not walk again.
  calls.clear();
  // The second halt still reaches onHalt with its own code and still throws, but it runs no module
  // routine again.
  try {
    HaltProgram(3);
  } catch (const ProgramHalted& h) {
    EXPECT_EQ(h.exitCode, 3);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"halt 3"}));
}

TEST_F(ModuleWalk, LaterThreadRunsOnlyThePerThreadRoutinesOnce) {
  // Priority 9 puts Mod<2> before Mod<1> at start, so its routines lead and its thread end comes
  // last.
  RuntimeStart({Mod<1>::Full(5), Mod<2>::Full(9)});
  calls.clear();
  int numberInside = -1;
  RunThread([&] {
    numberInside = CurrentThreadNumber();
    TouchThreadData();  // already touched: nothing runs again
    calls.push_back("body");
  });
  EXPECT_EQ(numberInside, 2);
  // The new thread gets only the files and thread-start routines before the body and thread end
  // after it, never start or end, and these run on thread 2.
  EXPECT_EQ(calls, (std::vector<std::string>{"files2@2", "tstart2@2", "files1@2", "tstart1@2", "body",
                                              "tend1@2", "tend2@2"}));
  calls.clear();
  RunThread([] {});
  // The second thread is number 3, so numbers are not reused, and the main thread keeps 1.
  EXPECT_EQ(calls.front(), "files2@3");
  EXPECT_EQ(CurrentThreadNumber(), 1);

  // A thread that never touched thread data has no number.
  std::thread([&] { numberInside = CurrentThreadNumber(); }).join();
  EXPECT_EQ(numberInside, 0);
}

TEST_F(ModuleWalk, MainProcedureThenExitHook) {
  // The hooks reach the log through a static, so these lambdas capture nothing.
  static std::vector<std::string>* log = &calls;
  SetExitHook([] { log->push_back("exit hook"); });
  RunMainProcedure([] { log->push_back("main"); });
  EXPECT_EQ(calls, (std::vector<std::string>{"main", "exit hook"}));
  // Returning from the main procedure and running the exit hook does not shut the runtime down;
  // only RuntimeShutdown does.
  EXPECT_FALSE(RuntimeIsShutDown());
  RuntimeShutdown();
  EXPECT_TRUE(RuntimeIsShutDown());
}

TEST(OnceGuard, SetUpOnceAndReentryStops) {
  // Guard value 0 means not yet set up: the first enter returns false, so the caller does the
  // setup, and it marks the guard -1 until OnceGuardDone.
  int guard = 0;
  EXPECT_FALSE(OnceGuardEnter(guard));
  EXPECT_EQ(guard, -1);
  OnceGuardDone(guard);
  EXPECT_TRUE(OnceGuardEnter(guard));
  EXPECT_TRUE(OnceGuardEnter(guard));

  int running = 0;
  EXPECT_FALSE(OnceGuardEnter(running));
  // Entering again while the guard is still -1 is re-entry during setup and ends the process with
  // runtime error 411.
  EXPECT_DEATH(OnceGuardEnter(running), "Runtime error 411");
}

// This runs inside the death-test child with no fixture, so it clears the module table itself. The
// only routine it sets is an end routine that writes to stderr, so the exit test can see that the
// end walk ran before the process ended with the code.
void StartAndHalt(int code) {
  ResetModulesForTesting();
  ModuleRecord rec;
  rec.priority = 5;
  rec.end = [] { std::fputs("module end\n", stderr); };
  RuntimeStart({rec});
  HaltProgram(code);
}

TEST(HaltProgramTest, EndsTheProcessWithTheCodeAfterTheEndWalk) {
  EXPECT_EXIT(StartAndHalt(7), ::testing::ExitedWithCode(7), "module end");
}

// A fatal runtime error is shown in a box while a window layer is installed,
// else written to stderr; either way the process then ends with exit code 1.
TEST(RuntimeErrorHaltTest, ShownInABoxWithWindowsElseOnStderrThenEndsWithOne) {
  // The threadsafe style makes the death-test child re-run the test binary up to this test,
  // instead of only forking the current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testsupport::FakeWindowLayer layer;
        layer.answer = [](const testsupport::MessageBoxCall& box) {
          // The fake box writes its caption and text to stderr, where the exit matcher reads them.
          std::fprintf(stderr, "box [%s] %s\n", box.caption.c_str(), box.text.c_str());
          return ui::BUTTON_OK;
        };
        RuntimeErrorHalt(501, "Make UFO Error");
      },
      ::testing::ExitedWithCode(1), "box \\[Runtime Error 501\\] Make UFO Error");
  // With no window layer installed, the error goes straight to stderr as "Runtime Error <n>:
  // <text>".
  EXPECT_EXIT(RuntimeErrorHalt(411, "Once Error"), ::testing::ExitedWithCode(1), "^Runtime Error 411: Once Error");
}

}  // namespace
}  // namespace rt
