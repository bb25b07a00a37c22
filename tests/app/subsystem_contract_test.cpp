// A subsystem needs nothing but its row: this probe uses every hook of the contract and is plugged
// in through AppOptions::extraSubsystems alone, and each hook is called at its place.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/application.h"
#include "app/command_line.h"
#include "app/headless_runner.h"
#include "base/clock.h"
#include "base/settings_keys.h"
#include "can/virtual_bus.h"
#include "interp/script_lex.h"
#include "interp/script_program.h"
#include "test_support.h"

namespace busprobe {
namespace {

// Owned by the fixture, so it outlives the Application and the test can inspect it after
// shut-down.
struct ProbeRecord {
  std::vector<std::string> calls;
  int framesSeen = 0;
  int ticks = 0;
  int count = 0;  // its setting
  // Counts of settings passes, to show that reading and writing each happen once.
  int readPasses = 0, writePasses = 0;
  std::vector<std::string> files;
};

class Probe final : public Subsystem {
 public:
  // Records "made" at construction, before any other hook, and installs its frame consumer, tick
  // step and script word here.
  Probe(SubsystemContext& c, ProbeRecord& record) : record_(record), messages_(c.messages) {
    record_.calls.push_back("made");
    c.consumers.install(FrameConsumerSlot::kSpare, [this](const CanFrame&) { ++record_.framesSeen; });
    c.tickSteps.install(TickSlot::kSpare, [this](const TickContext&) { ++record_.ticks; });
    // A word the language leaves to other subsystems; its own holder is left out.
    EXPECT_TRUE(c.scriptWords.addCommand("scope", [this](ScriptProgram&, ScriptCursor& cur) {
      // Takes ".x" after the word, so "scope.x" is consumed whole.
      lex::consumeWord(cur, ".x");
      messages_.PrintMessage("%d", record_.count);
    }));
  }
  void settings(SettingsIo& io) override {
    (io.reading() ? record_.readPasses : record_.writePasses)++;
    if (io.reading()) {
      SettingsReader r(io.in());
      // 7 when the key is missing; 41 from the test's file.
      r.integer("Probe", "Count", record_.count, 7);
    } else {
      SettingsWriter w(io.out());
      // Writes one more than it read, so the saved file shows this pass ran: 41 becomes 42.
      w.integer("Probe", "Count", record_.count + 1, 7);
    }
  }
  void configured() override { record_.calls.push_back("configured"); }
  void startUp() override { record_.calls.push_back("startUp"); }
  std::vector<std::string> fileExtensions() const override { return {".probe"}; }
  void openFile(const std::string& path) override { record_.files.push_back(path); }
  void addHeadlessJobs(const CommandLine& commandLine, std::vector<HeadlessJob>& jobs) override {
    // Only a command line with --probe gets the job.
    if (!commandLine.has("--probe")) return;
    HeadlessJob job;
    job.name = "probe";
    job.start = [this] {
      record_.calls.push_back("job started");
      return true;
    };
    // The job is done once its tick step has run twice.
    job.done = [this] { return record_.ticks >= 2; };
    job.report = [this] { messages_.printText("probe done"); };
    jobs.push_back(std::move(job));
  }
  void shutDown() override { record_.calls.push_back("shutDown"); }
  void saveFiles() override { record_.calls.push_back("saveFiles"); }

