#include "traffic/transmit_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/clock.h"
#include "base/ini_file.h"

namespace busprobe {
namespace {

// Runs the list like the run loop does: at every call time, the due frames go out; returns the
// times (ms on the manual clock) at which frames were sent.
std::vector<double> SendTimes(TransmitList& list, ManualClock& clock, const std::vector<double>& callTimes) {
  std::vector<double> sent;
  for (double t : callTimes) {
    clock.advance(t - clock.nowMs());
    list.runDue(clock.nowMs(), [&](CanFrame&) {
      sent.push_back(clock.nowMs());
      return true;
    });
  }
  return sent;
}

TransmitEntry Entry(int periodMs) {
  TransmitEntry e;
  e.identifier = 0x123;
  e.data = {1, 2, 3};
  e.periodMs = periodMs;
  return e;
}

TEST(TransmitListTiming, PeriodicFramesStayOnTheirGrid) {
  struct Row {
    const char* what;
    int periodMs;
    std::vector<double> calls;     // run-loop passes after switching on at 0
    std::vector<double> expected;  // when frames went out
    double nextDue;                // what the loop is told afterwards
  };
  const Row rows[] = {
      {"on time", 100, {0, 100, 200, 300}, {0, 100, 200, 300}, 400},
      // A late pass sends at once; the next frame is still due on the grid, not a period later.
      {"late passes", 100, {0, 130, 200, 299, 305}, {0, 130, 200, 305}, 400},
      // Held up for several periods: one frame now, the missed ones are skipped, the grid holds.
      {"stalled loop", 100, {0, 350, 400}, {0, 350, 400}, 500},
      {"early passes send nothing", 50, {0, 20, 49.9, 50, 99, 100}, {0, 50, 100}, 150},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ManualClock clock;
    TransmitList list;
    ASSERT_TRUE(list.add(Entry(r.periodMs)));
    list.setPeriodic(0, true, clock.nowMs());
    EXPECT_EQ(SendTimes(list, clock, r.calls), r.expected);
    EXPECT_DOUBLE_EQ(list.nextDueMs(), r.nextDue);
  }
}

TEST(TransmitListTiming, TenThousandJitteredPassesDoNotDrift) {
  // A loop that always comes 0..7 ms late: after 100 s a 10 ms frame has gone out exactly
  // 10001 times, each within 7 ms of its grid point.
  ManualClock clock;
  TransmitList list;
  list.add(Entry(10));
  list.setPeriodic(0, true, 0);
  std::vector<double> calls;
  for (int k = 0; k <= 10000; ++k) calls.push_back(k * 10.0 + (k * 37 % 8));
  const std::vector<double> sent = SendTimes(list, clock, calls);
  ASSERT_EQ(sent.size(), 10001u);
  for (size_t k = 0; k < sent.size(); ++k) ASSERT_LT(sent[k] - 10.0 * static_cast<double>(k), 8.0) << k;
  EXPECT_EQ(list.sentCount(0), 10001u);
}

TEST(TransmitListTiming, SwitchingAndEditing) {
  ManualClock clock;
  TransmitList list;
  list.add(Entry(100));
  list.add(Entry(30));
  EXPECT_EQ(list.nextDueMs(), TransmitList::kNever);
  list.setPeriodic(0, true, 1000);
  list.setPeriodic(1, true, 1010);
  EXPECT_EQ(list.nextDueMs(), 1000);
  SendTimes(list, clock, {1000, 1010});
  EXPECT_EQ(list.nextDueMs(), 1040);
  // A new period restarts the row's grid; a name change keeps it.
  TransmitEntry renamed = list.entry(0);
  renamed.name = "status";
  list.update(0, renamed, 1020);
  SendTimes(list, clock, {1040});
  EXPECT_EQ(list.nextDueMs(), 1070);
  TransmitEntry slower = list.entry(1);
  slower.periodMs = 500;
  list.update(1, slower, 1050);
  EXPECT_EQ(list.nextDueMs(), 1050);
  // An entry the bus cannot take stops sending instead of failing every period.
  TransmitEntry broken = list.entry(1);
  broken.identifier = 0x800;  // standard identifiers end at 7FF
  list.update(1, broken, 1060);
  EXPECT_FALSE(list.periodic(1));
  list.stopAll();
  EXPECT_EQ(list.nextDueMs(), TransmitList::kNever);
}

TEST(TransmitListFrames, EntriesBecomeTheFramesTheyShow) {
  TransmitEntry e = Entry(100);
  e.bus = 1;
  CanFrame f = TransmitEntryFrame(e);
  EXPECT_EQ(f.identifier(), 0x123u);
  EXPECT_EQ(f.bus(), 1);
  EXPECT_FALSE(f.extended());
  EXPECT_EQ(f.length, 3);
  EXPECT_EQ(f.data[2], 3);

  e.extended = true;
  e.identifier = 0x18FF0001;
  e.kind = TransmitKind::kFd;
  e.data.assign(10, 0xAA);
  f = TransmitEntryFrame(e);
  EXPECT_TRUE(f.extended());
  EXPECT_EQ(f.identifier(), 0x18FF0001u);
  EXPECT_EQ(f.fdFlags, CanFrame::kFdf | CanFrame::kBrs);
  EXPECT_EQ(f.length, 12);  // 10 bytes go out as the next FD length, padded with zero
  EXPECT_EQ(f.data[9], 0xAA);
  EXPECT_EQ(f.data[10], 0);

  e.kind = TransmitKind::kRemote;
  e.remoteLength = 4;
  f = TransmitEntryFrame(e);
  EXPECT_EQ(f.rtr, 1);
  EXPECT_EQ(f.length, 4);
  EXPECT_EQ(f.fdFlags, 0);

  struct Bad {
    const char* what;
    void (*spoil)(TransmitEntry&);
  };
  const Bad bad[] = {
      {"standard id above 7FF", [](TransmitEntry& x) { x.identifier = 0x800; }},
      {"nine classic bytes", [](TransmitEntry& x) { x.data.assign(9, 0); }},
      {"65 FD bytes",
       [](TransmitEntry& x) {
         x.kind = TransmitKind::kFd;
         x.data.assign(65, 0);
       }},
      {"remote asks for 9",
       [](TransmitEntry& x) {
         x.kind = TransmitKind::kRemote;
         x.remoteLength = 9;
       }},
      {"period 0", [](TransmitEntry& x) { x.periodMs = 0; }},
      {"bus 3", [](TransmitEntry& x) { x.bus = 2; }},
  };
  for (const Bad& b : bad) {
    TransmitEntry x = Entry(100);
    EXPECT_TRUE(TransmitEntryProblem(x).empty());
    b.spoil(x);
    EXPECT_FALSE(TransmitEntryProblem(x).empty()) << b.what;
    TransmitList list;
    list.add(x);
    int sends = 0;
    EXPECT_FALSE(list.sendOnce(0, [&](CanFrame&) { return ++sends, true; })) << b.what;
    EXPECT_EQ(sends, 0) << b.what;
    list.setPeriodic(0, true, 0);
    EXPECT_FALSE(list.periodic(0)) << b.what;
  }
}

TEST(TransmitListText, DataBytesAndIdentifiers) {
  struct Row {
    const char* text;
    bool ok;
    std::vector<uint8_t> bytes;
  };
  const Row rows[] = {
      {"", true, {}},
      {"11 22 a3", true, {0x11, 0x22, 0xA3}},
      {"1,2, F", true, {1, 2, 0xF}},
      {"112", false, {}},
      {"11 zz", false, {}},
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> out{9};
    std::string error;
    EXPECT_EQ(ParseDataBytes(r.text, out, error), r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(out, r.bytes) << r.text;
    } else {
      EXPECT_FALSE(error.empty()) << r.text;
    }
  }
  std::vector<uint8_t> many;
  std::string error;
  std::string sixtyFive;
  for (int i = 0; i < 65; ++i) sixtyFive += "01 ";
  EXPECT_FALSE(ParseDataBytes(sixtyFive, many, error));
  EXPECT_EQ(DataBytesText({0x0A, 0xFF}), "0A FF");

  uint32_t id = 0;
  EXPECT_TRUE(ParseIdentifier("0x1FFFFFFF", id));
  EXPECT_EQ(id, 0x1FFFFFFFu);
  EXPECT_TRUE(ParseIdentifier(" 7ff ", id));
  EXPECT_EQ(id, 0x7FFu);
  EXPECT_FALSE(ParseIdentifier("20000000", id));
  EXPECT_FALSE(ParseIdentifier("12G", id));
  EXPECT_FALSE(ParseIdentifier("", id));
}

TEST(TransmitListSettings, TheTableSurvivesTheConfigurationButNotItsPeriodicSwitches) {
  TransmitList list;
  TransmitEntry a = Entry(250);
  a.name = "  engine speed  ";
  a.bus = 1;
  TransmitEntry b;
  b.identifier = 0x1ABCDEF0 & CanFrame::kIdMask;
  b.extended = true;
  b.kind = TransmitKind::kRemote;
  b.remoteLength = 8;
  TransmitEntry c;
  c.kind = TransmitKind::kFd;
  c.data.assign(64, 0x5A);
  list.add(a);
  list.add(b);
  list.add(c);
  list.setPeriodic(0, true, 0);
  IniFile ini;
  list.write(ini);

  TransmitList back;
  back.read(IniFile::parse(ini.text()));
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back.entry(0), a);
  EXPECT_EQ(back.entry(1), b);
  EXPECT_EQ(back.entry(2), c);
  EXPECT_FALSE(back.periodic(0));

  // A shorter list written over a longer one reads back as the shorter one.
  back.remove(0);
  back.write(ini);
  TransmitList again;
  again.read(IniFile::parse(ini.text()));
  EXPECT_EQ(again.size(), 2u);
  EXPECT_EQ(again.entry(0), b);

  // Damaged values fall back to what a new row has; the count is bounded by the table's size.
  TransmitList damaged;
  damaged.read(IniFile::parse("[TransmitList]\nCount=999\nId0=xyz\nPeriod_ms0=-5\nBus0=7\n"));
  EXPECT_EQ(damaged.size(), TransmitList::kMaxEntries);
  EXPECT_EQ(damaged.entry(0).identifier, TransmitEntry().identifier);
  EXPECT_EQ(damaged.entry(0).periodMs, TransmitList::kMinPeriodMs);
  EXPECT_EQ(damaged.entry(0).bus, 1);
}

}  // namespace
}  // namespace busprobe
