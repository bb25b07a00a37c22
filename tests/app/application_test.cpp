/*
 * Drives whole Application instances on a shared virtual bus with a manual clock, and checks what
 * the user would see: startup steps, instance numbering, how the receive pump batches frames,
 * loopback order, history, the traffic panes, counters and logs, pane commands, and the interplay
 * of the log player and the logger. Instance builds one application with its own configuration
 * directory and a shared lock directory. TrafficUi also records list refreshes, header snapshots
 * and message boxes. Time moves only when a test advances the ManualClock, so tick timing and
 * frame timestamps are exact.
 */
#include "app/application.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "test_support.h"
#include "app/canopen_session.h"
#include "traffic/log_player.h"
#include "traffic/log_reader.h"
#include "traffic/logger.h"
#include "app/command_file.h"
#include "app/script_session.h"

namespace busprobe {
namespace {

// Returns the whole file as one string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// A standard-identifier frame with one data byte, on the first bus.
CanFrame Frame(uint32_t id, uint8_t first = 0) {
  CanFrame f;
  f.id = id;
  f.length = 1;
  f.data[0] = first;
  return f;
}

// Records what the traffic display is told as well.
class TrafficUi : public test::RecordingUi {
 public:
  // Indices 1 and 2 match TrafficPaths::kRxList and kTxList. Tests compare these counts before and
  // after an action to count refreshes.
  void onChange(UiTopic topic) override {
    if (topic == UiTopic::kRxList) ++listChanges[1];
    if (topic == UiTopic::kTxList) ++listChanges[2];
    // Takes a snapshot of the headers on each change, so a test can compare the last one with the
    // current headers.
    if (topic == UiTopic::kTrafficHeaders) headers.push_back(app_->trafficDisplay().headers());
  }
  void presentMessageBox(const std::string& title, const std::string& text) override {
    boxes.push_back(title + "|" + text);
  }
  int listChanges[4] = {0, 0, 0, 0};
  std::vector<TrafficHeaders> headers;
  std::vector<std::string> boxes;
};

// One application on a shared virtual bus, with its own configuration directory (or configDir), a
// manual clock and a user interface that records everything.
struct Instance {
  // Passing another instance's config path makes two applications share one configuration
  // directory. The lock directory is always shared, so instances can see each other.
  Instance(const test::ScratchDir& locks, std::shared_ptr<VirtualBus> bus, ManualClock& clock,
           std::vector<std::string> args = {}, const std::string& configDir = std::string()) {
    AppOptions o;
    o.configDir = configDir.empty() ? config.path() : configDir;
    o.lockDir = locks.path();
    o.virtualBus = std::move(bus);
    o.arguments = std::move(args);
    app = std::make_unique<Application>(ui, clock, o);
  }
  // Five ticks 50 ms apart are enough for the startup sequence; the first test shows the interface
  // is ready only after the fifth tick.
  void startAndRun(ManualClock& clock, int ticks = 5) {
    app->startUp();
    for (int i = 0; i < ticks; ++i) {
      app->tick();
      clock.advance(50);
    }
  }
  test::ScratchDir config;
  TrafficUi ui;
  std::unique_ptr<Application> app;
};

class ApplicationTest : public ::testing::Test {
 protected:
  // Starts at 1000 ms.
  ManualClock clock{1000};
  test::ScratchDir locks;
  std::shared_ptr<VirtualBus> bus = VirtualBus::create();
};

TEST_F(ApplicationTest, StartsUpInFiveTicksOnTheVirtualBusAndShowsTheStepNames) {
  Instance a(locks, bus, clock);
  WriteFile(a.config.file("script.bpr"), "print \"hello\"\nend\n");
  a.app->startUp();
  a.app->settings().currFile = a.config.file("script.bpr");
  EXPECT_FALSE(a.app->ucan().ready()) << "the interface must stay closed until Init2";
  // Init0 to Init2 take the first ticks. The interface opens only in the fifth.
  for (int i = 0; i < 4; ++i) a.app->tick();
  EXPECT_FALSE(a.app->ucan().ready());
  a.app->tick();
  EXPECT_TRUE(a.app->running());
  EXPECT_TRUE(a.app->ucan().ready());
  EXPECT_EQ(a.app->ucan().interfaceType(), kIntfVirtual);
  EXPECT_EQ(a.ui.labels, (std::vector<std::string>{"Init0", "Init1", "Init2", ""}));
  EXPECT_TRUE(a.ui.hasLine("Loaded Busprobe command file from \"" + a.config.file("script.bpr") + "\" ."));
  EXPECT_EQ(a.app->subsystem<CommandFile>().text(), "print \"hello\"\nend\n");
  EXPECT_EQ(a.app->subsystem<CommandFile>().lineCount(), 2);
  EXPECT_FALSE(a.app->subsystem<CommandFile>().modified());
  EXPECT_EQ(a.ui.countPrefix("Error:"), 0);
  EXPECT_EQ(a.app->caption(), "Busprobe");
  a.app->tick();
  EXPECT_FALSE(a.app->startupInProgress());
}

// second shares the first instance's directory and becomes instance 1 with its own numbered ini
// file. elsewhere runs at the same time but in its own directory.
TEST_F(ApplicationTest, SecondInstanceUsesItsOwnConfigurationAndWarns) {
  Instance first(locks, bus, clock);
  Instance second(locks, bus, clock, {}, first.config.path());
  Instance elsewhere(locks, bus, clock);
  first.app->startUp();
  second.startAndRun(clock);
  elsewhere.startAndRun(clock);
  EXPECT_EQ(second.app->instanceNumber(), 1);
  EXPECT_EQ(second.app->caption(), "Busprobe (2nd instance)");
  EXPECT_EQ(second.app->iniPath(), first.config.file("NVK_Busprobe1.ini"));
  EXPECT_TRUE(second.ui.hasLine("Warning: Multiple program instances running !"));
  EXPECT_TRUE(second.ui.hasLine("         This may cause CAN DRIVER problems !"));
  EXPECT_FALSE(first.ui.hasLine("Warning: Multiple program instances running !"));
  // Its own configuration directory makes a copy the first one there, whatever else runs.
  EXPECT_EQ(elsewhere.app->instanceNumber(), 0);
  EXPECT_EQ(elsewhere.app->iniPath(), elsewhere.config.file("NVK_Busprobe.ini"));
  EXPECT_FALSE(elsewhere.ui.hasLine("Warning: Multiple program instances running !"));
}

TEST_F(ApplicationTest, PumpHandlesAtMostItsLimitPerCall) {
  Instance a(locks, bus, clock);
  a.startAndRun(clock);
  for (int i = 0; i < 600; ++i) bus->inject(Frame(0x100 + static_cast<uint32_t>(i % 100)));
  // 600 frames with an argument of 0 come out as 500, then 100, then nothing. All 600 still reach
  // the history.
  EXPECT_EQ(a.app->ProcessReceivedFrames(0), 500);
  EXPECT_EQ(a.app->ProcessReceivedFrames(0), 100);
  EXPECT_EQ(a.app->ProcessReceivedFrames(0), 0);
  EXPECT_EQ(a.app->history().count(), 600u);
}

// Two saturated buses bring about 2,300 frames per 50 ms tick: a tick takes every waiting frame
// in batches of 500 (it used to stop after two batches, losing a quarter of such traffic), but
// only as long as its time budget lasts.
TEST_F(ApplicationTest, ATickTakesEveryWaitingFrameWithinItsBudget) {
  Instance a(locks, bus, clock);
  a.startAndRun(clock);
  const uint64_t before = a.app->framesPumped();
  for (int i = 0; i < 3000; ++i) bus->inject(Frame(0x100 + static_cast<uint32_t>(i % 100)));
  clock.advance(50);
  a.app->tick();
  // 3000 frames take six pump calls of 500 within a single tick.
  EXPECT_EQ(a.app->framesPumped() - before, 3000u);
  EXPECT_EQ(a.app->traffic().statistics().received(0), 3000);

  // A clock that moves 3 ms with every read: each receive step ends once its budget has passed,
  // after at least one full batch, and leaves the rest for the next tick.
  for (int i = 0; i < 20000; ++i) bus->inject(Frame(0x200));
  clock.setAutoAdvance(3.0);
  const uint64_t start = a.app->framesPumped();
  a.app->tick();
  clock.setAutoAdvance(0);
  const uint64_t taken = a.app->framesPumped() - start;
  // With 3 ms lost on every clock read the budget ends early, but only after at least two batches.
  EXPECT_GE(taken, 2u * Application::kDefaultPumpLimit);
  EXPECT_LT(taken, 20000u);
  a.app->tick();
  EXPECT_GT(a.app->framesPumped() - start, taken) << "the rest waits for the next tick";
}

// Every text passes the application's translator: message formats before their arguments are
// filled in, and the questions to the user.
TEST_F(ApplicationTest, MessagesAndQuestionsPassTheTranslator) {
  Instance a(locks, bus, clock);
  // The translator key is the format text with "%s" still in it, so the file path is filled in
  // after translation.
  a.app->translator().add("Loaded Busprobe command file from \"%s\" .", "Kommandodatei \"%s\" geladen .");
  a.app->translator().add("Busprobe terminating", "Busprobe wird beendet");
  WriteFile(a.config.file("script.bpr"), "print \"x\"\n");
  ASSERT_TRUE(a.app->subsystem<ScriptSession>().loadCommandFile(a.config.file("script.bpr")));
  EXPECT_TRUE(a.ui.hasLine("Kommandodatei \"" + a.config.file("script.bpr") + "\" geladen ."));
  EXPECT_TRUE(a.app->ui().askYesNo("Busprobe terminating", "?", false) == false);
  ASSERT_FALSE(a.ui.questions.empty());
  EXPECT_EQ(a.ui.questions.back(), "Busprobe wird beendet|?");
}

TEST_F(ApplicationTest, LoopedBackFrameComesBeforeDriverFrames) {
  Instance a(locks, bus, clock);
  a.startAndRun(clock);
  bus->inject(Frame(0x111));
  CanFrame sent = Frame(0x222);
  // With kTxLoopback the frame also goes into the loopback queue, which the pump reads before the
  // driver.
  ASSERT_TRUE(a.app->TransmitFrame(sent, kTxLoopback));
  // A pump of one frame takes the looped-back copy even though 0x111 was injected first.
  ASSERT_EQ(a.app->ProcessReceivedFrames(1), 1);
  EXPECT_EQ(a.app->history().frame(0).identifier(), 0x222u);
  EXPECT_EQ(a.app->history().frame(0).fdFlags & CanFrame::kLoopback, CanFrame::kLoopback);
  a.app->ProcessReceivedFrames(10);
  // then the foreign frame, then the bus's own echo of the sent one
  EXPECT_EQ(a.app->history().frame(1).identifier(), 0x111u);
  EXPECT_EQ(a.app->history().frame(0).identifier(), 0x222u);
}

TEST_F(ApplicationTest, HistoryKeepsTheNewest4096Frames) {
  Instance a(locks, bus, clock);
  a.startAndRun(clock);
  // Every identifier comes by, the SDO server's among them: its answers would join the history.
  a.app->settings().sdo.serverEnable = 0;
  a.app->subsystem<CanopenSession>().applySettings();
  for (uint32_t i = 0; i < 5000; ++i) {
    bus->inject(Frame(i & 0x7FF, static_cast<uint8_t>(i)));
    // Pumps every 400 injections, below the 500 limit, so no frame stays waiting between pumps.
    if (i % 400 == 399) a.app->ProcessReceivedFrames(500);
  }
  a.app->ProcessReceivedFrames(500);
  EXPECT_EQ(a.app->history().count(), 4096u);
  EXPECT_EQ(a.app->history().frame(0).identifier(), 4999u & 0x7FF);
  // The oldest kept frame is i = 904, the 905th injected: 5000 - 4096 frames fell out.
  EXPECT_EQ(a.app->history().frame(4095).identifier(), (5000u - 4096u) & 0x7FF);
}

TEST_F(ApplicationTest, TwoInstancesOnOneVirtualBusSeeEachOthersFrames) {
  Instance a(locks, bus, clock);
  Instance b(locks, bus, clock);
  a.startAndRun(clock);
  b.startAndRun(clock);
  CanFrame f = Frame(0x7E5, 0x42);
  ASSERT_TRUE(a.app->TransmitFrame(f));
  b.app->ProcessReceivedFrames(10);
  ASSERT_EQ(b.app->history().count(), 1u);
  EXPECT_EQ(b.app->history().frame(0).data[0], 0x42);
}

TEST_F(ApplicationTest, ErrorFramesAreReportedAtMostOncePerSecondPerBus) {
  Instance a(locks, bus, clock);
  a.startAndRun(clock);
  // 60 ticks of 50 ms are three seconds, hence two or three "t=" reports and not one per error
  // frame.
  for (int tick = 0; tick < 60; ++tick) {  // three seconds of continuous error frames
    bus->injectErrorFrame(0);
    a.app->tick();
    clock.advance(50);
  }
  const int reports = a.ui.countPrefix("t=");
  EXPECT_GE(reports, 2);
  EXPECT_LE(reports, 3);
  a.ui.lines.clear();
  a.app->settings().display.displayOptions = 0;  // reporting switched off
  bus->injectErrorFrame(0);
  // Even after two seconds, long past the one-per-second limit, nothing is reported once
  // displayOptions is 0.
  clock.advance(2000);
  a.app->tick();
  EXPECT_EQ(a.ui.countPrefix("t="), 0);
}

TEST_F(ApplicationTest, DeferredMessagesReachTheWindowOnTheNextTick) {
  Instance a(locks, bus, clock);
  a.startAndRun(clock);
  // Queued without a tick, the line is not yet in the window. It appears on the next tick with the
  // "CAN: " prefix.
  a.app->deferredMessages().QueueCanMessage("from thread %d", 7);
  EXPECT_FALSE(a.ui.hasLine("CAN: from thread 7"));
  a.app->tick();
  EXPECT_TRUE(a.ui.hasLine("CAN: from thread 7"));
}

TEST_F(ApplicationTest, CommandLineScriptLoadsAndOtherFilesAreIgnored) {
  test::ScratchDir files;
  WriteFile(files.file("RUN.BPR"), "x = 1\n");
  WriteFile(files.file("notes.DOC"), "nothing");
  // Upper-case extensions: the .BPR file loads and the .DOC argument is passed over without a
  // "Could not" line.
  Instance a(locks, bus, clock, {files.file("notes.DOC"), files.file("RUN.BPR")});
  a.startAndRun(clock);
  EXPECT_EQ(a.app->subsystem<CommandFile>().text(), "x = 1\n");
  EXPECT_EQ(a.app->subsystem<CommandFile>().path(), files.file("RUN.BPR"));
  EXPECT_EQ(a.ui.countPrefix("Could not"), 0);
}

TEST_F(ApplicationTest, ShutdownWritesTheConfigurationUnlessTold) {
  {
    Instance a(locks, bus, clock);
    a.startAndRun(clock);
    a.app->settings().bus[1].baudrate = 250;
    a.app->shutDown(true);
    const std::string ini = ReadFile(a.config.file("NVK_Busprobe.ini"));
    // settings().bus[1] is written under the key ending in 2.
    EXPECT_NE(ini.find("Baudrate2=250"), std::string::npos);
    EXPECT_NE(ini.find("CanInterfaceType=10"), std::string::npos);
    EXPECT_NE(ini.find("FirstRun=0"), std::string::npos);
    EXPECT_FALSE(a.app->ucan().ready());
    EXPECT_EQ(a.ui.notices,
              (std::vector<std::string>{"this may be TERRIBLY slow due to some stupid antivirus software ...",
                                        "saving USER data ...", "saving VARIABLES ...",
                                        "closing child windows ...", "saving machine-dependent settings ...",
                                        "closing CAN ...", "cleaning up ..."}));
  }
  {
    Instance a(locks, bus, clock);
    WriteFile(a.config.file("NVK_Busprobe.ini"), "[Mine]\nKeep=1\n");
    a.startAndRun(clock);
    a.app->settings().bus[1].baudrate = 250;
    a.app->shutDown(false);
    // shutDown(false) leaves a file that only has foreign content untouched, byte for byte.
    EXPECT_EQ(ReadFile(a.config.file("NVK_Busprobe.ini")), "[Mine]\nKeep=1\n");
  }
}

TEST_F(ApplicationTest, FailedConfigurationSaveIsReported) {
  Instance a(locks, bus, clock);
  a.startAndRun(clock);
  // A directory where the file should be: the save cannot replace it.
  std::filesystem::create_directory(a.config.file("NVK_Busprobe.ini"));
  a.app->shutDown(true);
  bool reported = false;
  for (const auto& l : a.ui.lines) reported |= l.find("NVK_Busprobe.ini") != std::string::npos;
  EXPECT_TRUE(reported);
}

TEST_F(ApplicationTest, ModifiedCommandFileIsOfferedForSavingAtShutdown) {
  Instance a(locks, bus, clock);
  a.startAndRun(clock);
  a.app->subsystem<CommandFile>().setPath(a.config.file("edited.bpr"));
  a.app->subsystem<CommandFile>().setText("print 1\n");
  // answerYes answers the save question, so the edited text is written under the command file's
  // path.
  a.ui.answerYes = true;
  a.app->shutDown(false);
  ASSERT_EQ(a.ui.questions.size(), 1u);
  EXPECT_EQ(a.ui.questions[0], "Busprobe terminating|Command window may have been changed :\n\n  " +
                                   a.config.file("edited.bpr") +
                                   "\n\nSave the modified file under this name before closing ?");
  EXPECT_EQ(ReadFile(a.config.file("edited.bpr")), "print 1\n");
}

TEST_F(ApplicationTest, FailingInterfaceInitIsPrintedAndTheProgramRunsOn) {
  Instance a(locks, bus, clock);
  a.app->startUp();
  // The setting is changed after startUp but before the tick that opens the interface.
  a.app->interfaceSettings().interfaceType = kIntfNone;
  for (int i = 0; i < 6; ++i) a.app->tick();
  EXPECT_TRUE(a.app->running());
  EXPECT_TRUE(a.ui.hasLine("Error: No interface selected, cannot initialize \"UCAN\" !"));
}

TEST_F(ApplicationTest, TrafficReachesListsCountersAndLogInEachBatch) {
  Instance a(locks, bus, clock);
  a.startAndRun(clock);
  // Separate panes, so sent frames go to the Tx list and not the combined Rx list.
  a.app->settings().display.rxTxCombined = 0;
  ASSERT_TRUE(a.app->subsystem<Logger>().OpenLogFile(a.config.file("trace.asc")));
  const int rxChangesBefore = a.ui.listChanges[1];
  for (uint32_t i = 0; i < 3; ++i) bus->inject(Frame(0x100 + i, static_cast<uint8_t>(i)));
  a.app->tick();
  EXPECT_EQ(a.ui.listChanges[1], rxChangesBefore + 1) << "one refresh per batch";
  ASSERT_EQ(a.app->traffic().rxList().count(), 3u);
  // Columns 10 to 15 of the line hold the identifier and the first data byte.
  EXPECT_EQ(a.app->traffic().rxList().entry(2).view().substr(10, 6), "102 02");
  EXPECT_EQ(a.app->traffic().statistics().received(0), 3);
  EXPECT_EQ(a.app->trafficDisplay().headers().rxCount, "N=3");

  CanFrame f = Frame(0x7FF, 0x55);
  ASSERT_TRUE(a.app->TransmitFrame(f));
  // Held until the pump has taken every frame received before it.
  EXPECT_EQ(a.app->traffic().txList().count(), 0u);
  const int txChanges = a.ui.listChanges[2];
  a.app->tick();  // the Tx pane is refreshed by the tick; the bus's echo arrives as a received frame
  EXPECT_EQ(a.app->traffic().txList().count(), 1u);
  EXPECT_EQ(a.ui.listChanges[2], txChanges + 1);
  EXPECT_EQ(a.app->trafficDisplay().headers().txCount, "N=1");
  // N=4: the bus's echo of the sent frame is counted as a fourth received frame.
  EXPECT_EQ(a.app->trafficDisplay().headers().rxCount, "N=4");

  a.app->shutDown(false);
  const std::string asc = ReadFile(a.config.file("trace.asc"));
  EXPECT_NE(asc.find("1  102             Rx   d 1 02\r\n"), std::string::npos) << asc;
  EXPECT_NE(asc.find("1  7FF             Tx   d 1 55\r\n"), std::string::npos) << asc;
  // Only the shutdown closes the log, which writes this closing line.
  EXPECT_NE(asc.find("End Triggerblock\r\n"), std::string::npos) << "the log is closed at shutdown";
}

// Frames sent in bursts between ticks, a peer's frame among them, the bus's echoes taken by the
// next tick: the combined view, the traffic lines and the recording run forward in time, and a
// replay of the recording keeps the spacing of the sends.
TEST_F(ApplicationTest, PacedSendsAreRecordedInTimeOrderAndReplayedWithTheirSpacing) {
  Instance a(locks, bus, clock);
  a.startAndRun(clock);
  // Combined view: received frames, sent frames' lines and echoes all go into rxList.
  a.app->settings().display.rxTxCombined = 1;
  std::vector<std::string> shown;
  a.app->traffic().setLineSink([&](bool, std::string_view line) { shown.emplace_back(line); });
  ASSERT_TRUE(a.app->subsystem<Logger>().OpenLogFile(a.config.file("paced.asc")));
  // Starts the combined list empty, so its count is exactly the frames of the four rounds.
  a.app->traffic().EraseList(TrafficPaths::kRxList);
  std::vector<double> sentAt;
  for (uint32_t round = 0; round < 4; ++round) {
    for (uint32_t i = 0; i < 3; ++i) {
      CanFrame f = Frame(0x200 + round * 3 + i, static_cast<uint8_t>(i));
      sentAt.push_back(clock.nowMs());
      ASSERT_TRUE(a.app->TransmitFrame(f));
      if (i == 0) {
        CanFrame peer = Frame(0x300 + round);
        // The peer frame is stamped 5 ms after the round's first send. It therefore lies between
        // the first and second sends, which are 10 ms apart, and its line must be placed between
        // theirs.
        peer.timestamp = static_cast<uint32_t>(clock.nowMs()) + 5;
        bus->inject(peer);
      }
      clock.advance(10);
    }
    clock.advance(20);
    // Each round spans 50 ms (3 × 10 + 20), so each tick's pump sees the round's echoes and its
    // peer frame.
    a.app->tick();
  }
  // The last sends' echoes have been taken; nothing waits any longer.
  EXPECT_EQ(a.app->traffic().heldCount(), 0u);
  const FrameList& combined = a.app->traffic().rxList();
  // Seven per round: three Tx lines, three echoes and one peer frame.
  ASSERT_EQ(combined.count(), 4u * 7u);
  for (size_t i = 1; i < combined.count(); ++i)
    EXPECT_LE(combined.entry(i - 1).lastTime, combined.entry(i).lastTime) << combined.entry(i).view();
  ASSERT_EQ(shown.size(), combined.count());
  // The line sink gets exactly the lines the combined pane shows, in the same order.
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], combined.entry(i).view()) << i;
  a.app->shutDown(false);

