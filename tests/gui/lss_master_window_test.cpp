// The "LSS Master" window against the built-in slave of a second application on the same bus.
#include "gui/lss_master_window.h"

#include <gtest/gtest.h>

#include <QMenu>

#include "gui_session.h"
#include "app/lss_session.h"

namespace busprobe {
namespace {

using testing::GuiSession;
using testing::TempDir;

// Two sessions with their own configuration share one virtual bus; only the master builds its
// window, but both are ticked so that the slave hears and answers.
TEST(LssMasterWindow, FindsConfiguresAndOffersTheOtherApplicationsSlave) {
  auto bus = VirtualBus::create();
  TempDir config, locks, slaveConfig, slaveLocks;
  GuiSession session(config.path(), locks.path(), bus);
  GuiSession slave(slaveConfig.path(), slaveLocks.path(), bus);
  session.window();
  session.ticks(20);
  slave.ticks(20);
  session.app().settings().lss.slaveOptions = LssSettings::kSlaveDisabled;  // it hears its own requests

  // The menu item opens the window as a tool of the main window, where find looks it up.
  session.menuItem(QStringLiteral("CANopen LSS Master to scan for / configure remote slaves"))->trigger();
  LssMasterWindow* w = session.window().tools().find<LssMasterWindow>();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("LSS Master"));
  auto* info = w->findChild<QLabel*>(QStringLiteral("Lab_Info"));
  auto* list = w->findChild<QListWidget*>(QStringLiteral("LB_ScanResults"));
  auto* close = w->findChild<QPushButton*>(QStringLiteral("Btn_Close"));
  ASSERT_TRUE(info && list && close);
  // The prompt quotes the baud rate of the first bus in the settings.
  EXPECT_EQ(info->text().toStdString(),
            "Click \"START\" to start scanning at " + std::to_string(session.app().settings().bus[0].baudrate) +
                " kBit/sec");
  EXPECT_TRUE(w->findChild<QCheckBox*>(QStringLiteral("Chk_AssignNodeIDs"))->isChecked());
  EXPECT_FALSE(w->findChild<QCheckBox*>(QStringLiteral("Chk_SwitchBaudrate"))->isChecked());
  EXPECT_TRUE(w->findChild<QRadioButton*>(QStringLiteral("RBtn_FastScan"))->isChecked());
  // The first node ID to assign is 7, so the one slave found gets 7.
  w->findChild<QLineEdit*>(QStringLiteral("Ed_NewFirstNodeID"))->setText(QStringLiteral("7"));

  w->findChild<QPushButton*>(QStringLiteral("Btn_Start"))->click();
  EXPECT_EQ(info->text(), QStringLiteral("LSS Master active, 0 slaves found..."));
  // Slave and master tick in turn, so that each reply is on the bus before the master's next tick.
  // The first 20 rounds only give the mid-scan screenshot; the loop after it bounds the rest of
  // the scan.
  for (int i = 0; i < 20 && session.app().subsystem<LssSession>().master().running(); ++i) {
    slave.ticks(1);
    session.ticks(1);
  }
  EXPECT_TRUE(testing::ShowOnDisplay(w, QStringLiteral("lss_master_during")));
  for (int i = 0; i < 3000 && session.app().subsystem<LssSession>().master().running(); ++i) {
    slave.ticks(1);
    session.ticks(1);
  }
  // The window follows the master's notifications; nothing polls it.
  EXPECT_EQ(info->text(), QStringLiteral("Found 1 LSS slave. Select one from the list:"));
  EXPECT_TRUE(testing::ShowOnDisplay(w, QStringLiteral("lss_master_after")));
  EXPECT_EQ(close->text(), QStringLiteral("Continue.."));
  ASSERT_EQ(list->count(), 1);
  // The line starts with the node ID the scan assigned, 07, as the slave's own nodeId() confirms.
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("07 004E564B 00002B29 00010000 00000000"));
  EXPECT_EQ(slave.app().subsystem<LssSession>().slave().nodeId(), 7);

  list->setCurrentRow(0);
  // Continue.. offers the selected slave's node ID, writes it as the SDO client node ID and leaves
  // the master idle.
  close->click();
  EXPECT_EQ(w->offeredNodeId(), 7);
  EXPECT_EQ(session.app().settings().sdo.clientNodeId, 7);
  EXPECT_TRUE(session.app().subsystem<LssSession>().master().idle());
}

// Answers the string questions as the test says and keeps what was asked.
class ScriptedUi : public UserInterface {
 public:
  // Each question is kept as title|prompt|initial text, so the test sees which value the dialog
  // offered.
  std::vector<std::string> asked;
  bool accept = true;
  std::string reply;

 protected:
  // When declined, the text stays untouched and false is returned, as for a cancelled dialog.
  bool answerString(const std::string& title, const std::string& prompt, std::string& text) override {
    asked.push_back(title + "|" + prompt + "|" + text);
    if (accept) text = reply;
    return accept;
  }
};

