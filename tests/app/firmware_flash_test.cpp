// The headless firmware jobs between two application objects on one virtual bus: one flashes
// (--flash, --read-flash), the other is the simulated device (--simulate-device). The device's
// program runs whenever the flashing one waits, as a second node on the bus would meanwhile.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

#include "app/application.h"
#include "app/command_line.h"
#include "app/firmware_device_simulator.h"
#include "app/firmware_subsystem.h"
#include "can/virtual_bus.h"
#include "firmware/canopen_image_support.h"
#include "firmware/firmware.h"
#include "test_support.h"

namespace busprobe {
namespace {

class WaitingUi : public test::RecordingUi {
 public:
  std::function<void()> onEvents;
  void processEvents() override {
    if (onEvents) onEvents();
  }
  bool hasLineStarting(const std::string& start) const { return countPrefix(start) > 0; }
};

struct Node {
  Node(ManualClock& clock, const std::shared_ptr<VirtualBus>& bus, std::vector<std::string> arguments) {
    AppOptions o;
    o.configDir = config.path();
    o.lockDir = locks.path();
    o.virtualBus = bus;
    // Server 0 of each program sits on a node of its own, away from the simulated coupler.
    std::ofstream(config.file("NVK_Busprobe.ini"))
        << "[SdoSettings]\nClientNodeID=32\nServerNodeID=" << (arguments[0] == "--simulate-device" ? 3 : 4)
        << "\n";
    std::vector<const char*> argv = {"busprobe", "--headless"};
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    std::string error;
    EXPECT_TRUE(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), commandLine, error)) << error;
    app = std::make_unique<Application>(ui, clock, o);
    app->startUp();
    for (int i = 0; i < 20; ++i) {
      app->tick();
      clock.advance(50);
    }
    jobs = app->headlessJobs(commandLine);
  }
  test::ScratchDir config, locks;
  WaitingUi ui;
  CommandLine commandLine;
  std::unique_ptr<Application> app;
  std::vector<HeadlessJob> jobs;
};

class FirmwareFlashTest : public ::testing::Test {
 protected:
  // The device program with --simulate-device KIND, and the image file.
  void SetUp() override { clock.setAutoAdvance(0.01); }
  void TearDown() override { clock.setAutoAdvance(0); }

  void device(const std::string& kind) {
    dev = std::make_unique<Node>(clock, bus, std::vector<std::string>{"--simulate-device", kind});
    ASSERT_EQ(dev->jobs.size(), 1u);
    ASSERT_TRUE(dev->jobs[0].start());
    EXPECT_TRUE(dev->ui.hasLineStarting("Simulated "));
  }
  std::string imageFile(const FirmwareImage& image, const char* name = "image.hex") {
    const std::string path = files.file(name);
    EXPECT_TRUE(SaveImage(path, image, image.lowest(), image.highest()).ok);
    return path;
  }
  // Runs the flashing program's one job as the headless runner does; true when it failed.
  bool run(std::vector<std::string> arguments) {
    tool = std::make_unique<Node>(clock, bus, std::move(arguments));
    tool->ui.onEvents = [this] { dev->app->tick(); };
    EXPECT_EQ(tool->jobs.size(), 1u);
    HeadlessJob& job = tool->jobs[0];
    EXPECT_TRUE(job.start());
    for (int i = 0; i < 2000 && !job.done(); ++i) {
      clock.advance(50);
      tool->app->tick();
      dev->app->tick();
    }
    EXPECT_TRUE(job.done());
    return job.failed();
  }
  FirmwareDeviceSimulator& simulator() { return *dev->app->subsystem<FirmwareSubsystem>().simulator(); }
  // The image as the flashing program sent it: the preparation fills in Len4CRC and the CRC.
  const FirmwareImage& sent() { return tool->app->subsystem<FirmwareSubsystem>().image(); }

  ManualClock clock{1000};
  std::shared_ptr<VirtualBus> bus = VirtualBus::create();
  test::ScratchDir files;
  std::unique_ptr<Node> dev, tool;
};

