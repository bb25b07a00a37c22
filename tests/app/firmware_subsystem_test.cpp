// The firmware subsystem through the application: images named on the command line by
// extension, its section of the configuration, the conversion the headless job runs, and the
// bootloader protocol talking to a simulated device on the virtual bus.
#include "app/firmware_subsystem.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <iterator>
#include <string>

#include "app/application.h"
#include "app/command_line.h"
#include "can/virtual_bus.h"
#include "firmware/raw_boot_device.h"
#include "test_support.h"

namespace busprobe {
namespace {

// Two runs with a hole, at 0x11000 and 0x11024.
const char* const kHex =
    ":020000040001F9\n"
    ":10100000000102030405060708090A0B0C0D0E0F68\n"
    ":04102400DEADBEEF90\n"
    ":00000001FF\n";

// Answers the number entry with the next of its texts.
class NumberUi : public test::RecordingUi {
 public:
  std::vector<std::string> typed;
  std::vector<std::string> asked;

 protected:
  bool answerString(const std::string& line1, const std::string&, std::string& text) override {
    asked.push_back(line1);
    if (!typed.empty()) {
      text = typed.front();
      typed.erase(typed.begin());
    }
    return true;
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FirmwareSubsystemTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(files.file(name), std::ios::binary) << bytes;
  }
  // An application that opens `arguments` at start-up, ticked through the start-up steps.
  void start(std::vector<std::string> arguments, const std::string& ini = "") {
    if (!ini.empty()) std::ofstream(config.file("NVK_Busprobe.ini")) << ini;
    AppOptions o;
    o.configDir = config.path();
    o.lockDir = locks.path();
    o.arguments = std::move(arguments);
    app = std::make_unique<Application>(ui, clock, o);
    app->startUp();
    for (int i = 0; i < 20; ++i) {
      app->tick();
      clock.advance(50);
    }
  }
  FirmwareSubsystem& firmware() { return app->subsystem<FirmwareSubsystem>(); }