  LogReader reader;
  ASSERT_TRUE(reader.open(a.config.file("paced.asc")));
  std::vector<double> fileTimes;
  LogFrame got;
  while (reader.next(got)) fileTimes.push_back(got.time * 1000.0);
  ASSERT_EQ(fileTimes.size(), 4u * 7u);
  for (size_t i = 1; i < fileTimes.size(); ++i) EXPECT_LE(fileTimes[i - 1], fileTimes[i]) << i;

  ManualClock playClock{0.0};
  LogfilePlayerSettings playerSettings;
  std::vector<std::pair<double, uint32_t>> played;
  LogPlayer player(playClock, playerSettings, {}, [&](CanFrame& f, int) {
    played.emplace_back(playClock.nowMs(), f.identifier());
    return true;
  });
  ASSERT_TRUE(player.OpenPlayerFile(a.config.file("paced.asc")));
  PlayerOptions o = player.options();
  o.loopMode = false;
  ASSERT_TRUE(player.play(o));
  // 200 player ticks are far more than the 200 ms the recording spans.
  for (int i = 0; i < 200; ++i) {
    player.PlayerTick();
    playClock.advance(LogPlayer::kTickMs);
  }
  ASSERT_EQ(played.size(), fileTimes.size());
  // Each sent frame leaves (as its line and its echo) as far behind the first as it was sent.
  size_t next = 0;
  for (const auto& [ms, id] : played) {
    if (id < 0x200 || id >= 0x300) continue;
    // Each send id appears twice, as its Tx line and as its echo, and both must replay within one
    // player tick of the send's offset from the first send.
    const double due = sentAt[id - 0x200] - sentAt[0];
    EXPECT_GE(ms - played.front().first, due - 1e-6) << std::hex << id;
    EXPECT_LT(ms - played.front().first, due + LogPlayer::kTickMs) << std::hex << id;
    ++next;
  }
  // Peer frames (0x300 and up) are skipped above, so only the twelve sends count, twice each.
  EXPECT_EQ(next, 2u * sentAt.size());
}

