// The watch list in the running application: the script words def_watch and scope with their
// refusals, sampling on the tick with the script evaluator (time, variables, frame reads), the
// Run command's frozen receive display, and the definitions and state kept in the configuration.
#include "app/watch_subsystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "../app/test_support.h"
#include "app/application.h"
#include "base/ini_file.h"
#include "interp/script_program.h"

namespace busprobe {
namespace {

class WatchAppTest : public ::testing::Test {
 protected:
  // Builds the application with its configuration and lock directories in scratch directories and
  // runs six ticks before the test goes on; a second call builds a new application reading the
  // same directory.
  void start() {
    AppOptions o;
    o.configDir = dir.path();
    o.lockDir = locks.path();
    app = std::make_unique<Application>(ui, clock, o);
    app->startUp();
    ticks(6);
  }
  // Each tick is followed by 50 ms of clock time, so n ticks cover n × 50 ms.
  void ticks(int n) {
    for (int i = 0; i < n; ++i) {
      app->tick();
      clock.advance(50.0);
    }
  }
  // Runs one script line once and returns its error code, 0 on success.
  int run(const std::string& line) { return app->subsystem<ScriptProgram>().executeTextOnce(line); }
  WatchSubsystem& watches() { return app->subsystem<WatchSubsystem>(); }
  const WatchRecord& watch(int n) { return watches().sampler().settings().watches[static_cast<size_t>(n)]; }
  // Stop messages go to ui.lines; this looks for the text in any of them.
  bool lineContains(const std::string& text) const {
    for (const std::string& l : ui.lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  test::ScratchDir dir, locks;
  ManualClock clock{10000};
  test::RecordingUi ui;
  std::unique_ptr<Application> app;
};

TEST_F(WatchAppTest, ScriptWordsDefineWatchesAndRefuseWhatIsWrongWithTheirTexts) {
  start();
  struct Row {
    const char* line;
    int code;
    const char* message;  // part of the stop message; null when the line succeeds
  };
  // Accepted forms first: positional with a trailing // comment, quoted names, components with or
  // without "=", brace lists with [] or () and := or =, range and timing; then the refusals with
  // their code and part of their message.
  const Row rows[] = {
      {"def_watch 0, speed, canrx(181, 0, U16), 0, 3000", 0, nullptr},
      {"def_watch 1, \"sine wave\", isin(time, 1000, 1000), -1000, 1000 // comment", 0, nullptr},
      {"def_watch 2.name   the long watch name   ", 0, nullptr},
      {"def_watch 2.expr x * 2 + 1 ; y := 3", 0, nullptr},
      {"def_watch 2.min = -5", 0, nullptr},
      {"def_watch 2.max 5", 0, nullptr},
      {"scope.ch[3] = { \"third\", (a + b) * 2, -1, 1 }", 0, nullptr},
      {"scope.ch(4) := { fourth, z, 0, 10 }", 0, nullptr},
      {"scope(4).range = 5, 15", 0, nullptr},
      {"scope.timing = 0.02", 0, nullptr},
      {"scope[1].value = 1, 2", 0, nullptr},
      {"def_watch 15, x, 1", kErrIllegalIndex, "illegal watch number"},
      {"def_watch 0.colour red", kErrUnknownComponent, "expecting watch component"},
      {"def_watch 0 x", kErrUnknownComponent, "expecting watch component"},
      {"scope.ch[15] = { a, 1, 0, 1 }", kErrIllegalIndex, "Illegal scope channel number"},
      {"scope[-1].range = 0, 1", kErrIllegalIndex, "Illegal scope channel number"},
      {"scope.ch[5] = a, 1, 0, 1", kErrSyntax, "Missing '{' in scope channel definition"},
      {"scope.ch[5] = { a, , 0, 1 }", kErrSyntax, "Syntax error in scope channel definition"},
      {"scope.ch[5] = { a }", kErrSyntax, "Syntax error in scope channel definition"},
      {"scope.zoom = 3", kErrUnknownComponent, "unknown scope-component :zoom "},
      {"scope run", kErrUnknownComponent, "expecting scope-component but found : run"},
  };
  // The lines are cleared before each row, so a message is matched only against that row's output.
  for (const Row& r : rows) {
    ui.lines.clear();
    EXPECT_EQ(run(r.line), r.code) << r.line;
    if (r.message) {
      EXPECT_TRUE(lineContains(r.message))
          << r.line << ": " << (ui.lines.empty() ? "no message" : ui.lines.back());
    }
  }
  EXPECT_EQ(watch(0).expression, "canrx(181, 0, U16)");
  EXPECT_EQ(watch(0).scaleMax, 3000);
  EXPECT_EQ(watch(1).name, "sine wave");
  EXPECT_EQ(watch(1).expression, "isin(time, 1000, 1000)");
  EXPECT_EQ(watch(1).scaleMin, -1000);
  // Leading and trailing spaces are trimmed from the .name text.
  EXPECT_EQ(watch(2).name, "the long watch name") << "19 characters from .name";
  // The expression ends before ";", which is not stored with it.
  EXPECT_EQ(watch(2).expression, "x * 2 + 1");
  EXPECT_EQ(watch(2).scaleMin, -5);
  EXPECT_EQ(watch(2).scaleMax, 5);
  EXPECT_EQ(watch(3).name, "third");
  EXPECT_EQ(watch(3).expression, "(a + b) * 2");
  EXPECT_EQ(watch(4).scaleMin, 5);
  EXPECT_EQ(watch(4).scaleMax, 15);
  EXPECT_FALSE(watch(5).sampled()) << "a refused definition changes nothing";
  EXPECT_EQ(watches().sampler().settings().samplingIntervalSec, 0.02);
  EXPECT_EQ(run("y := 7"), 0);
}

TEST_F(WatchAppTest, TheTickSamplesExpressionsAtTheirSampleTimeAndAFailingOneOnlyShowsError) {
  start();
  // gain is a script variable, so watch 1 reads 3 × 2 = 6 on every sample.
  ASSERT_EQ(run("gain := 3"), 0);
  ASSERT_EQ(run("def_watch 0, sine, isin(time, 1000, 1000), -1000, 1000"), 0);
  ASSERT_EQ(run("def_watch 1, gained, gain * 2, 0, 10"), 0);
  // With no frame received canrx fails, and "(1 + " does not parse; both are still accepted as
  // definitions and fail only when sampled.
  ASSERT_EQ(run("def_watch 2, nothing, canrx(181, 0, U16), 0, 100"), 0);
  ASSERT_EQ(run("def_watch 3, broken, (1 + , 0, 100"), 0);
  ASSERT_EQ(run("scope.timing = 0.01"), 0);
  const size_t linesBefore = ui.lines.size();
  ASSERT_EQ(run("scope.run"), 0);
  EXPECT_TRUE(app->traffic().display().rxDisplayStopped) << "Run freezes the received-frames display";
  ticks(10);

  const WatchSampler& s = watches().sampler();
  const WatchSampleStore& store = s.store();
  // 10 ticks of 50 ms at a 10 ms interval make at least 40 samples.
  ASSERT_GE(store.size(), 40u) << "10 ticks of 50 ms at 10 ms";
  for (uint64_t n = store.first(); n < store.end(); ++n) {
    const WatchSample& x = store.at(n);
    // The expected sine is computed from the sample time cut to whole milliseconds and allowed to
    // differ by 1.
    const double ms = std::trunc(x.timeSec * 1000.0);  // as `time` reads the reference time
    const double phase = std::fmod(ms, 999.0);
    EXPECT_NEAR(x.value[0], std::trunc(1000 * std::sin(phase * 2 * std::numbers::pi / 1000)), 1.0)
        << x.timeSec;
    EXPECT_EQ(x.value[1], 6.0);
    EXPECT_TRUE(x.error(2));
    EXPECT_TRUE(x.error(3));
    EXPECT_FALSE(x.error(0));
  }
  EXPECT_EQ(s.valueText(2), "Error !");
  EXPECT_EQ(s.valueText(1), "6.0");
  EXPECT_EQ(ui.lines.size(), linesBefore) << "a failing watch writes nothing to the messages window";

  ASSERT_EQ(run("scope.stop"), 0);
  // After scope.stop, later ticks take no samples.
  const uint64_t taken = s.samplesTaken();
  ticks(4);
  EXPECT_EQ(s.samplesTaken(), taken);
}

TEST_F(WatchAppTest, DefinitionsAndTheRunningStateAreKeptInTheConfiguration) {
  start();
  ASSERT_EQ(run("def_watch 4, volts, 12 * 2, 0, 30"), 0);
  ASSERT_EQ(run("scope.timing = 0.5"), 0);
  ASSERT_EQ(run("scope.run"), 0);
  watches().setActivePage(kWatchPageSpectrum);
  // Shutting down writes the definitions, the interval, the running state and the active page into
  // the configuration file read below.
  app->shutDown(true);
  app.reset();

  IniFile ini;
  ASSERT_EQ(ini.load(dir.file("NVK_Busprobe.ini")), IniFile::LoadResult::kOk);
  EXPECT_EQ(ini.getString("WatchesAndPlotter", "Name4", ""), "volts");
  EXPECT_EQ(ini.getString("WatchesAndPlotter", "Expr4", ""), "12 * 2");
  EXPECT_EQ(ini.getDouble("WatchesAndPlotter", "SamplingInterval_sec", 0), 0.5);
  EXPECT_EQ(ini.getInt("WatchPlotWindow", "Running", 0), 1);
  EXPECT_EQ(ini.getInt("WatchPlotWindow", "ActivePage", 0), kWatchPageSpectrum);

  // Starting again reads that configuration from the same directory.
  start();
  EXPECT_EQ(watch(4).name, "volts");
  EXPECT_TRUE(watches().sampler().running()) << "the running state is restored";
  EXPECT_FALSE(app->traffic().display().rxDisplayStopped) << "restoring is not the Run command";
  ticks(4);
  EXPECT_GT(watches().sampler().samplesTaken(), 0u);
  // The script evaluates 12 * 2 to 24, shown with one decimal.
  EXPECT_EQ(watches().sampler().valueText(4), "24.0");
}

}  // namespace
}  // namespace busprobe
