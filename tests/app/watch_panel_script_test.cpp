// The watch panel example as a headless run with --user-screen and --watch-csv, the window's
// clicks and slider move injected as the window would report them: the buttons step the watched
// variable, the scroller's variable scales the watched sine, and the screen, the variables, the
// samples and the CSV rows all tell the same story.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>

#include "app/application.h"
#include "app/command_line.h"
#include "app/user_screen_subsystem.h"
#include "app/watch_subsystem.h"
#include "interp/script_program.h"
#include "test_support.h"

namespace busprobe {
namespace {

// The script's sine at a sample time, as the interpreter's isin(time, 1000, 100) computes it.
int Sine(double timeSec) {
  const int64_t ms = static_cast<int64_t>(std::trunc(timeSec * 1000.0 + 1e-6));
  return static_cast<int>(
      std::trunc(100 * std::sin(static_cast<double>(ms % 999) * 2 * std::numbers::pi / 1000)));
}

// The runs of equal values, in order: 0 0 1 1 2 gives 0 1 2.
std::vector<double> Runs(const std::vector<double>& values) {
  std::vector<double> runs;
  for (double v : values)
    if (runs.empty() || runs.back() != v) runs.push_back(v);
  return runs;
}

class WatchPanelScriptTest : public ::testing::Test {
 protected:
  WatchPanelScriptTest() {
    clock.setAutoAdvance(0.001);
    AppOptions o;
    o.configDir = dir.path();
    o.lockDir = locks.path();
    app = std::make_unique<Application>(ui, clock, o);
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) {
      const double next = clock.nowMs() + 50.0;
      app->tick();
      if (clock.nowMs() < next) clock.set(next);
    }
  }
  double variable(const char* name) {
    InterpState& state = app->subsystem<ScriptProgram>().interpState();
    const int entry = state.findVariable(name);
    EXPECT_GE(entry, 0) << name;
    if (entry < 0) return -1;
    const ScriptValue& v = state.variable(entry).value;
    return v.type == kTypeFloat ? v.f : v.i;
  }

  ManualClock clock{1000};
  test::ScratchDir locks, dir;
  test::RecordingUi ui;
  std::unique_ptr<Application> app;
};

TEST_F(WatchPanelScriptTest, ButtonsAndScrollerSteerTheWatchesAndTheRecordsAgree) {
  const std::string script = std::string(BUSPROBE_SOURCE_DIR) + "/examples/watch_panel.bpr";
  const std::string screenFile = dir.file("screen.txt"), csvFile = dir.file("watches.csv");
  const char* argv[] = {"busprobe",      "--headless",       "--run",       script.c_str(),
                        "--user-screen", screenFile.c_str(), "--watch-csv", csvFile.c_str()};
  CommandLine commandLine;
  std::string error;
  ASSERT_TRUE(ParseCommandLine(8, argv, commandLine, error)) << error;
  std::vector<HeadlessJob> jobs = app->headlessJobs(commandLine);
  for (HeadlessJob& job : jobs) {
    if (job.beforeStartUp) {
      ASSERT_TRUE(job.beforeStartUp()) << job.name;
    }
  }
  app->startUp();
  app->settings().interp.txDelay = 0;
  ticks(6);
  for (HeadlessJob& job : jobs) {
    if (job.start) {
      ASSERT_TRUE(job.start()) << job.name;
    }
  }
  ticks(10);
  ScriptProgram& program = app->subsystem<ScriptProgram>();
  UserScreenSession& session = app->subsystem<UserScreenSession>();
  ASSERT_TRUE(program.running()) << program.lastErrorText();
  ASSERT_TRUE(session.screen().isOpen());
  EXPECT_EQ(session.screen().scroller(1).position, 200);  // gain := 2.0 moved the slider

  session.clickButton(1);
  ticks(10);
  session.clickButton(1);
  ticks(10);
  session.moveScroller(1, 500);
  ticks(10);
  session.clickButton(2);
  ticks(10);
  EXPECT_EQ(variable("level"), 1);
  EXPECT_EQ(variable("gain"), 5.0);
  session.clickButton(3);
  ticks(4);
  EXPECT_FALSE(program.running());
  EXPECT_FALSE(program.stoppedByError()) << program.lastErrorText();
  for (HeadlessJob& job : jobs) {
    if (job.afterRun) {
      EXPECT_FALSE(job.afterRun()) << job.name;
    }
  }

  // The fixed metric (12 pixels a line, 7 a character); a value line rewritten in place replaces
  // the old one and moves to the end of the drawing order.
  std::ifstream in(screenFile);
  std::stringstream screen;
  screen << in.rdbuf();
  EXPECT_EQ(screen.str(),
            "window -1 -1 400 300 Watch panel\n"
            "text 10 10 217 12 Up/Down step the watch 'level',\n"
            "text 10 22 238 12 the scroller sets the wave's gain.\n"
            "text 10 70 84 12 gain  =  5.0\n"
            "text 10 50 63 12 level = 1\n"
            "text 10 120 161 12 done: level 1, gain 5.0\n"
            "button 1 9 225 117 25 Up\n"
            "button 2 135 225 117 25 Down\n"
            "button 3 261 225 117 25 Quit\n"
            "scroller 1 4 268 392 32 gain=5.0\n");

  // Every sample of the run: the level took the steps 0, 1, 2, 1; the wave was the sine at the
  // sample's time scaled by 2, then by 5.
  const WatchSampleStore& store = app->subsystem<WatchSubsystem>().sampler().store();
  ASSERT_GT(store.size(), 40u);
  std::vector<double> levels, gains;
  for (uint64_t n = store.first(); n < store.end(); ++n) {
    const WatchSample& s = store.at(n);
    ASSERT_TRUE(s.sampled(0) && s.sampled(1));
    ASSERT_FALSE(s.error(0) || s.error(1)) << s.timeSec;
    levels.push_back(s.value[0]);
    const int sine = Sine(s.timeSec);
    if (sine != 0) gains.push_back(s.value[1] / sine);
  }
  EXPECT_EQ(Runs(levels), (std::vector<double>{0, 1, 2, 1}));
  EXPECT_EQ(Runs(gains), (std::vector<double>{2, 5}));

  // The CSV holds the same samples: its last rows are the store's last samples.
  std::ifstream csv(csvFile);
  std::string line, last;
  int rows = 0;
  std::getline(csv, line);
  EXPECT_EQ(line, "time_s,level,\"gain * isin(time, 1000, 100)\"");
  while (std::getline(csv, line)) {
    ++rows;
    last = line;
  }
  EXPECT_GE(static_cast<uint64_t>(rows), store.size());
  const WatchSample& newest = store.at(store.end() - 1);
  char expected[96];
  std::snprintf(expected, sizeof expected, ",%g,%g", newest.value[0], newest.value[1]);
  EXPECT_NE(last.find(expected), std::string::npos) << last << " vs " << expected;
}

}  // namespace
}  // namespace busprobe