// A line held for the time order still reaches the log it was sent under: one that is closed for
// another, and the last one at shutdown.
TEST_F(ApplicationTest, HeldLinesReachTheLogBeforeItCloses) {
  Instance a(locks, bus, clock);
  a.startAndRun(clock);
  Logger& logger = a.app->subsystem<Logger>();
  ASSERT_TRUE(logger.OpenLogFile(a.config.file("first.asc")));
  CanFrame f = Frame(0x123, 1);
  ASSERT_TRUE(a.app->TransmitFrame(f));
  // The Tx line is held and has not reached first.asc yet.
  ASSERT_EQ(a.app->traffic().heldCount(), 1u);
  // Opening the second log lets out the held line into the first log before that log closes.
  ASSERT_TRUE(logger.OpenLogFile(a.config.file("second.asc")));
  CanFrame g = Frame(0x456, 2);
  ASSERT_TRUE(a.app->TransmitFrame(g));
  // g's line is still held at shutdown and is released into second.asc before it closes.
  a.app->shutDown(false);
  const std::string first = ReadFile(a.config.file("first.asc"));
  const std::string second = ReadFile(a.config.file("second.asc"));
  EXPECT_NE(first.find("1  123             Tx   d 1 01\r\n"), std::string::npos) << first;
  EXPECT_EQ(second.find("123"), std::string::npos) << second;
  EXPECT_NE(second.find("1  456             Tx   d 1 02\r\n"), std::string::npos) << second;
}

