// The LSS master of one application finds and configures the built-in slaves of others on a
// virtual bus; and its own slave when asked to include it.
#include "app/application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "app/command_line.h"
#include "app/headless_runner.h"
#include "test_support.h"
#include "app/lss_session.h"

namespace busprobe {
namespace {

// One application on the shared virtual bus with its own configuration and lock directories; an
// ini text, when given, is written before the application starts. app is declared last, so it is
// built after and destroyed before the UI and directories it uses.
struct LssNode {
  LssNode(std::shared_ptr<VirtualBus> bus, ManualClock& clock, const std::string& ini = "") {
    if (!ini.empty()) std::ofstream(config.file("NVK_Busprobe.ini")) << ini;
    AppOptions o;
    o.configDir = config.path();
    o.lockDir = locks.path();
    o.virtualBus = std::move(bus);
    app = std::make_unique<Application>(ui, clock, o);
    app->startUp();
  }
  test::ScratchDir config, locks;
  test::RecordingUi ui;
  std::unique_ptr<Application> app;
};

// All nodes of one test share the fixture's clock and bus, so each application sees the others'
// frames and the same time.
class LssSessionTest : public ::testing::Test {
 protected:
  // Ticks every node until the master has ended.
  void runUntilDone(LssNode& master, std::vector<LssNode*> others) {
    // Twenty rounds of 50 ms move the clock 1000 ms forward while every node runs its start-up.
    for (int i = 0; i < 20; ++i) {  // through the start-up steps
      master.app->tick();
      for (LssNode* n : others) n->app->tick();
      clock.advance(50);
    }
    // The session starts with the options read from the master's ini.
    master.app->subsystem<LssSession>().start(master.app->subsystem<LssSession>().optionsFromSettings());
    // One millisecond per round, capped at 100000 rounds, so a master that never finishes ends the
    // loop instead of hanging the test.
    for (int i = 0; i < 100000 && master.app->subsystem<LssSession>().master().running(); ++i) {
      master.app->tick();
      for (LssNode* n : others) n->app->tick();
      clock.advance(1);
    }
  }
  ManualClock clock{1000};
  std::shared_ptr<VirtualBus> bus = VirtualBus::create();
};

TEST_F(LssSessionTest, MasterFindsNamesAndStoresTheOtherApplicationsSlave) {
  LssNode master(bus, clock,
                 "[CANopen_LSS]\nSlaveOptions=1\nMasterOptions=19\nWantedFirstNodeID=10\nWantedCANBaudrate=250\nScanDelay_us=0\n");
  LssNode a(bus, clock);
  runUntilDone(master, {&a});
  // The info line is printed on failure to show where the master stopped.
  ASSERT_EQ(master.app->subsystem<LssSession>().master().step(), LssMasterState::kFinished) << master.app->subsystem<LssSession>().infoLine();
  ASSERT_EQ(master.app->subsystem<LssSession>().master().slaves().size(), 1u);
  // The one slave found is the other application's, matched by its full identity.
  EXPECT_EQ(master.app->subsystem<LssSession>().master().slaves()[0].identity, a.app->subsystem<LssSession>().slave().identity());
  EXPECT_EQ(a.app->subsystem<LssSession>().slave().nodeId(), 10);
  EXPECT_EQ(a.app->subsystem<LssSession>().slave().bitRateKbit(), 250);
  // The slave stored its new node ID and bit rate.
  EXPECT_TRUE(a.app->subsystem<LssSession>().slave().stored());
  // Its own slave hears the scan on the bus too, but was switched off.
  EXPECT_EQ(master.app->subsystem<LssSession>().slave().nodeId(), LssSlaveState::kUnconfiguredNodeId);
}

TEST_F(LssSessionTest, SeveralSlavesGetDistinctNodeIdsFromTheFirstFree) {
  LssNode master(bus, clock, "[CANopen_LSS]\nSlaveOptions=1\nMasterOptions=19\nWantedFirstNodeID=10\nWantedCANBaudrate=250\n");
  LssNode a(bus, clock), b(bus, clock);
  // Ticks both slaves without moving the clock, before b's identity is set.
  for (int i = 0; i < 20; ++i) {
    a.app->tick();
    b.app->tick();
  }
  // A known identity for b, so the result line below can be checked digit for digit.
  b.app->subsystem<LssSession>().slave().setIdentity(LssIdentity{{0x004E564B, 11049, 0x10000, 7}});
  runUntilDone(master, {&a, &b});
  const LssMasterState& m = master.app->subsystem<LssSession>().master();
  ASSERT_EQ(m.step(), LssMasterState::kFinished) << master.app->subsystem<LssSession>().infoLine();
  ASSERT_EQ(m.slaves().size(), 2u);
  EXPECT_EQ(master.app->subsystem<LssSession>().infoLine(), "Found 2 LSS slaves. Select one from the list:");
  std::vector<int> ids = {a.app->subsystem<LssSession>().slave().nodeId(), b.app->subsystem<LssSession>().slave().nodeId()};
  std::sort(ids.begin(), ids.end());
  // Sorted, since which slave gets 10 and which 11 depends on the scan; the IDs must be the first
  // two free ones from 10.
  EXPECT_EQ(ids, (std::vector<int>{10, 11}));
  EXPECT_EQ(a.app->subsystem<LssSession>().slave().bitRateKbit(), 250);
  EXPECT_TRUE(b.app->subsystem<LssSession>().slave().stored());
  // The first result line starts with node ID 10 in hex, 0A, and shows the value 11049 as
  // 00002B29.
  EXPECT_EQ(m.resultLines()[0], "0A 004E564B 00002B29 00010000 00000000");
  // a reports in its own message log that it stored its node ID.
  bool reported = false;
  for (const auto& line : a.app->messages().lines())
    reported = reported || line.find("LSS slave: stored node ID") != std::string::npos;
  EXPECT_TRUE(reported);
}

// A master that never scans (switch every slave into configuration, or select one by its identity)
// reaches the other application's slave, session after session; the tool's own master still finds
// the slave by fast scan afterwards.
TEST_F(LssSessionTest, SwitchServicesOfAnotherMasterThenTheToolsOwnScan) {
  LssNode master(bus, clock, "[CANopen_LSS]\nSlaveOptions=1\nMasterOptions=17\nWantedFirstNodeID=30\nScanDelay_us=0\n");
  LssNode a(bus, clock);
  // a's identity: the values the inquiries must return and the selective switch must send.
  const LssIdentity id = a.app->subsystem<LssSession>().slave().identity();
  // Sends one request and returns the answers that reached the master's application.
  auto request = [&](uint8_t command, uint8_t b1 = 0, uint32_t value = 0) {
    CanFrame f = LssFrame(kLssMasterToSlaveId, command);
    if (command >= kLssSwitchSelectiveVendor && command <= kLssSwitchSelectiveSerial) {
      LssSetData32(f, 1, value);
    } else {
      f.data[1] = b1;
    }
    const size_t before = master.app->history().count();
    EXPECT_TRUE(master.app->TransmitFrame(f));
    a.app->tick();
    master.app->tick();
    std::vector<CanFrame> answers;
    // Only frames the master's history gained since the request are looked at, and only those on
    // the slave-to-master ID count as answers.
    for (size_t back = master.app->history().count() - before; back-- > 0;) {
      const CanFrame& got = master.app->history().frame(back);
      if (IsLssFrame(got, kLssSlaveToMasterId)) answers.push_back(got);
    }
    return answers;
  };
  for (int i = 0; i < 20; ++i) {
    master.app->tick();
    a.app->tick();
    clock.advance(50);
  }
  // A slave in waiting mode answers no inquiry, and the global switch itself is never answered.
  EXPECT_TRUE(request(kLssInquireVendor).empty());
  EXPECT_TRUE(request(kLssSwitchStateGlobal, kLssModeConfiguration).empty());
  // In configuration mode each of the four inquiries, from vendor on, returns one identity part.
  for (int part = 0; part < 4; ++part) {
    const auto answers = request(static_cast<uint8_t>(kLssInquireVendor + part));
    ASSERT_EQ(answers.size(), 1u) << part;
    EXPECT_EQ(LssData32(answers[0], 1), id.part[part]) << part;
  }
  // Node ID 5 is answered with 0 in byte 1; the store request is answered with its own command
  // byte.
  auto answers = request(kLssConfigureNodeId, 5);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].data[1], 0);
  answers = request(kLssStoreConfiguration);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].data[0], kLssStoreConfiguration);
  // Back in waiting mode, the node ID inquiry goes unanswered again.
  EXPECT_TRUE(request(kLssSwitchStateGlobal, kLssModeWaiting).empty());
  EXPECT_TRUE(request(kLssInquireNodeId).empty());

  // Selective switching takes all four identity parts: the first three get no answer, and only the
  // last switches the slave and answers.
  for (int part = 0; part < 3; ++part) {
    EXPECT_TRUE(request(static_cast<uint8_t>(kLssSwitchSelectiveVendor + part), 0, id.part[part]).empty());
  }
  answers = request(kLssSwitchSelectiveSerial, 0, id.part[3]);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].data[0], kLssSwitchSelectiveResponse);
  // The slave still has node ID 5 from the earlier session.
  answers = request(kLssInquireNodeId);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].data[1], 5);
  EXPECT_TRUE(request(kLssSwitchStateGlobal, kLssModeWaiting).empty());

  // The tool's own master then finds the slave by scanning and replaces 5 with 30.
  runUntilDone(master, {&a});
  const LssMasterState& m = master.app->subsystem<LssSession>().master();
  ASSERT_EQ(m.step(), LssMasterState::kFinished) << master.app->subsystem<LssSession>().infoLine();
  ASSERT_EQ(m.slaves().size(), 1u);
  EXPECT_EQ(m.slaves()[0].identity, id);
  EXPECT_EQ(a.app->subsystem<LssSession>().slave().nodeId(), 30);
}

