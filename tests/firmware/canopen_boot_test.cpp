// The CANopen firmware update against the simulated node: discovery, programming two devices
// and checking their flash and CRCs, each injected fault, and the detected-devices grid's marks,
// dates and selection.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "firmware/canopen_boot_device.h"
#include "firmware/canopen_boot_devices.h"
#include "firmware/canopen_boot_protocol.h"
#include "firmware/canopen_image_support.h"

namespace busprobe {
namespace {

// Stands in for the tool's own object dictionary, which holds no objects: every local access is
// answered with the SDO abort code 0x06020000 and returns 0.
class NoObjects : public SdoDictionaryAccess {
 public:
  int SDO_USER_DictionaryAccess(SdoChannel& ch) override {
    ch.abortCode = 0x06020000;
    return 0;
  }
};

// The tool's SDO engine and the simulated node, with frames queued both ways; a wait delivers
// them and lets 10 ms pass whenever nothing moves.
class Link : public SdoClientPort {
 public:
  // The tool is the SDO client on node setup.node, talking to server node 2. Both its transmit and
  // the simulated device's transmit only queue frames, which SdoWaitForCompletion delivers later,
  // and both sides run on the same manual clock.
  explicit Link(CanopenBootSimSetup setup) {
    settings_.clientNodeId = setup.node;
    settings_.serverNodeId = 2;
    SdoEngineLinks links;
    links.transmit = [this](CanFrame& f) {
      toDevice_.push_back(f);
      return true;
    };
    // settings_ is filled in before the engine is built from it.
    tool_ = std::make_unique<SdoEngine>(settings_, objects_, clock, std::move(links));
    device = std::make_unique<CanopenBootSimDevice>(setup, clock, [this](CanFrame& f) {
      toTool_.push_back(f);
      return true;
    });
  }
  SdoChannel& client() override { return tool_->client(); }
  bool InitTransfer() override { return tool_->InitTransfer(); }
  // Time only moves when neither queue held a frame, by 10 ms per idle pass, so simulated
  // durations count waiting and not traffic. Returns -16 once the deadline passes with the client
  // still busy, and 0 when the transfer ends.
  int SdoWaitForCompletion(int timeoutMs) override {
    const double end = clock.nowMs() + timeoutMs;
    while (client().busy()) {
      if (clock.nowMs() >= end) return -16;
      bool moved = false;
      // Device-bound frames are delivered first, then in the same pass the replies they caused.
      while (!toDevice_.empty()) {
        const CanFrame f = toDevice_.front();
        toDevice_.pop_front();
        device->receive(f);
        moved = true;
      }
      while (!toTool_.empty()) {
        const CanFrame f = toTool_.front();
        toTool_.pop_front();
        tool_->ProcessFrame(f);
        moved = true;
      }
      if (!moved) clock.advance(10);
      // Called on every pass so the engine's own SDO timeout can end a transfer that the device
      // never answers.
      tool_->SdoTimeoutTick();
    }
    return 0;
  }
  // The protocol's busy flag is kept in the link.
  bool& sdoAccessBusy() override { return busy_; }

  ManualClock clock{0};
  std::unique_ptr<CanopenBootSimDevice> device;
  std::vector<std::string> lines;
  // Every line the protocol prints is collected for hasLine and hasLineStarting.
  CanopenBootProtocol protocol{*this, [this](const std::string& line) { lines.push_back(line); }};