TEST_F(ApplicationTest, PaneCommandsChangeTitlesButtonsAndLabels) {
  Instance a(locks, bus, clock);
  a.startAndRun(clock);
  TrafficHeaders h = a.app->trafficDisplay().headers();
  EXPECT_EQ(h.rxTitle, "Rx+Tx");
  EXPECT_EQ(h.txTitle, "Tx");
  EXPECT_EQ(h.rxButton, "Stop");
  EXPECT_EQ(h.pauseMenuText, "&Pause !");
  EXPECT_EQ(h.rxListTypeLabel, "history");
  // These are the headers right after startup, with the panes combined and running.
  EXPECT_EQ(h.statusText, "-");

  a.app->trafficDisplay().togglePause();
  h = a.app->trafficDisplay().headers();
  EXPECT_TRUE(a.app->traffic().display().rxDisplayStopped && a.app->traffic().display().txDisplayStopped);
  EXPECT_EQ(h.rxTitle, "Rx+Tx (stopped)");
  EXPECT_EQ(h.txTitle, "Tx (stopped)");
  EXPECT_EQ(h.rxButton, "Run");
  EXPECT_EQ(h.txButton, "Run");
  EXPECT_EQ(h.pauseMenuText, "&Paused");
  EXPECT_EQ(a.ui.headers.back(), h);
  a.app->trafficDisplay().toggleTxStopped();
  // toggleTxStopped had set the Tx pane running again, so the pause stops both panes.
  a.app->trafficDisplay().togglePause();  // both follow the negation of the Tx pane's state
  EXPECT_TRUE(a.app->traffic().display().rxDisplayStopped && a.app->traffic().display().txDisplayStopped);
  a.app->trafficDisplay().togglePause();
  EXPECT_FALSE(a.app->traffic().display().rxDisplayStopped || a.app->traffic().display().txDisplayStopped);

  a.app->trafficDisplay().setRxTxCombined(false);
  EXPECT_EQ(a.app->trafficDisplay().headers().rxTitle, "Rx");
  ASSERT_TRUE(a.app->trafficDisplay().toggleListType(1));
  EXPECT_EQ(a.app->trafficDisplay().headers().rxListTypeLabel, "sorted");
  // 7 is no known list type, so the Tx label shows "?list_type?" once the titles are refreshed.
  a.app->settings().display.txListType = 7;
  a.app->trafficDisplay().setWaitLoopRunning(true);
  // Switching the list type is refused while a wait loop runs. The same state shows as
  // "processing" in the status.
  EXPECT_FALSE(a.app->trafficDisplay().toggleListType(2)) << "no type switch while a wait loop runs";
  for (int i = 0; i < 4; ++i) a.app->tick();  // the titles are refreshed in one of four phases
  EXPECT_EQ(a.app->trafficDisplay().headers().txListTypeLabel, "?list_type?");
  EXPECT_EQ(a.app->trafficDisplay().headers().statusText, "processing");
}