  ManualClock clock{1000};
  test::ScratchDir config, locks, files;
  NumberUi ui;
  std::unique_ptr<Application> app;
};

TEST_F(FirmwareSubsystemTest, ImagesNamedOnTheCommandLineLoadByExtension) {
  write("a.hex", kHex);
  start({files.file("a.hex")});
  ASSERT_TRUE(ui.hasLine("Loaded addr 0x011000...0x011027 from " + files.file("a.hex") + " ."));
  EXPECT_TRUE(ui.hasLine("Software-Info-Structure not found !"));
  EXPECT_TRUE(ui.hasLine("   Loaded address range: 0x011000...0x011027"));
  EXPECT_EQ(firmware().loadedFile(), files.file("a.hex"));

  // Every format the conversion writes loads back into the same bytes; a BIN asks for its
  // addresses through the number entry.
  const struct {
    const char* name;
    const char* loadedText;
  } rows[] = {
      {"b.S19", "Loaded addr 0x011000...0x011027 from %s ."},
      {"b.srec", "Loaded addr 0x011000...0x011027 from %s ."},
      {"b.bi2", "Loaded addr 0x011000...0x011027 from %s ."},
      {"b.BIN", "Loaded addr 0x011000...0x011027 from %s."},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(firmware().convert(files.file("a.hex"), files.file(row.name), 0)) << row.name;
    ui.typed = {"0x11000", "0x1FFFF"};
    ui.asked.clear();
    ASSERT_TRUE(firmware().loadImageFile(files.file(row.name))) << row.name;
    char text[512];
    std::snprintf(text, sizeof text, row.loadedText, files.file(row.name).c_str());
    EXPECT_TRUE(ui.hasLine(text)) << row.name;
    const FirmwareImage& image = firmware().image();
    EXPECT_EQ(image.readByte(0x1100F), 0x0F) << row.name;
    EXPECT_EQ(image.readByte(0x11027), 0xEF) << row.name;
    EXPECT_EQ(image.isLoaded(0x11012), std::string(row.name) == "b.BIN") << row.name;  // BIN fills the hole
    if (std::string(row.name) == "b.BIN") {
      EXPECT_EQ(ui.asked, (std::vector<std::string>{"Buffer start address", "Maximum buffer end address"}));
    } else {
      EXPECT_TRUE(ui.asked.empty()) << row.name;
    }
  }
}

TEST_F(FirmwareSubsystemTest, ConversionFailuresAndCSource) {
  write("a.hex", kHex);
  write("bad.hex", ":10100000000102030405060708090A0B0C0D0E0F00\n:00000001FF\n");
  start({});
  const struct {
    const char* in;
    const char* out;
    bool ok;
    const char* status;  // the last line printed, when it is fixed
  } rows[] = {
      {"a.hex", "a.c", true, nullptr},
      {"bad.hex", "x.bin", false, "ChkSum (l1)?"},
      {"a.hex", "no/dir/x.bin", false, "SaveBin: ERROR !"},
  };
  for (const auto& row : rows) {
    ui.lines.clear();
    EXPECT_EQ(firmware().convert(files.file(row.in), files.file(row.out), 0), row.ok) << row.in;
    ASSERT_FALSE(ui.lines.empty());
    if (row.status) {
      EXPECT_EQ(ui.lines.back(), row.status) << row.in;
    }
  }
  const std::string c = ReadFile(files.file("a.c"));
  EXPECT_NE(c.find("const BYTE a[] =\r\n"), std::string::npos);
  EXPECT_NE(c.find("0xDE,0xAD,0xBE,0xEF"), std::string::npos);
  EXPECT_EQ(firmware().savedFile(), files.file("a.c"));
}

TEST_F(FirmwareSubsystemTest, SectionFirmwareUpdaterIsReadAndWritten) {
  write("a.hex", kHex);
  start({files.file("a.hex")},
        "[FirmwareUpdater]\nProtocol=1\nLoadedBinFile=/old/image.hex\nSavedBinFile=/old/saved.bi2\n");
  EXPECT_EQ(firmware().protocol(), 1);
  EXPECT_EQ(firmware().savedFile(), "/old/saved.bi2");
  app->shutDown(true);
  const std::string ini = ReadFile(config.file("NVK_Busprobe.ini"));
  for (const std::string& line : {std::string("Protocol=1"), "LoadedBinFile=" + files.file("a.hex"),
                                  std::string("SavedBinFile=/old/saved.bi2")})
    EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;
}

TEST_F(FirmwareSubsystemTest, ConvertJobTakesInAndOutAndFailsWithStatusOne) {
  write("a.hex", kHex);
  start({});
  const struct {
    std::vector<const char*> argv;
    bool failed;
  } rows[] = {
      {{"busprobe", "--headless", "--convert", "IN", "OUT.bin", "--base", "0x100"}, false},
      {{"busprobe", "--headless", "--convert", "MISSING", "OUT.bin"}, true},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args;
    for (const char* a : row.argv) {
      const std::string s = a;
      args.push_back(s == "IN"        ? files.file("a.hex")
                     : s == "MISSING" ? files.file("none.hex")
                     : s == "OUT.bin" ? files.file("out.bin")
                                      : s);
    }
    std::vector<const char*> argv;
    for (const std::string& s : args) argv.push_back(s.c_str());
    CommandLine commandLine;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), commandLine, error)) << error;
    std::vector<HeadlessJob> jobs = app->headlessJobs(commandLine);
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_TRUE(jobs[0].start());
    EXPECT_TRUE(jobs[0].done());
    EXPECT_EQ(jobs[0].failed(), row.failed) << args[3];
  }
  EXPECT_EQ(ReadFile(files.file("out.bin")).size(), 0x28u);

  // Without --headless, or without OUT, the option is refused.
  const char* gui[] = {"busprobe", "--convert", "a.hex", "b.bin"};
  CommandLine commandLine;
  std::string error;
  EXPECT_FALSE(ParseCommandLine(4, gui, commandLine, error));
  EXPECT_EQ(error, "option --convert needs --headless");
  const char* noOut[] = {"busprobe", "--headless", "--convert", "a.hex"};
  CommandLine cut;
  EXPECT_FALSE(ParseCommandLine(4, noOut, cut, error));
  EXPECT_EQ(error, "option --convert needs IN OUT");
}

// A simulated bootloader device as a second node on the virtual bus.
struct DeviceNode {
  DeviceNode(const std::shared_ptr<VirtualBus>& bus, Clock& clock) : port(bus->join()), clock(clock) {}
  // Takes what reached it and puts its due answers on the bus.
  void run() {
    CanFrame f;
    while (port->receive(f)) device.receive(f, clock.nowMs());
    while (device.popDue(clock.nowMs(), f)) port->send(f);
  }
  std::shared_ptr<VirtualBus::Port> port;
  Clock& clock;
  RawBootSimDevice device{RawBootDeviceSetup{}};
};

