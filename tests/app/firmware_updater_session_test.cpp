// The updater window's core in a running application: an image named on the command line opens
// it, the commands ask their questions (and stop at Cancel), and an image goes to a simulated
// bootloader device on the virtual bus, is verified against it, and a byte that reads back wrong
// is marked in the dump and in the status line.
#include "app/firmware_updater_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>

#include "app/application.h"
#include "app/firmware_subsystem.h"
#include "can/virtual_bus.h"
#include "firmware/canopen_boot_device.h"
#include "firmware/canopen_boot_protocol.h"
#include "firmware/canopen_image_support.h"
#include "firmware/firmware.h"
#include "test_support.h"

namespace busprobe {
namespace {

// Answers every question from its queues and records what was asked; a string answer without a
// value is Cancel. The device answers while a transfer waits, as a node on the bus would.
class ScriptedUi : public test::RecordingUi {
 public:
  std::deque<std::optional<std::string>> typed;
  std::deque<YesNoCancel> threeWay;
  std::deque<bool> yesNo;
  std::string chosenFile;
  std::vector<std::string> asked;
  std::vector<FileChoice> choices;
  std::function<void()> onEvents;

  void processEvents() override {
    if (onEvents) onEvents();
  }

 protected:
  bool answerString(const std::string& line1, const std::string&, std::string& text) override {
    asked.push_back(line1);
    if (typed.empty()) return true;
    const std::optional<std::string> t = typed.front();
    typed.pop_front();
    if (!t) return false;
    text = *t;
    return true;
  }
  YesNoCancel answerYesNoCancel(const std::string& title, const std::string&,
                                YesNoCancel defaultAnswer) override {
    asked.push_back(title);
    if (threeWay.empty()) return defaultAnswer;
    const YesNoCancel a = threeWay.front();
    threeWay.pop_front();
    return a;
  }
  bool answerYesNo(const std::string&, const std::string& text, bool defaultYes) override {
    asked.push_back(text.substr(0, text.find('\r')));
    if (yesNo.empty()) return defaultYes;
    const bool a = yesNo.front();
    yesNo.pop_front();
    return a;
  }
  std::string answerFileChoice(const FileChoice& choice) override {
    choices.push_back(choice);
    return chosenFile;
  }
};

struct DeviceNode {
  DeviceNode(const std::shared_ptr<VirtualBus>& bus, Clock& clock) : port(bus->join()), clock(clock) {}
  void run() {
    CanFrame f;
    while (port->receive(f)) device.receive(f, clock.nowMs());
    while (device.popDue(clock.nowMs(), f)) port->send(f);
  }
  std::shared_ptr<VirtualBus::Port> port;
  Clock& clock;
  RawBootSimDevice device{RawBootDeviceSetup{}};
};

void Put32(uint8_t* r, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) r[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// 1 KiB of code at 0x2000 (sector 1 of the simulated device) carrying a software info structure
// that asks for bootloader `bootloader` and leaves its CRC length to be filled in.
std::string ImageHex(uint32_t bootloader) {
  FirmwareImage image;
  for (uint32_t a = 0x2000; a < 0x2400; ++a) image.storeByte(a, static_cast<uint8_t>(a * 13 + 5));
  uint8_t r[256] = {};
  std::memcpy(r, kSoftwareInfoStartMarker.data(), 8);
  std::strcpy(reinterpret_cast<char*>(r + 76), "Gateway");
  Put32(r, 172, bootloader);
  std::memcpy(r + 248, kSoftwareInfoEndMarker.data(), 8);
  image.storeBlock(0x2100, r, sizeof r);
  return WriteIntelHexText(image, image.lowest(), image.highest());
}

class UpdaterSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = VirtualBus::create();
    node = std::make_unique<DeviceNode>(bus, clock);
  }
  void TearDown() override {
    if (app) app->shutDown(false);
  }
  std::string write(const std::string& name, const std::string& bytes) {
    std::ofstream(files.file(name), std::ios::binary) << bytes;
    return files.file(name);
  }
  void start(std::vector<std::string> arguments) {
    AppOptions o;
    o.configDir = config.path();
    o.lockDir = locks.path();
    o.virtualBus = bus;
    o.arguments = std::move(arguments);
    app = std::make_unique<Application>(ui, clock, o);
    app->startUp();
    for (int i = 0; i < 20; ++i) {
      app->tick();
      clock.advance(50);
    }
    ui.onEvents = [this] { node->run(); };
    clock.setAutoAdvance(0.01);
  }
  // Opens the updater and ticks until the device's sectors are read.
  void connect() {
    session().open();
    for (int i = 0; i < 400 && boot().state() != RawBootState::kIdle; ++i) {
      clock.advance(50);
      node->run();
      app->tick();
      node->run();
    }
    ASSERT_EQ(boot().state(), RawBootState::kIdle) << boot().statusText();
  }
  FirmwareUpdaterSession& session() { return app->subsystem<FirmwareUpdaterSession>(); }
  RawBootProtocol& boot() { return app->subsystem<RawBootProtocol>(); }