TEST_F(ApplicationTest, EraseEmptiesAPaneAtOnce) {
  Instance a(locks, bus, clock);
  a.startAndRun(clock);
  bus->inject(Frame(0x10));
  a.app->tick();
  ASSERT_EQ(a.app->traffic().rxList().count(), 1u);
  const int changes = a.ui.listChanges[1];
  a.app->trafficDisplay().EraseList(1);
  EXPECT_EQ(a.app->traffic().rxList().count(), 0u);
  // The pane is empty at once. rebuildPending means the view is rebuilt later, and one refresh is
  // already signalled.
  EXPECT_TRUE(a.app->traffic().rxList().rebuildPending());
  EXPECT_EQ(a.ui.listChanges[1], changes + 1);
  a.app->messages().PrintMessage("something");
  a.app->messages().clear();
  EXPECT_TRUE(a.app->messages().lines().empty());
}

TEST_F(ApplicationTest, TriggerFreezesThePanesButFramesAreStillCountedAndLogged) {
  Instance a(locks, bus, clock);
  a.startAndRun(clock);
  TriggerSettings t;
  t.enableModule = 1;
  // The first received frame freezes both panes, so later frames in the same batch miss the Rx
  // list.
  t.startEvents = Trigger::kAnyReception;
  t.startActions = Trigger::kFreeze;
  a.app->trigger().configure(t);
  ASSERT_TRUE(a.app->subsystem<Logger>().OpenLogFile(a.config.file("trace.txt")));
  for (uint32_t i = 0; i < 5; ++i) bus->inject(Frame(0x100 + i));
  a.app->tick();
  EXPECT_TRUE(a.app->traffic().display().rxDisplayStopped);
  EXPECT_TRUE(a.app->traffic().display().txDisplayStopped);
  EXPECT_LT(a.app->traffic().rxList().count(), 5u);
  EXPECT_EQ(a.app->traffic().statistics().received(0), 5);
  a.app->subsystem<Logger>().CloseLogFile();
  const std::string text = ReadFile(a.config.file("trace.txt"));
  for (uint32_t i = 0; i < 5; ++i)
    EXPECT_NE(text.find(": 10" + std::to_string(i) + " 00"), std::string::npos);
}