TEST_F(FirmwareFlashTest, CanopenProgramsBothSimulatedDevicesOnTheVirtualBus) {
  device("canopen");
  const FirmwareImage file = test::CanopenTestImage(0x4000, 0x3000);
  EXPECT_FALSE(run({"--flash", imageFile(file), "--protocol", "canopen"}));
  const FirmwareImage& image = sent();
  EXPECT_TRUE(tool->ui.hasLineStarting("Patched CRC32 @ 0x00007000"));
  EXPECT_TRUE(tool->ui.hasLine("FWU dev[1] : \"4711,Simulated IO module p=256,Jan 01 2020\""));
  EXPECT_TRUE(tool->ui.hasLine("Slave 1 | 4711 | Simulated IO module p=256 | Jan 01 2020 | outdated"));
  EXPECT_TRUE(tool->ui.hasLine("2 device[s] programmed, 0 error[s]"));
  EXPECT_TRUE(tool->ui.hasLineStarting("Writing: "));
  CanopenBootSimDevice& sim = *simulator().canopen();
  for (int unit = 0; unit < 2; ++unit) {
    EXPECT_EQ(sim.flashCrc(unit, image.lowest(), image.highest()),
              CanopenBootRangeCrc(image, image.lowest(), image.highest()))
        << unit;
    EXPECT_EQ(sim.reboots(unit), 1) << unit;
  }

  // The devices still report their old dates; a device list replaces that choice, and one that
  // names a device that was not found programs nothing.
  const std::string again = imageFile(file);
  EXPECT_TRUE(run({"--flash", again, "--protocol", "canopen", "--node", "32", "--devices", "1,5"}));
  EXPECT_TRUE(tool->ui.hasLine("FWU : device[5] was not detected"));
  EXPECT_FALSE(run({"--flash", again, "--protocol", "canopen", "--node", "32", "--devices", "1"}));
  EXPECT_TRUE(tool->ui.hasLine("1 device[s] programmed, 0 error[s]"));
  EXPECT_EQ(sim.reboots(0), 1);
  EXPECT_EQ(sim.reboots(1), 2);
}

TEST_F(FirmwareFlashTest, CanopenFaultFailsTheRunWithItsText) {
  device("canopen,wrong-crc");
  const FirmwareImage image = test::CanopenTestImage(0x4000, 0x800);
  EXPECT_TRUE(run({"--flash", imageFile(image), "--protocol", "canopen", "--node", "32"}));
  EXPECT_TRUE(tool->ui.hasLineStarting("FWU : Bad CRC for range 00004000..000047FF : received "));
  EXPECT_TRUE(tool->ui.hasLine("1 device[s] programmed, 1 error[s]"));
}

TEST_F(FirmwareFlashTest, RawSendsVerifiesAndReadsBackOverTheVirtualBus) {
  device("raw");
  test::ImageIdentity id;
  id.bootloader = 1234;  // the simulated bootloader is 4711
  const std::string file = imageFile(test::CanopenTestImage(0x2000, 0x2345, id));
  // The mismatch question's default is Cancel: nothing is sent.
  EXPECT_TRUE(run({"--flash", file, "--verify", "--protocol", "raw"}));
  EXPECT_TRUE(tool->ui.hasLine("Answered: Cancel"));
  EXPECT_TRUE(tool->ui.hasLine("Not sent: the device's bootloader does not match the firmware"));
  EXPECT_EQ(simulator().raw()->flashByte(0x2000), 0xFF);

  EXPECT_FALSE(run({"--flash", file, "--verify", "--protocol", "raw", "--yes"}));
  EXPECT_TRUE(tool->ui.hasLine("Answered: Yes"));
  EXPECT_TRUE(tool->ui.hasLine("Connected, idle"));
  EXPECT_TRUE(tool->ui.hasLineStarting("Sending: "));
  EXPECT_TRUE(tool->ui.hasLineStarting("Verifying: "));
  std::vector<uint8_t> flashed(0x2345);
  sent().readBlock(0x2000, flashed.data(), flashed.size());
  for (uint32_t a : {0x2000u, 0x2100u, 0x4344u}) EXPECT_EQ(simulator().raw()->flashByte(a), flashed[a - 0x2000]) << a;

  const std::string out = files.file("back.bin");
  EXPECT_FALSE(run({"--read-flash", "2000", "0x4344", out}));
  std::ifstream in(out, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(bytes, std::string(flashed.begin(), flashed.end()));
  // Beyond the flash: no sector holds these addresses.
  EXPECT_TRUE(run({"--read-flash", "3FF00", "400FF", files.file("beyond.bin")}));
  EXPECT_TRUE(tool->ui.hasLine("Not read: 256 bytes of 0x0003FF00...0x000400FF lie in no flash sector"));
}

TEST_F(FirmwareFlashTest, RawFaultsFailTheRun) {
  const struct {
    const char* kind;
    const char* line;
  } rows[] = {
      {"raw,no-ack", "no ACK for data"},
      {"raw,misread", "Verify Error at 0x00002005: wanted 0x"},
      {"raw,bad-checksum", "checksum not confirmed"},
  };
  const FirmwareImage image = test::CanopenTestImage(0x2000, 0x4000);
  for (const auto& row : rows) {
    device(row.kind);
    EXPECT_TRUE(run({"--flash", imageFile(image), "--verify", "--protocol", "raw"})) << row.kind;
    bool found = false;
    for (const std::string& l : tool->ui.lines) found = found || l.find(row.line) != std::string::npos;
    EXPECT_TRUE(found) << row.kind << ": " << tool->ui.lines.back();
  }
}

}  // namespace
}  // namespace busprobe