// The window on an application of its own, alone on its bus, whose questions the test answers.
struct LoneMaster {
  // An application built without GuiSession, so that its questions go to ScriptedUi. Twenty ticks
  // of 50 ms let start-up finish before the window is built.
  LoneMaster() {
    testing::TheQtApplication();
    AppOptions o;
    o.configDir = config.path();
    o.lockDir = locks.path();
    app = std::make_unique<Application>(ui, clock, o);
    app->startUp();
    for (int i = 0; i < 20; ++i) tick();
    captions = std::make_unique<Captions>(app->translator());
    window = std::make_unique<LssMasterWindow>(*app, *captions);
    window->show();
  }
  ~LoneMaster() { window.reset(); }
  void tick() {
    clock.advance(50);
    app->tick();
  }
  // The More pop-up is the window's first QMenu child. Matching by prefix is needed because the
  // delay caption ends with the current value.
  QAction* action(const QString& prefix) {
    for (QAction* a : window->findChildren<QMenu*>().value(0)->actions())
      if (a->text().startsWith(prefix)) return a;
    return nullptr;
  }
  TempDir config, locks;
  ManualClock clock;
  ScriptedUi ui;
  std::unique_ptr<Application> app;
  std::unique_ptr<Captions> captions;
  std::unique_ptr<LssMasterWindow> window;
};

// The slave options are switched off before the menu opens, so both marks must start unchecked.
TEST(LssMasterWindow, MorePopUpSwitchesTheBuiltInSlaveOnAndIntoTheScan) {
  LoneMaster m;
  m.app->settings().lss.slaveOptions = LssSettings::kSlaveDisabled;
  auto* more = m.window->findChild<QPushButton*>(QStringLiteral("Btn_More"));
  ASSERT_NE(more, nullptr);
  more->click();
  QMenu* menu = m.window->findChildren<QMenu*>().value(0);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->isVisible());
  QAction* enable = m.action(QStringLiteral("Enable built-in LSS SLAVE"));
  QAction* include = m.action(QStringLiteral("Include built-in LSS SLAVE"));
  QAction* delay = m.action(QStringLiteral("Scan &Delay"));
  ASSERT_TRUE(enable && include && delay);
  // The marks show the settings as they were when the menu opened.
  EXPECT_FALSE(enable->isChecked());
  EXPECT_FALSE(include->isChecked());
  EXPECT_EQ(delay->text(), QStringLiteral("Scan &Delay (time between two requests): 5 ms"));
  enable->trigger();
  include->trigger();
  menu->hide();
  EXPECT_TRUE(m.app->settings().lss.slaveEnabled());
  EXPECT_NE(m.app->settings().lss.masterOptions & kLssIncludeBuiltInSlave, 0);

  // Alone on its bus, the master now finds its own slave; START keeps the included bit.
  m.window->findChild<QPushButton*>(QStringLiteral("Btn_Start"))->click();
  // With the first node ID left as it was, the window's own slave ends with node ID 1; the label
  // is read after an explicit refresh().
  for (int i = 0; i < 3000 && m.app->subsystem<LssSession>().master().running(); ++i) m.tick();
  m.window->refresh();
  EXPECT_EQ(m.window->findChild<QLabel*>(QStringLiteral("Lab_Info"))->text(),
            QStringLiteral("Found 1 LSS slave. Select one from the list:"));
  EXPECT_EQ(m.app->subsystem<LssSession>().slave().nodeId(), 1);

  // Opened again, the marks follow the settings; switched off again, nothing answers.
  more->click();
  // The marks are set again each time the menu opens, now from the changed settings.
  EXPECT_TRUE(enable->isChecked());
  EXPECT_TRUE(include->isChecked());
  enable->trigger();
  menu->hide();
  EXPECT_FALSE(m.app->settings().lss.slaveEnabled());
}

// The reply is taken in milliseconds and stored in microseconds: "80" gives 80000. The prompt
// offers the current delay, 5 at first.
TEST(LssMasterWindow, ScanDelayDialogTakesMillisecondsAndRefusesTheRest) {
  LoneMaster m;
  m.window->findChild<QPushButton*>(QStringLiteral("Btn_More"))->click();
  QAction* delay = m.action(QStringLiteral("Scan &Delay"));
  ASSERT_NE(delay, nullptr);
  m.ui.reply = "80";
  delay->trigger();
  ASSERT_EQ(m.ui.asked.size(), 1u);
  EXPECT_EQ(m.ui.asked[0], "LSS Scan delay in milliseconds|(throttles the scanning speed)|5");
  EXPECT_EQ(m.app->settings().lss.scanDelayUs, 80000);
  // Not a number, out of range, or cancelled: the delay stays.
  for (const char* reply : {"soon", "-1", "10001", ""}) {
    m.ui.reply = reply;
    delay->trigger();
    EXPECT_EQ(m.app->settings().lss.scanDelayUs, 80000) << reply;
  }
  m.ui.accept = false;
  delay->trigger();
  EXPECT_EQ(m.app->settings().lss.scanDelayUs, 80000);
  // A declined question leaves the delay as it was; it still offered 80, the stored value in
  // milliseconds.
  EXPECT_EQ(m.ui.asked.back(), "LSS Scan delay in milliseconds|(throttles the scanning speed)|80");
  // The menu shows the new delay, rounded up to whole milliseconds.
  m.app->settings().lss.scanDelayUs = 2500;
  m.window->findChild<QPushButton*>(QStringLiteral("Btn_More"))->click();
  // 2500 µs are shown rounded up to 3 ms.
  EXPECT_EQ(delay->text(), QStringLiteral("Scan &Delay (time between two requests): 3 ms"));
  m.window->findChildren<QMenu*>().value(0)->hide();
}

}  // namespace
}  // namespace busprobe