TEST_F(LssSessionTest, BuiltInSlaveTakesPartOnlyWhenIncludedAndEnabled) {
  {
    // Alone on the bus, the master finds only its own slave and gives it node ID 1.
    LssNode alone(bus, clock, "[CANopen_LSS]\nMasterOptions=81\n");
    runUntilDone(alone, {});
    EXPECT_EQ(alone.app->subsystem<LssSession>().master().slaves().size(), 1u);
    EXPECT_EQ(alone.app->subsystem<LssSession>().slave().nodeId(), 1);
  }
  {
    // A separate bus, so no other node can answer; with SlaveOptions=1 the own slave stays out of
    // the scan.
    auto otherBus = VirtualBus::create();
    LssNode silent(otherBus, clock, "[CANopen_LSS]\nMasterOptions=81\nSlaveOptions=1\n");
    runUntilDone(silent, {});
    EXPECT_EQ(silent.app->subsystem<LssSession>().infoLine(), "Didn't find any LSS slave.");
  }
}

TEST(LssCommandLine, OverridesApplyToTheRunOnly) {
  const char* argv[] = {"busprobe", "--headless", "--lss-scan", "--lss-options", "13", "--lss-first-node", "20",
                        "--lss-baud", "125"};
  CommandLine cl;
  std::string error;
  // Nine arguments: all of argv.
  ASSERT_TRUE(ParseCommandLine(9, argv, cl, error)) << error;
  EXPECT_TRUE(cl.has("--lss-scan"));
  LssMasterOptions configured;
  configured.masterOptions = 0x10;
  configured.scanDelayUs = 777;
  // Command-line values override the configured ones for this run only; configured itself is left
  // unchanged, as the last check shows.
  const LssMasterOptions o = LssOptionsForRun(configured, cl);
  EXPECT_EQ(o.masterOptions, 0x13u);  // the bit rate switch comes with --lss-baud
  EXPECT_EQ(o.wantedFirstNodeId, 20);
  EXPECT_EQ(o.wantedBitRateKbit, 125);
  // No scan-delay option was given, so the configured 777 stays.
  EXPECT_EQ(o.scanDelayUs, 777u);
  // With no options, the configured value comes back unchanged.
  EXPECT_EQ(LssOptionsForRun(configured, CommandLine{}).masterOptions, 0x10u);

  const char* bad[] = {"busprobe", "--headless", "--lss-options", "xyz"};
  // A non-numeric --lss-options value makes parsing fail.
  EXPECT_FALSE(ParseCommandLine(4, bad, cl, error));
  const char* windowed[] = {"busprobe", "--lss-scan"};
  CommandLine w;
  // --lss-scan is accepted only together with --headless.
  EXPECT_FALSE(ParseCommandLine(2, windowed, w, error));
  EXPECT_EQ(error, "option --lss-scan needs --headless");
}

}  // namespace
}  // namespace busprobe
