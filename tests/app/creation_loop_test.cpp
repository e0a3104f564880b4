// The creation loop over a scripted driver: the step at which each table's
// relations are attached, the tables two relations away that a step reaches
// without opening them, and what the progress window paints.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/create_schema.h"
#include "app/repaint_throttle.h"
#include "dictionary/dictionary.h"
#include "runtime/base/program.h"
#include "support/fake_ui.h"
#include "support/program_state.h"
#include "support/test_driver.h"

namespace {

using testsupport::DriverOp;

TEST(CreationLoop, EachTablesRelationsAreAttachedAtItsOwnStep) {
  // Steps of the creation list, counted from 1.
  const std::map<std::string, int> attachedAt = {
      {"HDSCRAP", 1},           {"ACCESORIOS", 28}, {"CTRSCRAP", 42},  {"ORP_CONSUMO", 55},  {"DTSCRAP", 95},
      {"ENTRADEQ", 181},        {"ENTRADSM", 183},  {"ENTRADAS", 195}, {"REFERENCIAS", 196}, {"SALIDAS", 199},
      {"MERCANCIAS", 202},      {"ANE_FACT", 245},  {"PAI_DET", 252},  {"DTADIC", 262},      {"REFERESM", 273},
      {"REFEREEQ", 274},        {"REFEDEF", 275},   {"SALIDADE", 295}, {"SALIDASM", 296},    {"SALIDAEQ", 298},
      {"ADIC_MERCANCIAS", 327},
  };
  if (rt::CurrentThreadNumber() == 0) rt::RuntimeStart({});
  // The program's drivers registered again at the end, over the scripted one.
  testsupport::ProgramState program(
      {.drivers = true, .dictionary = true, .halt = testsupport::Halt::kAsIs, .windowLayer = true});
  auto sql = testsupport::InstallScriptedDriver("MSSQL");

  // Before each step's own open: the tables whose relations are attached so far.
  auto attached = [] {
    std::set<std::string> out;
    for (const auto& t : dict::Tables())
      if (dict::TableRelationsRef(t.decl.label)->deferedRelationsDone) out.insert(t.decl.label);
    return out;
  };
  std::vector<std::string> opened;
  std::vector<std::set<std::string>> before;
  sql->SetHook(DriverOp::Open, [&](rt::FileBlock& f, const rt::KeyDescriptor*) {
    opened.push_back(f.decl().label);
    before.push_back(attached());
    return -1;
  });
  testsupport::FakeWindowLayer& ui = program.ui();
  auto progress = ui.BuildWindow("Ortavia$Ortav004", app::kProgressLabel, {}, false);
  app::CreateTablesLoop(*progress);
  before.push_back(attached());

  // One open per step, each table by its own step only.
  const auto list = dict::CreationList();
  ASSERT_EQ(opened.size(), list.size());
  for (size_t i = 0; i < list.size(); ++i) ASSERT_EQ(opened[i], list[i].label) << "step " << i + 1;
  std::map<std::string, int> got;
  for (size_t step = 1; step < before.size(); ++step)
    for (const std::string& t : before[step])
      if (!before[step - 1].count(t)) got[t] = static_cast<int>(step);
  std::map<std::string, int> withRelations;
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string label(list[i].label);
    EXPECT_EQ(got[label], static_cast<int>(i + 1)) << label;
    if (!list[i].relations->relations->empty()) withRelations[label] = got[label];
  }
  EXPECT_EQ(withRelations, attachedAt);
  EXPECT_TRUE(ui.boxes.empty());
}

// A progress window that notes its label and bar each time it is painted.
struct Painted {
  std::string text, value;
  bool operator==(const Painted&) const = default;
  friend void PrintTo(const Painted& p, std::ostream* os) { *os << "\"" << p.text << "\" at " << p.value; }
};
class PaintedWindow : public testsupport::FakeWindow {
 public:
  std::vector<Painted> painted;
  void RedrawControls(int first, int last) override {
    painted.push_back(
        {GetProperty(app::kProgressText, rt::ui::PROP_Text), GetProperty(app::kProgressBar, rt::ui::PROP_Progress)});
    FakeWindow::RedrawControls(first, last);
  }
};