  bool hasLine(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Prefix match, for lines that end in values the test does not fix.
  bool hasLineStarting(const std::string& start) const {
    for (const std::string& l : lines)
      if (l.compare(0, start.size(), start) == 0) return true;
    return false;
  }

 private:
  SdoSettings settings_;
  NoObjects objects_;
  std::unique_ptr<SdoEngine> tool_;
  std::deque<CanFrame> toDevice_, toTool_;
  bool busy_ = false;
};

// Unit names read article,title,date; p=, t= and c= inside the title give the page size, timeout
// and c parameter, as devices[1] shows.
CanopenBootSimUnit Unit(const std::string& name) {
  CanopenBootSimUnit u;
  u.name = name;
  return u;
}

// Five units on node 0x21: two outdated, one with another article number, one dated after the
// image and one with the image's date.
TEST(CanopenBoot, FindsTheCouplerAndProgramsTheDevicesThatAreOutdatedOrForced) {
  CanopenBootSimSetup setup;
  setup.node = 0x21;
  setup.units = {Unit("4711,Coupler p=128,Jan 01 2020"), Unit("4711,IO module p=256 t=20000 c=3,2021-02-02"),
                 Unit("815,Other firmware p=64,Jan 01 2020"), Unit("4711,Newer module p=64,Dec 24 2030"),
                 Unit("4711,Up to date p=64,Mar 05 2024")};
  Link link(setup);
  // The scan starts at node 0x1F, which is silent like 0x20: 0.1 s each.
  ASSERT_TRUE(link.protocol.Discover(0x1F, true)) << link.protocol.statusText();
  EXPECT_EQ(link.protocol.node(), 0x21);
  // Two silent nodes at 100 ms each put the clock at 200 ms at least; staying below 400 ms shows
  // the answering node adds less than 200 ms more.
  EXPECT_GE(link.clock.nowMs(), 200);
  EXPECT_LT(link.clock.nowMs(), 400);
  EXPECT_TRUE(link.hasLine("FWU dev[0] : \"4711,Coupler p=128,Jan 01 2020\""));
  EXPECT_TRUE(link.hasLine("FWU dev[4] : \"4711,Up to date p=64,Mar 05 2024\""));
  std::vector<CanopenBootDevice>& devices = link.protocol.devices();
  ASSERT_EQ(devices.size(), 5u);
  EXPECT_EQ(devices[1].pageSize, 256);
  EXPECT_EQ(devices[1].timeoutMs, 20000);
  EXPECT_EQ(devices[1].cParam, 3);

  test::ImageIdentity id;
  id.mirror = 0x8000;
  const FirmwareImage image = test::CanopenTestImage(0x1010, 3000, id);
  const CanopenBootImageId imageId = CanopenBootImageIdOf(FindSoftwareInfo(image));
  // One expected text per device: an older date gives outdated, another article an empty text, a
  // later date ? NEWER ? and the same date up to date.
  const char* status[] = {"outdated", "outdated", "", "? NEWER ?", "up to date"};
  for (size_t i = 0; i < devices.size(); ++i)
    EXPECT_EQ(CanopenBootStatusText(devices[i], imageId), status[i]) << i;
  EXPECT_EQ(CanopenBootGridRow(devices[1], imageId),
            (std::array<std::string, 5>{"Slave 1", "4711", "IO module p=256 t=20000 c=3", "2021-02-02",
                                        "outdated"}));
  // The up-to-date device is forced; a list replaces the choice by dates, so the outdated ones go
  // only because they are listed too, and the newer one is left alone.
  std::string error;
  ASSERT_TRUE(ForceCanopenBootDevices(devices, "0,1,4", imageId, error)) << error;

  ASSERT_TRUE(link.protocol.Program(image)) << link.protocol.statusText();
  EXPECT_EQ(link.protocol.statusText(), "3 device[s] programmed, 0 error[s]");
  EXPECT_EQ(link.protocol.bytesDone(), link.protocol.bytesTotal());
  // The listed devices were flashed; the newer one, same article but unlisted, became
  // don't-update; the other-article one stays unmarked.
  const int marks[] = {kBootMarkFlashed, kBootMarkFlashed, kBootMarkNone, kBootMarkDontUpdate,
                       kBootMarkFlashed};
  for (int unit = 0; unit < 5; ++unit) {
    EXPECT_EQ(devices[static_cast<size_t>(unit)].mark, marks[unit]) << unit;
    const bool flashed = marks[unit] == kBootMarkFlashed;
    EXPECT_EQ(link.device->reboots(unit), flashed ? 1 : 0) << unit;
    // The whole image lies at its addresses plus the mirror offset, and the device's CRC of it is
    // the image's.
    const uint32_t first = image.lowest() + id.mirror, last = image.highest() + id.mirror;
    // With mirror 0x8000, image byte a lies at device address a + 0x8000.
    EXPECT_EQ(link.device->flashCrc(unit, first, last) ==
                  CanopenBootRangeCrc(image, image.lowest(), image.highest()),
              flashed)
        << unit;
    if (flashed) {
      for (uint32_t a : {image.lowest(), image.lowest() + 1, image.highest()})
        EXPECT_EQ(link.device->flashByte(unit, a + id.mirror), image.readByte(a)) << unit << " " << a;
    }
  }
  EXPECT_TRUE(link.hasLine("FWU : Programming device[1] ..."));
  // The image spans 0x1010 to 0x1010 + 3000 - 1 = 0x1BC7, which with the mirror is 0x9010..0x9BC7.
  EXPECT_TRUE(link.hasLine("FWU : Sent \"p 00009010 00009BC7\""));
  EXPECT_TRUE(link.hasLine("FWU : Sent \"e 00009010 00009BC7\""));
  EXPECT_TRUE(link.hasLineStarting("FWU : Sent \"w 00009000 FFFFFFFF"));  // page start rounded down to 64
  EXPECT_TRUE(link.hasLine("FWU : Sent \"c 00009010 00009BC7\""));
  // The reply to c carries from, to and CRC in the form that ParseCanopenBootCrcReply reads.
  EXPECT_TRUE(link.hasLineStarting("FWU : Rcvd \"f=00009010 t=00009BC7 r="));
  EXPECT_TRUE(link.hasLine("FWU : Target re-boots with 'new' firmware"));

  // Programming again: the flashed devices still report their old dates, the forced one was
  // cleared to unmarked and is up to date, so only the outdated ones go again.
  link.lines.clear();
  // Unmarked again, the newer device is judged by its date and stays out.
  devices[3].mark = kBootMarkNone;
  ASSERT_TRUE(link.protocol.Program(image));
  // Only the two outdated devices are programmed again.
  EXPECT_EQ(link.protocol.statusText(), "2 device[s] programmed, 0 error[s]");
  // With both outdated devices excluded, nothing is left to program.
  devices[0].mark = devices[1].mark = kBootMarkDontUpdate;
  ASSERT_TRUE(link.protocol.Program(image));
  EXPECT_EQ(link.protocol.statusText(), "Nothing programmed, nothing to do.");
}

// Each row breaks unit 1 in one way; unit 0 is never programmed, so every row must end with 0
// programmed, 1 error and no reboot of unit 1.
TEST(CanopenBoot, EachFaultEndsTheDeviceWithItsTextAndTheRunFails) {
  const struct {
    const char* name;
    std::function<void(CanopenBootSimSetup&)> inject;
    const char* line;  // printed, at its start
    bool anyCommand;   // something was sent to the device
  } rows[] = {
      {"wrong CRC", [](CanopenBootSimSetup& s) { s.units[1].wrongCrc = true; },
       "FWU : Bad CRC for range 00001000..", true},
      {"failed write", [](CanopenBootSimSetup& s) { s.units[1].failWriteAtPage = 2; },
       "FWU : aborted, \"w: programming failed at 00001100\"", true},
      {"silent", [](CanopenBootSimSetup& s) { s.silentAfterCommands = 3; },
       "FWU : Failed to send \"w 00001080 ", true},
      {"reboot refused", [](CanopenBootSimSetup& s) { s.units[1].refuseReboot = true; },
       "FWU : Can't re-boot, \"x: no valid application\"", true},
      {"page size missing", [](CanopenBootSimSetup& s) { s.units[1].name = "4711,No page size,Jan 01 2020"; },
       "FWU : illegal page size (0). Aborted", false},
      {"page size too big", [](CanopenBootSimSetup& s) { s.units[1].name = "4711,Big p=263,Jan 01 2020"; },
       "FWU : illegal page size (263). Aborted", false},
  };
  // With 128-byte pages, the write failing at page 2 is at 0x1000 + 2 × 128 = 0x1100, and the
  // silent device stops at the second page, 0x1080.
  for (const auto& row : rows) {
    CanopenBootSimSetup setup;
    setup.units = {Unit("1,Coupler without firmware of its own p=64,Jan 01 2020"),
                   Unit("4711,Target p=128,Jan 01 2020")};
    row.inject(setup);
    Link link(setup);
    ASSERT_TRUE(link.protocol.Discover(setup.node, false)) << row.name;
    // 0x400 bytes at 0x1000, which is eight 128-byte pages on the target.
    const FirmwareImage image = test::CanopenTestImage(0x1000, 0x400);
    EXPECT_FALSE(link.protocol.Program(image)) << row.name;
    EXPECT_TRUE(link.hasLineStarting(row.line)) << row.name << "\n" << link.lines.back();
    EXPECT_EQ(link.protocol.devices()[1].mark, kBootMarkError) << row.name;
    EXPECT_EQ(link.protocol.statusText(), "0 device[s] programmed, 1 error[s]") << row.name;
    EXPECT_EQ(link.protocol.programmedCount(), 0) << row.name;
    EXPECT_EQ(link.protocol.errorCount(), 1) << row.name;
    // The two page-size rows show the page size is checked before anything is sent.
    EXPECT_EQ(link.device->commandsTaken() > 0, row.anyCommand) << row.name;
    EXPECT_EQ(link.device->reboots(1), 0) << row.name;
  }
}

// A node that never answers fails discovery on the default node 32 (0x20), and Program then
// refuses to start.
TEST(CanopenBoot, NoAnswerAndBusyClientRefuseToStart) {
  CanopenBootSimSetup setup;
  setup.silentAfterCommands = 0;
  Link link(setup);
  EXPECT_FALSE(link.protocol.Discover(setup.node, false));
  EXPECT_EQ(link.protocol.statusText(), "FWU : no device answered on node 32");
  EXPECT_FALSE(link.protocol.Program(test::CanopenTestImage(0, 64)));
  EXPECT_EQ(link.protocol.statusText(), "Cannot start programming");
}

// A weight is year × 365 + month × 31 + day. It is read from "Mon dd yyyy" with an optional time
// and the month in any case, from yyyy-mm-dd or from dd.mm.yyyy. An unknown month, month 13, an
// empty text or other words give -1.
TEST(CanopenBootDevices, DatesMarksAndForcedDevices) {
  const struct {
    const char* text;
    long weight;
  } dates[] = {
      {"Mar 05 2024", 2024 * 365 + 3 * 31 + 5},
      {"mar  5 2024 12:00:01", 2024 * 365 + 3 * 31 + 5},
      {"2024-03-05", 2024 * 365 + 3 * 31 + 5},
      {"05.03.2024", 2024 * 365 + 3 * 31 + 5},
      {"Foo 05 2024", -1},
      {"2024-13-01", -1},
      {"", -1},
      {"yesterday", -1},
  };
  for (const auto& row : dates) EXPECT_EQ(CompilationDateWeight(row.text), row.weight) << row.text;

  const CanopenBootImageId image{4711, "Mar 05 2024"};
  // Fields are trimmed, and a fourth field is ignored.
  CanopenBootDevice same = ParseCanopenBootDevice(2, " 4711 , Module p=64 , Jan 01 2020 , extra");
  EXPECT_EQ(same.article, "4711");
  EXPECT_EQ(same.title, "Module p=64");
  EXPECT_EQ(same.date, "Jan 01 2020");
  CanopenBootDevice other = ParseCanopenBootDevice(3, "815,Other,Jan 01 2020");
  // The double click cycles only a device of the image's article number.
  const int cycle[] = {kBootMarkForce, kBootMarkDontUpdate, kBootMarkForce};
  for (int expected : cycle) {
    EXPECT_TRUE(CycleCanopenBootMark(same, image));
    EXPECT_EQ(same.mark, expected);
  }
  EXPECT_EQ(CanopenBootStatusText(same, image), "force update");
  // An error mark cycles back to force.
  same.mark = kBootMarkError;
  EXPECT_TRUE(CycleCanopenBootMark(same, image));
  EXPECT_EQ(same.mark, kBootMarkForce);
  EXPECT_FALSE(CycleCanopenBootMark(other, image));
  EXPECT_FALSE(CanopenBootWanted(other, image));
  // An unreadable date never selects a device by itself.
  EXPECT_FALSE(CanopenBootWanted(ParseCanopenBootDevice(1, "4711,x p=64,someday"), image));

  std::vector<CanopenBootDevice> devices = {same, other};
  devices[0].mark = kBootMarkNone;
  std::string error;
  // Lists name the device numbers given at parsing (2, 3, 4), not vector positions. 3 has another
  // article, 7 was not detected and a trailing comma is refused, and a refused list changes no
  // mark.
  EXPECT_FALSE(ForceCanopenBootDevices(devices, "3", image, error));
  EXPECT_EQ(error, "FWU : device[3] has software article 815, the image 4711: not forced");
  EXPECT_FALSE(ForceCanopenBootDevices(devices, "2,7", image, error));
  EXPECT_EQ(error, "FWU : device[7] was not detected");
  EXPECT_FALSE(ForceCanopenBootDevices(devices, "2,", image, error));
  EXPECT_EQ(devices[0].mark, kBootMarkNone) << "a refused list marks nothing";
  devices.push_back(ParseCanopenBootDevice(4, "4711,Second module,Jan 01 2020"));
  ASSERT_TRUE(ForceCanopenBootDevices(devices, "4", image, error));
  // Forcing 4 marks every other device of the image's article don't-update; other articles keep
  // their mark.
  EXPECT_EQ(devices[0].mark, kBootMarkDontUpdate);
  EXPECT_EQ(devices[1].mark, kBootMarkNone);
  EXPECT_EQ(devices[2].mark, kBootMarkForce);
  // all forces only the devices of the image's article.
  ASSERT_TRUE(ForceCanopenBootDevices(devices, "all", image, error));
  EXPECT_EQ(devices[0].mark, kBootMarkForce);
  EXPECT_EQ(devices[1].mark, kBootMarkNone);

  uint32_t from = 0, to = 0, crc = 0;
  // Hex digits may be in either case; a seven-digit CRC, or a field named other than r=, is
  // rejected.
  EXPECT_TRUE(ParseCanopenBootCrcReply("f=00001000 t=000013ff r=DEADbeef", from, to, crc));
  EXPECT_EQ(crc, 0xDEADBEEFu);
  EXPECT_EQ(to, 0x13FFu);
  EXPECT_FALSE(ParseCanopenBootCrcReply("f=00001000 t=000013FF r=DEADBEE", from, to, crc));
  EXPECT_FALSE(ParseCanopenBootCrcReply("f=00001000 t=000013FF xr=DEADBEEF", from, to, crc));
}

}  // namespace
}  // namespace busprobe