TEST_F(ApplicationTest, StatisticsAndHardwareResetFromTheMenus) {
  Instance a(locks, bus, clock);
  a.startAndRun(clock);
  for (int i = 0; i < 4; ++i) bus->inject(Frame(0x100));
  bus->injectErrorFrame(0);
  a.app->tick();
  a.ui.lines.clear();
  const int baud[2] = {a.app->settings().bus[0].baudrate, a.app->settings().bus[1].baudrate};
  a.app->traffic().PrintBusStatistics(baud);
  ASSERT_EQ(a.ui.lines.size(), 3u);
  // One error frame against four received frames gives the 25 %.
  EXPECT_EQ(a.ui.lines[1], "CAN1: 4 frames received, 0 sent, 1 error frames (25 %).");
  EXPECT_EQ(a.ui.lines[2], "CAN2: 0 frames received, 0 sent, 0 error frames.");
  a.app->controllers().resetHardware();
  a.app->traffic().ResetMessageCounters();
  EXPECT_EQ(a.ui.countPrefix("CAN: Error: Could not reset CAN controller !"), 0);
  EXPECT_EQ(a.app->traffic().statistics().receivedTotal(), 0);
  EXPECT_EQ(a.app->traffic().statistics().errorFrames(0), 0);
  clock.advance(50);
  a.app->tick();
  // After the counter reset the next tick shows N=0 in the header.
  EXPECT_EQ(a.app->trafficDisplay().headers().rxCount, "N=0");
}