// The throttle's clock moving on by step at each look: every table painted,
// one in two, or only the first (the last table's update then held back).
// Whatever it holds back, the label shown always matches the bar, the steps
// shown go forward, and the end, the bar full, is always painted.
TEST(CreationLoop, PaintsAsTheThrottleLetsAndAlwaysTheEnd) {
  struct Case {
    const char* name;
    std::chrono::milliseconds step;
    size_t every;  // a table painted out of every this many
  };
  const Case cases[] = {
      {"every table", app::RepaintThrottle::kInterval, 1},
      {"one in two", app::RepaintThrottle::kInterval / 2, 2},
      {"the first only", std::chrono::milliseconds(0), 0},
  };
  if (rt::CurrentThreadNumber() == 0) rt::RuntimeStart({});
  testsupport::ProgramState program(
      {.drivers = true, .dictionary = true, .halt = testsupport::Halt::kAsIs, .windowLayer = true});
  auto sql = testsupport::InstallScriptedDriver("MSSQL");
  const auto list = dict::CreationList();
  const std::string total = std::to_string(list.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    app::RepaintThrottle painter([&now, &c] { return now += c.step; });
    PaintedWindow progress;
    app::CreateTablesLoop(progress, painter);

    ASSERT_GE(progress.painted.size(), 2u);
    // The end, painted last and shown on the screen at once.
    EXPECT_EQ(progress.painted.back(), (Painted{"Proceso terminado.", total}));
    EXPECT_EQ(progress.record().refreshes, 1);
    // Before it, the tables painted, each with its own place on the bar.
    std::vector<size_t> steps;
    for (size_t i = 0; i + 1 < progress.painted.size(); ++i) {
      const Painted& p = progress.painted[i];
      const size_t k = static_cast<size_t>(std::stoul(p.value));
      ASSERT_TRUE(k >= 1 && k <= list.size()) << p.value;
      EXPECT_EQ(p.text, "Creando archivo: " + std::string(list[k - 1].label) + " ");
      steps.push_back(k);
    }
    std::vector<size_t> expected;
    for (size_t k = 1; k <= list.size(); ++k)
      if (k == 1 || (c.every && (k - 1) % c.every == 0)) expected.push_back(k);
    EXPECT_EQ(steps, expected);
  }
}

}  // namespace

// Whatever the throttle holds back, the window holds each table's label and
// place on the bar while that table is made: a message the table raises
// stands over its own step, not over the last one painted.
TEST(CreationLoop, EachTablesLabelAndPlaceStandWhileItIsMade) {
  if (rt::CurrentThreadNumber() == 0) rt::RuntimeStart({});
  testsupport::ProgramState program(
      {.drivers = true, .dictionary = true, .halt = testsupport::Halt::kAsIs, .windowLayer = true});
  auto sql = testsupport::InstallScriptedDriver("MSSQL");
  const auto list = dict::CreationList();
  // The clock stands still: only the first table is painted.
  const auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  app::RepaintThrottle painter([now] { return now; });
  PaintedWindow progress;
  std::vector<Painted> whileMade;
  sql->SetHook(DriverOp::Open, [&](rt::FileBlock&, const rt::KeyDescriptor*) {
    whileMade.push_back({progress.GetProperty(app::kProgressText, rt::ui::PROP_Text),
                         progress.GetProperty(app::kProgressBar, rt::ui::PROP_Progress)});
    return -1;
  });
  app::CreateTablesLoop(progress, painter);
  ASSERT_EQ(whileMade.size(), list.size());
  for (size_t i = 0; i < list.size(); ++i)
    EXPECT_EQ(whileMade[i], (Painted{"Creando archivo: " + std::string(list[i].label) + " ", std::to_string(i + 1)}))
        << "step " << i + 1;
}