 private:
  ProbeRecord& record_;
  MessageLog& messages_;
};

class SubsystemContractTest : public ::testing::Test {
 protected:
  // Each call makes a new virtual bus. The probe is added by its row in `extraSubsystems` alone,
  // while one named subsystem is left out.
  AppOptions options(std::vector<std::string> args = {}) {
    AppOptions o;
    o.configDir = config.path();
    o.lockDir = locks.path();
    o.virtualBus = VirtualBus::create();
    o.arguments = std::move(args);
    o.leftOutSubsystems.push_back("watch list and plotter");
    o.extraSubsystems.push_back({"probe", [this](SubsystemContext& c) -> std::unique_ptr<Subsystem> {
                                   return std::make_unique<Probe>(c, record);
                                 }});
    return o;
  }
  std::string iniText() const {
    std::ifstream in(config.path() + "/NVK_Busprobe.ini");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  ProbeRecord record;
  test::ScratchDir config, locks;
};

TEST_F(SubsystemContractTest, EveryHookIsCalledAtItsPlace) {
  {
    std::ofstream ini(config.path() + "/NVK_Busprobe.ini");
    ini << "[Probe]\nCount=41\n";
  }
  ManualClock clock{1000};
  test::RecordingUi ui;
  // "x.probe" matches the probe's extension; "y.unknown" matches none and is refused with a
  // message.
  Application app(ui, clock, options({"x.probe", "y.unknown"}));
  // Construction only makes the subsystem; no other hook has run yet.
  EXPECT_EQ(record.calls, (std::vector<std::string>{"made"}));

  // startUp reads the settings and calls `configured`. The probe's `startUp` hook only follows
  // during the ticks below.
  app.startUp();
  EXPECT_EQ(record.readPasses, 1);
  EXPECT_EQ(record.count, 41);
  EXPECT_EQ(record.calls.back(), "configured");
  for (int i = 0; i < 8; ++i) {
    app.tick();
    clock.advance(50);
  }
  ASSERT_TRUE(app.running());
  EXPECT_EQ(record.calls, (std::vector<std::string>{"made", "configured", "startUp"}));
  EXPECT_EQ(record.files, (std::vector<std::string>{"x.probe"}));
  EXPECT_TRUE(ui.hasLine("Cannot open \"y.unknown\": no part of this program opens such files."));
  EXPECT_GT(record.ticks, 0);

  // The road of a frame reaches its place.
  CanFrame frame;
  frame.id = 0x123;
  // The virtual bus brings every frame sent back as a second node would see it.
  ASSERT_TRUE(app.TransmitFrame(frame));
  // The echoed frame reaches the probe's consumer here.
  app.ProcessReceivedFrames();
  EXPECT_EQ(record.framesSeen, 1);

  // Its script word is the interpreter's.
  EXPECT_EQ(app.subsystem<ScriptProgram>().executeTextOnce("scope.x"), 0);
  EXPECT_TRUE(ui.hasLine("41"));

  CommandLine cl;
  // Without --probe the probe adds no job.
  EXPECT_TRUE(app.headlessJobs(cl).empty());
  cl.values["--probe"] = {"1"};
  ASSERT_EQ(app.headlessJobs(cl).size(), 1u);

  // Shut-down with saving calls `shutDown`, then `saveFiles`, and writes the settings.
  app.shutDown(true);
  EXPECT_EQ(record.calls,
            (std::vector<std::string>{"made", "configured", "startUp", "shutDown", "saveFiles"}));
  // One writing pass, whatever the number of records: the file is written once.
  EXPECT_EQ(record.writePasses, 1);
  EXPECT_NE(iniText().find("Count=42"), std::string::npos);
}

TEST_F(SubsystemContractTest, AHeadlessRunStartsItsJobAndEndsWhenItIsDone) {
  CommandLine cl;
  cl.headless = true;
  // Bounds the run at 20 s in case the job never ends.
  cl.exitAfterSeconds = 20;
  cl.values["--probe"] = {"1"};
  // The job's report prints to standard output.
  testing::internal::CaptureStdout();
  const int status = RunHeadless(cl, options());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, kHeadlessOk) << out;
  EXPECT_NE(out.find("probe done"), std::string::npos) << out;
  // The job starts only after the probe's start-up hook and ends before its shut-down hook.
  EXPECT_EQ(record.calls, (std::vector<std::string>{"made", "configured", "startUp", "job started",
                                                    "shutDown", "saveFiles"}));
  EXPECT_EQ(record.readPasses, 1);
  EXPECT_EQ(record.writePasses, 1);
}

}  // namespace
}  // namespace busprobe