TEST_F(ApplicationTest, PlayedFramesGoThroughTheSendPathAndUnknownSymbolsAreToldOnce) {
  Instance a(locks, bus, clock);
  a.startAndRun(clock);
  a.app->settings().display.rxTxCombined = 0;
  WriteFile(a.config.file("play.asc"),
            "date Mon Dec 07 23:51:00 2026\nbase hex  timestamps absolute\n"
            "   0.000 1  123             Rx   d 2 11 22\n"
            "   0.010 1  Mystery         Rx   d 1 01\n"
            "   0.020 1  Mystery2        Rx   d 1 01\n"
            "   0.030 1  456             Rx   d 1 33\n");
  ASSERT_TRUE(a.app->subsystem<LogPlayer>().OpenPlayerFile(a.config.file("play.asc")));
  PlayerOptions o;
  o.loopMode = false;
  ASSERT_TRUE(a.app->subsystem<LogPlayer>().play(o));
  for (int i = 0; i < 20; ++i) {
    a.app->subsystem<LogPlayer>().PlayerTick();
    // Player ticks of 5 ms; the application ticks on every tenth, i.e. every 50 ms.
    clock.advance(5);
    if (i % 10 == 9) a.app->tick();
  }
  // With loopMode off the player pauses after the last frame instead of starting over.
  EXPECT_EQ(a.app->subsystem<LogPlayer>().state(), PlayerState::kPaused);
  // Only 123 and 456 are sent. The two unknown symbols are skipped, and one message box reports
  // both.
  EXPECT_EQ(a.app->traffic().statistics().sent(0), 2);
  ASSERT_EQ(a.app->traffic().txList().count(), 2u);
  EXPECT_EQ(a.app->traffic().txList().entry(1).view().substr(10, 6), "456 33");
  EXPECT_EQ(a.ui.boxes,
            (std::vector<std::string>{"Problem with the CAN Logfile Player|The logfile contains unknown "
                                      "ID-Symbols.\nCheck the CAN MESSAGE table for details !"}));
  a.app->shutDown(false);
  EXPECT_EQ(a.app->subsystem<LogPlayer>().state(), PlayerState::kStopped);
}

