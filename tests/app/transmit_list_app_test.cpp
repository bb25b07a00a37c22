// The transmit list inside the application: periodic frames leave through the common send path
// from the run loop, only while the bus is open, and the table is part of the configuration.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/application.h"
#include "app/transmit_list_subsystem.h"
#include "test_support.h"

namespace busprobe {
namespace {

TEST(TransmitListApp, PeriodicFramesGoOutFromTheRunLoopWhileTheBusIsOpen) {
  test::ScratchDir config, locks;
  test::RecordingUi ui;
  ManualClock clock{1000};
  AppOptions o;
  o.configDir = config.path();
  o.lockDir = locks.path();
  auto app = std::make_unique<Application>(ui, clock, o);
  app->startUp();
  TransmitListSubsystem& tx = app->subsystem<TransmitListSubsystem>();
  TransmitEntry e;
  e.name = "heartbeat";
  e.identifier = 0x701;
  e.data = {0x05};
  e.periodMs = 20;
  ASSERT_TRUE(tx.list().add(e));
  tx.setPeriodic(0, true);

  // Before "Init2" the bus is closed: nothing is due and nothing goes out.
  EXPECT_FALSE(tx.canSend());
  EXPECT_FALSE(tx.sendOnce(0));
  EXPECT_EQ(tx.list().sentCount(0), 0u);

  // The run loop as the window's timer drives it: 2 s in 1 ms steps.
  const auto runFor = [&](double ms) {
    for (double end = clock.nowMs() + ms; clock.nowMs() < end;) {
      clock.advance(1);
      app->runLoop().runDue();
    }
  };
  runFor(500);
  ASSERT_TRUE(app->running());
  ASSERT_TRUE(tx.canSend());
  const uint64_t startCount = tx.list().sentCount(0);
  const int32_t sentBefore = app->traffic().statistics().sentTotal();
  runFor(2000);
  // One frame every 20 ms, counted by the send path like every other sent frame.
  EXPECT_EQ(tx.list().sentCount(0) - startCount, 100u);
  EXPECT_EQ(app->traffic().statistics().sentTotal() - sentBefore, 100);
  EXPECT_EQ(tx.list().failedCount(0), 0u);
  EXPECT_TRUE(tx.sendOnce(0));

  app->shutDown(true);
  std::ifstream in(config.file("NVK_Busprobe.ini"));
  const std::string ini{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(ini.find("[TransmitList]"), std::string::npos);
  EXPECT_NE(ini.find("Name0=heartbeat"), std::string::npos);
  EXPECT_NE(ini.find("Id0=701"), std::string::npos);

  // The next run (the first copy again) has the table, with its periodic switch off.
  app.reset();
  test::RecordingUi ui2;
  Application again(ui2, clock, o);
  again.startUp();
  TransmitListSubsystem& tx2 = again.subsystem<TransmitListSubsystem>();
  ASSERT_EQ(tx2.list().size(), 1u);
  EXPECT_EQ(tx2.list().entry(0), e);
  EXPECT_FALSE(tx2.list().periodic(0));
  again.shutDown(false);
}

TEST(TransmitListApp, AServerWithoutDictionarySaysWhyItsNodeWillNotAnswer) {
  test::ScratchDir config, locks;
  test::RecordingUi ui;
  ManualClock clock{1000};
  AppOptions o;
  o.configDir = config.path();
  o.lockDir = locks.path();
  Application app(ui, clock, o);
  app.startUp();
  for (int i = 0; i < 6; ++i) {
    app.tick();
    clock.advance(50);
  }
  bool told = false;
  for (const std::string& line : ui.lines)
    told = told || (line.find("SDO server (node 2): no object dictionary") != std::string::npos &&
                    line.find("MyObject.DIC") != std::string::npos);
  EXPECT_TRUE(told);
  app.shutDown(false);
}

}  // namespace
}  // namespace busprobe