// The device answers while a blocking operation waits, as a real node would meanwhile.
class DeviceUi : public test::RecordingUi {
 public:
  std::function<void()> onEvents;
  int events = 0;
  void processEvents() override {
    ++events;
    if (onEvents) onEvents();
  }
};

TEST(FirmwareRawBoot, ConnectsReadsTheSectorsAndSendsAnImageOverTheVirtualBus) {
  ManualClock clock{1000};
  test::ScratchDir config, locks;
  DeviceUi ui;
  auto bus = VirtualBus::create();
  DeviceNode node(bus, clock);
  AppOptions o;
  o.configDir = config.path();
  o.lockDir = locks.path();
  o.virtualBus = bus;
  Application app(ui, clock, o);
  app.startUp();
  for (int i = 0; i < 20; ++i) {
    app.tick();
    clock.advance(50);
  }
  RawBootProtocol& boot = app.subsystem<RawBootProtocol>();
  EXPECT_EQ(&boot, &app.subsystem<FirmwareSubsystem>().rawBoot());

  // The sector read and the sending block: frames keep flowing through the receive path and the
  // device answers from the window's events; time moves a little at every read of the clock.
  ui.onEvents = [&] { node.run(); };
  clock.setAutoAdvance(0.01);
  // Closed, the updater neither listens nor sends; opened, the tick connects it.
  const auto sentBefore = app.traffic().statistics().sent(0);
  for (int i = 0; i < 5; ++i) {
    clock.advance(50);
    app.tick();
  }
  EXPECT_EQ(app.traffic().statistics().sent(0), sentBefore);
  app.subsystem<FirmwareSubsystem>().openUpdater();
  for (int i = 0; i < 400 && boot.state() != RawBootState::kIdle; ++i) {
    clock.advance(50);
    node.run();
    app.tick();
    node.run();
  }
  ASSERT_EQ(boot.state(), RawBootState::kIdle) << boot.statusText();
  EXPECT_FALSE(boot.slaveRole()) << "its own frames, coming back from the bus, are not another PC's";
  EXPECT_EQ(boot.status(), 0);
  EXPECT_EQ(boot.param(kParamBN), 4711);
  ASSERT_EQ(boot.sectors().size(), 18u);
  const struct {
    int index;
    uint32_t address;
    uint32_t size;
    int status;
  } sectors[] = {
      {0, 0x0000, 0x2000, kSectorProtected},
      {1, 0x2000, 0x2000, kSectorUnknown},
      {8, 0x10000, 0x10000, kSectorUnknown},
      {17, 0x3E000, 0x2000, kSectorUnknown},
  };
  for (const auto& row : sectors) {
    const RawBootSector& s = boot.sectors()[static_cast<size_t>(row.index)];
    EXPECT_EQ(s.address, row.address) << row.index;
    EXPECT_EQ(s.size, row.size) << row.index;
    EXPECT_EQ(s.status, row.status) << row.index;
  }

  FirmwareImage image;
  for (uint32_t a = 0x2000; a < 0x2100; ++a) image.storeByte(a, static_cast<uint8_t>(a * 7 + 3));
  for (uint32_t a = 0x10000; a < 0x10010; ++a) image.storeByte(a, static_cast<uint8_t>(~a));
  ASSERT_TRUE(boot.Send(image)) << boot.statusText();
  EXPECT_GT(ui.events, 0);
  EXPECT_EQ(boot.statusText(), "ok.");
  EXPECT_EQ(boot.sectors()[1].status, kSectorProgrammed);
  EXPECT_EQ(boot.sectors()[8].status, kSectorProgrammed);
  const uint32_t addresses[] = {0x2000, 0x2001, 0x20FF, 0x10000, 0x1000F};
  for (uint32_t a : addresses) EXPECT_EQ(node.device.flashByte(a), image.readByte(a)) << std::hex << a;
  EXPECT_EQ(node.device.flashByte(0x2100), 0xFF);
  EXPECT_EQ(node.device.flashByte(0x10010), 0xFF);

  // A wait with nothing coming ends at its time, and leaves the receive path as it found it.
  ui.onEvents = nullptr;
  FirmwareImage back;
  bus.reset();
  node.port.reset();
  EXPECT_FALSE(boot.Read(back, 0x2000, 0x20FF));
  EXPECT_FALSE(app.subsystem<ReceivePath>().waiting());
  clock.setAutoAdvance(0);
  app.shutDown(false);
}

}  // namespace
}  // namespace busprobe