TEST_F(ApplicationTest, TheFileBeingPlayedIsNotRecordedIntoNorTheRecordedOnePlayed) {
  Instance a(locks, bus, clock);
  a.startAndRun(clock);
  const std::string played = a.config.file("played.asc");
  const std::string content =
      "date Mon Dec 07 23:51:00 2026\nbase hex  timestamps absolute\n   0.000 1  123             Rx   d 1 "
      "11\n";
  WriteFile(played, content);
  // A symbolic and a hard link give the played file two more names, and each must be recognised as
  // the same file.
  ASSERT_EQ(::symlink(played.c_str(), a.config.file("soft.txt").c_str()), 0);
  ASSERT_EQ(::link(played.c_str(), a.config.file("hard.txt").c_str()), 0);
  Logger& logger = a.app->subsystem<Logger>();
  LogPlayer& player = a.app->subsystem<LogPlayer>();

  // Playing first: no way of naming the file records into it; the log open before stays open.
  ASSERT_TRUE(logger.OpenLogFile(a.config.file("other.asc")));
  ASSERT_TRUE(player.OpenPlayerFile(played));
  for (const char* name : {"soft.txt", "hard.txt"}) {
    // Each refusal leaves the log that was already open in place.
    EXPECT_FALSE(logger.OpenLogFile(a.config.file(name)));
    EXPECT_TRUE(a.ui.hasLine("Log file " + a.config.file(name) + " is the file being played: not recorded."));
    EXPECT_EQ(logger.path(), a.config.file("other.asc"));
  }
  EXPECT_EQ(ReadFile(played), content);

  // Recording first: the recorded file is not played, through a link either.
  player.StopPlayer();
  logger.CloseLogFile();
  ASSERT_TRUE(logger.OpenLogFile(a.config.file("hard.txt")));
  EXPECT_FALSE(player.OpenPlayerFile(a.config.file("soft.txt")));
  EXPECT_EQ(player.openFailureText(),
            "Log file " + a.config.file("soft.txt") + " is being recorded: not played.");
  EXPECT_FALSE(player.isFileOpen());
  player.setFileName(played);
  // play() opens the named file itself, so it is refused as well while that file is being
  // recorded.
  EXPECT_FALSE(player.play());  // the window's Play opens the named file: refused as well
  logger.CloseLogFile();
  EXPECT_TRUE(player.OpenPlayerFile(played));
  // After the refusal, the failure text goes back to the common text once the open succeeds.
  EXPECT_EQ(player.openFailureText(), kPlayerOpenFailedText);
  a.app->shutDown(false);
}

}  // namespace
}  // namespace busprobe