  ManualClock clock{1000};
  test::ScratchDir config, locks, files;
  ScriptedUi ui;
  std::shared_ptr<VirtualBus> bus;
  std::unique_ptr<DeviceNode> node;
  std::unique_ptr<Application> app;
};

TEST_F(UpdaterSessionTest, CommandLineImageIsSentVerifiedAndAWrongByteMarked) {
  const std::string hex = write("gateway.hex", ImageHex(4711));
  start({hex});
  FirmwareUpdaterSession& s = session();
  EXPECT_TRUE(s.windowWanted());
  EXPECT_EQ(s.statusText(), "Loaded addr 0x002000...0x0023FF from " + hex + " .");
  EXPECT_TRUE(ui.hasLine(s.statusText()));
  EXPECT_NE(s.report().find(" Title   : \"Gateway\""), std::string::npos) << s.report();
  EXPECT_NE(s.report().find("(not readable from target)"), std::string::npos);
  EXPECT_EQ(s.dumpStart(), 0x2000u);
  EXPECT_EQ(s.defaultSaveName(), files.file("gateway.bi2"));

  // Connected, the device's bootloader number redraws the report.
  connect();
  EXPECT_TRUE(s.poll());
  EXPECT_NE(s.report().find("Bootloader: 4711 (ok, compatible)"), std::string::npos) << s.report();

  ASSERT_TRUE(s.send()) << s.statusText();
  EXPECT_EQ(s.statusText(), "ok.");
  EXPECT_EQ(s.statusColour(), StatusColour::kGreen);
  // The preparation filled in the CRC length and stored the CRC after the image.
  EXPECT_EQ(s.deviceInfo().rfind("Patched CRC32 @ 0x00002400", 0), 0u) << s.deviceInfo();
  EXPECT_EQ(node->device.flashByte(0x2005), s.image().readByte(0x2005));
  EXPECT_EQ(node->device.flashByte(0x2402), s.image().readByte(0x2402));
  const TransferProgress sent = s.progress();
  EXPECT_EQ(sent.total, 0x2000u);  // sector 1, whole
  EXPECT_EQ(sent.done, sent.total);
  EXPECT_EQ(sent.percent, 100);

  // Verify over the suggested range (the loaded one) with one byte reading back wrong.
  node->device.setup().misreadAddress = 0x2010;
  ui.asked.clear();
  EXPECT_FALSE(s.verify());
  EXPECT_EQ(ui.asked, (std::vector<std::string>{"VERIFY: Enter buffer start address",
                                                "VERIFY: Enter buffer end address"}));
  char expected[80];
  std::snprintf(expected, sizeof expected, "Verify Error at 0x00002010: wanted 0x%02x, read 0x%02x",
                s.image().readByte(0x2010), static_cast<uint8_t>(~s.image().readByte(0x2010)));
  EXPECT_EQ(s.statusText(), expected);
  EXPECT_EQ(s.statusColour(), StatusColour::kRed);
  EXPECT_EQ(s.dumpStart(), 0x2010u);
  const DumpRow row = FormatDumpRow(s.image(), s.dumpLayout().rowAddress(s.dumpLayout().rowOf(0x2010)));
  EXPECT_EQ(row.address, 0x2010u);
  EXPECT_EQ(row.byteColours[0], DumpColour::kRed);
  EXPECT_EQ(row.byteColours[1], DumpColour::kGreen);

  // An image that asks for another bootloader is sent only after a Yes; the default is Cancel.
  const std::string other = write("other.hex", ImageHex(1234));
  ASSERT_TRUE(s.loadImageFile(other));
  const long framesBefore = node->device.framesReceived();
  ui.asked.clear();
  EXPECT_FALSE(s.send());
  EXPECT_EQ(ui.asked, std::vector<std::string>{"Firmware Update Utility : WARNING !"});
  node->run();
  EXPECT_LE(node->device.framesReceived() - framesBefore, 2) << "at most keep-alive frames";
}

TEST_F(UpdaterSessionTest, PromptsStopAtCancelAndNo) {
  start({});
  connect();
  FirmwareUpdaterSession& s = session();
  const std::optional<std::string> cancel;
  const struct {
    const char* name;
    std::function<bool()> command;
    std::vector<std::optional<std::string>> typed;
    std::vector<bool> yesNo;
    std::vector<std::string> asked;
    bool result;
  } rows[] = {
      {"read cancelled at its end address",
       [&] { return s.read(); },
       {"2000", cancel},
       {},
       {"READ: Enter buffer start address", "READ: Enter buffer end address"},
       false},
      {"erase refused at the last question",
       [&] { return s.eraseSectors(); },
       {"2", "3", "0"},
       {false},
       {"FIRST sector to erase ?", "LAST sector to erase ?", "Chip number ?", "ARE YOU REALLY SURE"},
       false},
      {"erase with a last sector below the first asks again",
       [&] { return s.eraseSectors(); },
       {"3", "1", cancel},
       {},
       {"FIRST sector to erase ?", "LAST sector to erase ?", "LAST sector to erase ?"},
       false},
      {"access code",
       [&] { return s.enterAccessCode(); },
       {"5aa5c33c"},
       {},
       {"Please enter magic code or password"},
       true},
      {"shifted send without an image", [&] { return s.sendShifted(); }, {}, {}, {}, false},  // no image:
                                                                                              // nothing asked
  };
  for (const auto& row : rows) {
    ui.typed.assign(row.typed.begin(), row.typed.end());
    ui.yesNo.assign(row.yesNo.begin(), row.yesNo.end());
    ui.asked.clear();
    EXPECT_EQ(row.command(), row.result) << row.name;
    EXPECT_EQ(ui.asked, row.asked) << row.name;
  }
  // The code goes to the device on the following ticks and unlocks its bootloader sector.
  for (int i = 0; i < 40 && !node->device.unlocked(); ++i) {
    clock.advance(50);
    node->run();
    app->tick();
  }
  EXPECT_TRUE(node->device.unlocked());

  // A read of the device's first 16 bytes fills an empty image.
  ui.typed = {"00000000", "0000000F"};
  ASSERT_TRUE(s.read()) << s.statusText();
  EXPECT_EQ(s.image().lowest(), 0u);
  EXPECT_EQ(s.image().highest(), 0xFu);
  EXPECT_EQ(s.dumpLayout().rowCount(), 4096);
}

TEST_F(UpdaterSessionTest, FilesDefaultNamesAndTheProtocolChoice) {
  const std::string hex = write("fw.v2.hex", ImageHex(0));
  start({});
  FirmwareUpdaterSession& s = session();
  FirmwareSubsystem& firmware = app->subsystem<FirmwareSubsystem>();

  // Load through the file dialog; a BIN asks its addresses, and Cancel leaves the image alone.
  ui.chosenFile = hex;
  ASSERT_TRUE(s.loadFile());
  EXPECT_EQ(firmware.loadedFile(), hex);
  EXPECT_EQ(s.defaultSaveName(), files.file("fw.bi2"));
  const std::string bin = write("raw.bin", std::string(16, '\x11'));
  ui.chosenFile = bin;
  ui.typed = {std::string("1000"), std::nullopt};
  EXPECT_FALSE(s.loadFile());
  EXPECT_EQ(s.image().lowest(), 0x2000u) << "the image stays";
  EXPECT_EQ(firmware.loadedFile(), hex);

  // Saving proposes the default name and prepares the image first; the saved name is remembered.
  ui.chosenFile = files.file("out.s19");
  ASSERT_TRUE(s.saveFile()) << s.statusText();
  EXPECT_EQ(ui.choices.back().proposedName, files.file("fw.bi2"));
  EXPECT_EQ(s.statusText(), "Saved addr 0x002000...0x002403 as " + files.file("out.s19") + " .");
  EXPECT_EQ(firmware.savedFile(), files.file("out.s19"));
  FirmwareImage back;
  ASSERT_TRUE(LoadImage(files.file("out.s19"), back).ok);
  EXPECT_EQ(back.read32(0x2400), s.image().read32(0x2400)) << "the CRC patch was saved";
  EXPECT_EQ(s.defaultSaveName(), files.file("fw.s19"));
  ui.chosenFile = files.file("fw.c");
  ASSERT_TRUE(s.exportCSource());
  EXPECT_EQ(ui.choices.back().proposedName, files.file("fw.c"));
  EXPECT_EQ(s.statusText(), "Exported addr 0x00002000...0x00002403 as " + files.file("fw.c"));

  // CANopen chosen: the raw protocol stays silent and its commands say why they do nothing.
  s.setProtocol(1);
  s.open();
  const auto sentBefore = app->traffic().statistics().sent(0);
  for (int i = 0; i < 10; ++i) {
    clock.advance(50);
    app->tick();
  }
  EXPECT_EQ(app->traffic().statistics().sent(0), sentBefore);
  EXPECT_FALSE(s.read());
  EXPECT_EQ(s.statusText(), "This command needs the raw CAN bootloader protocol.");
  EXPECT_EQ(s.protocolCaption(1),
            "Bootloader Protocol : CANopen, NodeID=" + std::to_string(app->settings().sdo.clientNodeId));
  app->shutDown(true);
  std::ifstream in(config.file("NVK_Busprobe.ini"));
  const std::string ini((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(ini.find("Protocol=1"), std::string::npos);
  EXPECT_NE(ini.find("SavedBinFile=" + files.file("out.s19")), std::string::npos);
  app.reset();
}

// With the CANopen protocol the window's Devices grid is the device choice: a search from the SDO
// client's node finds a simulated coupler with two devices behind it, the rows compare them with
// the image, a double click forces the newer one, and Send programs exactly the outdated and the
// forced device, which the CRC verify then confirms until one flash byte goes bad.
TEST_F(UpdaterSessionTest, CanopenDevicesAreSearchedMarkedSentAndVerified) {
  std::ofstream(config.file("NVK_Busprobe.ini")) << "[SdoSettings]\nClientNodeID=30\nServerNodeID=4\n";
  CanopenBootSimSetup setup;
  setup.node = 32;
  setup.units.resize(3);
  setup.units[1].name = "815,Other unit p=64,Jan 01 2020";
  setup.units[2].name = "4711,Newer unit p=64,Dec 24 2025";
  std::shared_ptr<VirtualBus::Port> port = bus->join();
  CanopenBootSimDevice sim(setup, clock, [&port](CanFrame& f) { return port->send(f); });
  start({});
  ui.onEvents = [&] {
    CanFrame f;
    while (port->receive(f)) sim.receive(f);
  };
  FirmwareUpdaterSession& s = session();
  s.setProtocol(1);
  s.open();
  const std::string hex =
      write("unit.hex", WriteIntelHexText(test::CanopenTestImage(0x4000, 0x900), 0x4000, 0x48FF));
  ASSERT_TRUE(s.loadImageFile(hex));

  EXPECT_EQ(s.stateLine(), "Bootloader Protocol : CANopen, NodeID=30");
  ASSERT_TRUE(s.searchDevices()) << s.statusText();
  EXPECT_EQ(s.statusText(), "FWU : node 32, 3 device(s)");
  using Row = std::array<std::string, 5>;
  EXPECT_EQ(s.deviceRows(),
            (std::vector<Row>{{"Coupler", "4711", "Simulated unit p=128", "Jan 01 2020", "outdated"},
                              {"Slave 1", "815", "Other unit p=64", "Jan 01 2020", ""},
                              {"Slave 2", "4711", "Newer unit p=64", "Dec 24 2025", "? NEWER ?"}}));
  EXPECT_FALSE(s.cycleDeviceMark(1)) << "another article number keeps its mark";
  EXPECT_TRUE(s.cycleDeviceMark(2));
  EXPECT_EQ(s.deviceRows()[2][4], "force update");

  ASSERT_TRUE(s.send()) << s.statusText();
  EXPECT_EQ(s.statusText(), "2 device[s] programmed, 0 error[s]");
  EXPECT_EQ(s.statusColour(), StatusColour::kGreen);
  EXPECT_EQ(s.progress().percent, 100);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(s.deviceRows()[i][4], i == 1 ? "" : "flashed") << i;
  EXPECT_EQ(sim.reboots(0), 1);
  EXPECT_EQ(sim.reboots(1), 0);
  EXPECT_EQ(sim.flashByte(2, 0x48FF), s.image().readByte(0x48FF));

  ASSERT_TRUE(s.verify()) << s.statusText();
  EXPECT_EQ(s.statusText(), "2 device[s] verified, 0 error[s]");
  sim.setup().units[2].wrongCrc = true;
  EXPECT_FALSE(s.verify());
  EXPECT_EQ(s.statusText(), "1 device[s] verified, 1 error[s]");
  EXPECT_EQ(s.deviceRows()[2][4], "ERROR");
  EXPECT_EQ(s.statusColour(), StatusColour::kRed);
  // Commands that only the raw protocol has still say so.
  EXPECT_FALSE(s.eraseSectors());
  EXPECT_EQ(s.statusText(), "This command needs the raw CAN bootloader protocol.");
}

}  // namespace
}  // namespace busprobe
