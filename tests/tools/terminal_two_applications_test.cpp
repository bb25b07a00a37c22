// Two applications on one virtual bus talk through their terminals: one is the device, with the
// identifiers the other way round. Colours, cursor addressing, an announcement and typed text
// cross in frames of the common send path; the settings go to the configuration at shutdown.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/application.h"
#include "app/terminal_subsystem.h"
#include "app/test_support.h"
#include "base/ini_file.h"
#include "tools/terminal_dump.h"

namespace busprobe {
namespace {

struct Node {
  Node(std::shared_ptr<VirtualBus> bus, ManualClock& clock, const std::string& ini) {
    std::ofstream(config.file("NVK_Busprobe.ini")) << ini;
    AppOptions o;
    o.configDir = config.path();
    o.lockDir = locks.path();
    o.virtualBus = std::move(bus);
    app = std::make_unique<Application>(ui, clock, o);
    app->startUp();
  }
  Terminal& terminal() { return app->subsystem<TerminalSubsystem>().terminal(); }
  void type(const std::string& notation) {
    std::vector<TerminalKeystroke> keys;
    std::string error;
    ASSERT_TRUE(ParseTerminalTyping(notation, keys, error)) << error;
    terminal().type(keys);
  }
  test::ScratchDir config, locks;
  test::RecordingUi ui;
  std::unique_ptr<Application> app;
};

class TerminalTwoApplications : public ::testing::Test {
 protected:
  void run(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      pc.app->tick();
      device.app->tick();
      clock.advance(50);
    }
  }
  ManualClock clock{1000};
  std::shared_ptr<VirtualBus> bus = VirtualBus::create();
  Node pc{bus, clock, "[TerminalWindow]\nEmulationMode=2\nTxOptions=1\n"};
  Node device{bus, clock, "[TerminalWindow]\nCanIdRx=2032\nCanIdTx=2033\nEmulationMode=3\nTxOptions=1\n"};
};

TEST_F(TerminalTwoApplications, TextWithColoursAndCursorAddressingCrossesBothWays) {
  pc.terminal().open();
  device.terminal().open();
  run(10);  // start-up steps
  device.type("\\e[31;47mRED\\e[0m plain\\eY%*addressed\\r\\ebAgreen");
  run(20);  // 8 characters a tick
  const TerminalScreen& s = pc.terminal().screen();
  EXPECT_EQ(s.lineText(0), "RED plain");
  EXPECT_EQ(s.cell(0, 0).fg, 4);
  EXPECT_EQ(s.cell(0, 0).bg, 7);
  EXPECT_EQ(s.cell(0, 4).fg, 7);
  EXPECT_EQ(s.cell(0, 4).bg, 0);
  EXPECT_EQ(s.lineText(5), std::string(10, ' ') + "addressed");
  EXPECT_EQ(s.lineText(6), "green");
  EXPECT_EQ(s.cell(6, 0).fg, 10);
  EXPECT_EQ(s.cursorLine(), 6);
  EXPECT_EQ(s.cursorColumn(), 5);

  // The device announces VT52; the PC's terminal follows and then reads ESC Y in that mode.
  device.type("\\r!remote_keyboard!:VT52\\r");
  run(10);
  EXPECT_EQ(pc.terminal().emulation(), TerminalEmulation::kVt52);

  // Back the other way: the device's ASCII emulation shows what the PC typed, CR LF and all.
  pc.type("hello\\r");
  run(5);
  EXPECT_EQ(device.terminal().screen().lineText(0), "hello");
  EXPECT_EQ(device.terminal().screen().cursorLine(), 1);

  pc.terminal().setReceiveId(0x7F5);
  pc.app->shutDown(true);
  IniFile ini;
  ASSERT_EQ(ini.load(pc.config.file("NVK_Busprobe.ini")), IniFile::LoadResult::kOk);
  EXPECT_EQ(ini.getInt("TerminalWindow", "CanIdRx", 0), 0x7F5);
  EXPECT_EQ(ini.getInt("TerminalWindow", "CanIdTx", 0), 0x7F0);
  EXPECT_EQ(ini.getInt("TerminalWindow", "EmulationMode", 0), 1);
}

TEST_F(TerminalTwoApplications, ClosedTerminalTakesNothing) {
  device.terminal().open();
  run(10);
  device.type("unseen");
  run(5);
  EXPECT_EQ(pc.terminal().screen().lineText(0), "");
  EXPECT_EQ(pc.terminal().receivePending(), 0u);
}

}  // namespace
}  // namespace busprobe
