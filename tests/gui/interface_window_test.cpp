// The "CAN Interface Selection" window on a session's interface record, and its menu command,
// whose OK re-opens the bus on the next tick.
#include "gui/interface_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include "gui_session.h"

namespace busprobe {
namespace {

using testing::GuiSession;
using testing::MessageBoxCatcher;
using testing::ShowOnDisplay;
using testing::TempDir;

// A missing widget is reported as a non-fatal failure carrying its object name, and the lookup
// result is returned either way, so the test goes on and the callers use the pointer directly.
QLineEdit* Edit(QWidget& w, const char* name) {
  auto* edit = w.findChild<QLineEdit*>(QString::fromLatin1(name));
  EXPECT_NE(edit, nullptr) << name;
  return edit;
}

// The same lookup as Edit, for check boxes.
QCheckBox* Box(QWidget& w, const char* name) {
  auto* box = w.findChild<QCheckBox*>(QString::fromLatin1(name));
  EXPECT_NE(box, nullptr) << name;
  return box;
}

// The same lookup as Edit, for combo boxes; the tests read or set their edit text rather than pick
// an item.
QComboBox* Combo(QWidget& w, const char* name) {
  auto* combo = w.findChild<QComboBox*>(QString::fromLatin1(name));
  EXPECT_NE(combo, nullptr) << name;
  return combo;
}

// OK is found by object name, so the tests work on any page; callers then read result() or the
// stored interface record.
void ClickOk(QWidget& w) {
  w.findChild<QPushButton*>(QStringLiteral("Btn_Ok"))->click();
}

// Answers the modal window the menu opens: `answer` gets it once it is up, and closes it.
class ModalAnswer {
 public:
  // The timer fires every 5 ms inside the event loop the modal window runs, which is how the
  // answer arrives while the caller is still blocked in trigger() or
  // Menu_CANInterfaceSetupClick(). The object must therefore exist before the menu command is
  // started. answered_ makes the callback run once, even if the window is still modal at the next
  // timeout.
  explicit ModalAnswer(std::function<void(InterfaceWindow&)> answer) : answer_(std::move(answer)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* w = qobject_cast<InterfaceWindow*>(QApplication::activeModalWidget());
      if (!w || answered_) return;
      answered_ = true;
      answer_(*w);
    });
    timer_.start(5);
  }
  // Lets the test check that the window came up and was answered before the object goes out of
  // scope and its timer stops.
  bool answered() const { return answered_; }

 private:
  std::function<void(InterfaceWindow&)> answer_;
  QTimer timer_;
  bool answered_ = false;
};

// A Vector driver that opened, with a hardware configuration tool that opens or fails.
class OpenedVectorDriver : public CanBackend {
 public:
  // open() reports 1, and after restartInterface and a tick the test asserts that ucan() is ready
  // with this driver.
  OpenedVectorDriver(CanBackendHost& host, bool toolOpens)
      : CanBackend(host, kIntfVector), toolOpens_(toolOpens) {}
  int open() override { return 1; }
  // Counts every call and returns the flag fixed at construction, so the test can tell whether the
  // window reached the driver and which message should follow.
  bool popupHardwareConfig() override {
    ++toolCalls;
    return toolOpens_;
  }
  // Static, so the count outlives each driver that restartInterface replaces; the test sets it to
  // 0 before the first click.
  static inline int toolCalls = 0;

 private:
  // Copied from the constructor argument, so a new value only takes effect through a new driver,
  // which means another restart.
  bool toolOpens_;
};

// captions[i] and pages[i] belong to entry i, in the window's order; clicking an entry both
// chooses it and switches to its page.
TEST(InterfaceWindow, ListsEveryInterfaceAndShowsThePageOfTheChosenOne) {
  TempDir config, locks;
  GuiSession session(config.path(), locks.path());
  session.window();
  InterfaceWindow w(session.app(), session.window().captions());
  EXPECT_EQ(w.windowTitle(), QStringLiteral("CAN Interface Selection"));

  const char* captions[] = {"none",
                            "NVK CAN-via-UDP",
                            "ESD NTCAN-driver",
                            "PCAN-Dongle LIGHT",
                            "PCAN-USB LIGHT",
                            "PEAK CanApi2 driver",
                            "KVASER CANLIB",
                            "VECTOR XL Driver",
                            "Linux SocketCAN",
                            "Virtual bus (built-in)",
                            "Qt CAN bus"};
  const char* pages[] = {"Info",   "CAN via UDP", "NTCAN",     "PCAN Light",  "PCAN USB",  "PCAN API",
                         "Kvaser", "Vector",      "SocketCAN", "Virtual bus", "Qt CAN bus"};
  ASSERT_EQ(w.entryCount(), 11);
  // The fresh configuration's virtual bus is chosen, and its page shown.
  EXPECT_EQ(w.chosenEntry(), 9);
  EXPECT_EQ(w.shownPage(), QStringLiteral("Virtual bus"));
  for (int i = 0; i < w.entryCount(); ++i) {
    EXPECT_EQ(w.entry(i)->text(), QString::fromLatin1(captions[i]));
    w.entry(i)->click();
    EXPECT_EQ(w.chosenEntry(), i);
    EXPECT_EQ(w.shownPage(), QString::fromLatin1(pages[i]));
    // Offscreen, ShowOnDisplay returns true at once; only runs on a real display produce
    // InterfaceWindow_0 to InterfaceWindow_10.
    EXPECT_TRUE(ShowOnDisplay(&w, QStringLiteral("InterfaceWindow_%1").arg(i))) << pages[i];
  }
  // The fields of a page live on that page.
  w.entry(3)->click();
  // Entry 3 is "PCAN Light" and entry 1 "CAN via UDP"; each field must sit below the page widget
  // shown for its entry.
  EXPECT_TRUE(w.shownPageWidget()->isAncestorOf(Edit(w, "Ed_IOAddress")));
  w.entry(1)->click();
  EXPECT_TRUE(w.shownPageWidget()->isAncestorOf(Combo(w, "CB_LocalIP")));
}

// The window reads the record when it is built, so the record is changed first. kIntfCanApi2 maps
// to entry 5, "PCAN API".
TEST(InterfaceWindow, ShowsTheStoredSettingsInTheirFields) {
  TempDir config, locks;
  GuiSession session(config.path(), locks.path());
  CanInterfaceSettings& s = session.app().interfaceSettings();
  s.interfaceType = kIntfCanApi2;
  s.debugFlags = 1;
  s.pcanIoAddress = 0x2F8;
  s.cvudpFlags = kCvUdpClient | kCvUdpServer;
  s.cvudpLocalIp = "127.0.0.1";
  s.qtCanBusPlugin2 = "virtualcan";
  s.qtCanBusInterface2 = "can1";
  InterfaceWindow w(session.app(), session.window().captions());
  EXPECT_EQ(w.chosenEntry(), 5);
  EXPECT_EQ(w.shownPage(), QStringLiteral("PCAN API"));
  EXPECT_TRUE(Box(w, "Chk_Debugging")->isChecked());
  // 0x2F8 is shown as four hex digits behind a dollar sign.
  EXPECT_EQ(Edit(w, "Ed_IOAddress")->text(), QStringLiteral("$02F8"));
  EXPECT_TRUE(Box(w, "Chk_CvUdpClient")->isChecked());
  EXPECT_TRUE(Box(w, "Chk_CvUdpServer")->isChecked());
  EXPECT_EQ(Combo(w, "CB_LocalIP")->currentText(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(Combo(w, "CB_QtCanBusPlugin1")->currentText(), QStringLiteral("virtualcan"));
  EXPECT_EQ(Combo(w, "CB_QtCanBusInterface2")->currentText(), QStringLiteral("can1"));
  // socketCanIf1 is not set here, so the field shows what the fresh configuration holds.
  EXPECT_EQ(Edit(w, "Ed_SocketCanIf1")->text(), QStringLiteral("can0"));

  // A type this build does not list: no entry chosen, and OK keeps it.
  s.interfaceType = 12;
  InterfaceWindow unknown(session.app(), session.window().captions());
  // With type 12 no entry matches, so none is chosen, and OK leaves the type as it was while
  // storing the rest.
  EXPECT_EQ(unknown.chosenEntry(), -1);
  ClickOk(unknown);
  EXPECT_EQ(s.interfaceType, 12);
}

// The record is copied first so that Cancel can be compared against all of it. The same fill runs
// on both windows and leaves entry 2, NTCAN, chosen.
TEST(InterfaceWindow, OkStoresEveryPageAndCancelNothing) {
  TempDir config, locks;
  GuiSession session(config.path(), locks.path());
  const CanInterfaceSettings before = session.app().interfaceSettings();

  auto fill = [](InterfaceWindow& w) {
    w.entry(2)->click();
    Box(w, "Chk_Debugging")->setChecked(true);
    Edit(w, "Ed_NTCanNetNumber")->setText(QStringLiteral("net"));
    Box(w, "Chk_StartPCC")->setChecked(true);
    Edit(w, "Ed_IOAddress")->setText(QStringLiteral("0x2F8"));
    Edit(w, "Ed_Interrupt")->setText(QStringLiteral("2"));
    Edit(w, "Ed_NetNames")->setText(QStringLiteral("NetA,NetB"));
    Edit(w, "Ed_VectorAccessMask")->setText(QStringLiteral("3"));
    Edit(w, "Ed_VectorChannelName")->setText(QStringLiteral("Channel 2"));
    Box(w, "Chk_CvUdpClient")->setChecked(true);
    Box(w, "Chk_CvUdpServer")->setChecked(true);
    Edit(w, "Ed_RemoteIP")->setText(QStringLiteral("bench-pc"));
    Edit(w, "Ed_RemotePort")->setText(QString());
    Edit(w, "Ed_LocalPort")->setText(QString());
    Combo(w, "CB_LocalIP")->setEditText(QStringLiteral("127.0.0.1"));
    Edit(w, "Ed_SocketCanIf1")->setText(QStringLiteral("vcan0"));
    Edit(w, "Ed_SocketCanIf2")->setText(QString());
    Combo(w, "CB_QtCanBusPlugin1")->setEditText(QStringLiteral("socketcan"));
    Combo(w, "CB_QtCanBusInterface1")->setEditText(QStringLiteral("vcan1"));
    Combo(w, "CB_QtCanBusPlugin2")->setEditText(QStringLiteral("virtualcan"));
    Combo(w, "CB_QtCanBusInterface2")->setEditText(QStringLiteral("can3"));
  };

  {
    // Kept in its own block, so this window is gone before the OK window is built from the same
    // record.
    InterfaceWindow w(session.app(), session.window().captions());
    fill(w);
    w.findChild<QPushButton*>(QStringLiteral("Btn_Cancel"))->click();
    EXPECT_EQ(w.result(), QDialog::Rejected);
    // Cancel rejects the dialog, and not one field of the record differs from the copy.
    EXPECT_EQ(session.app().interfaceSettings(), before);
  }

  InterfaceWindow w(session.app(), session.window().captions());
  fill(w);
  ClickOk(w);
  EXPECT_EQ(w.result(), QDialog::Accepted);
  const CanInterfaceSettings& s = session.app().interfaceSettings();
  // Entry 2 gives kIntfNtcan.
  EXPECT_EQ(s.interfaceType, kIntfNtcan);
  EXPECT_EQ(s.debugFlags, 1);
  EXPECT_EQ(s.ntcanNetNumber, 1);
  EXPECT_EQ(s.ntcanStartPcc, 1);
  EXPECT_EQ(s.ntcanStopPcc, 0);
  // "0x2F8" is read as hex: 2*256 + 15*16 + 8 = 760.
  EXPECT_EQ(s.pcanIoAddress, 760);
  EXPECT_EQ(s.pcanInterrupt, 7);
  EXPECT_EQ(s.pcanNetNames, "NetA,NetB");
  EXPECT_EQ(s.vectorAccessMask, 3);
  EXPECT_EQ(s.vectorChannelName, "Channel 2");
  // Both UDP boxes checked give flags 3.
  EXPECT_EQ(s.cvudpFlags, 3);
  EXPECT_EQ(s.cvudpRemoteIp, "bench-pc");
  // The emptied port fields end as 55556 and 55557.
  EXPECT_EQ(s.cvudpRemotePort, 55556);
  EXPECT_EQ(s.cvudpLocalPort, 55557);
  EXPECT_EQ(s.cvudpLocalIp, "127.0.0.1");
  EXPECT_EQ(s.socketCanIf1, "vcan0");
  EXPECT_EQ(s.socketCanIf2, "");
  EXPECT_EQ(s.qtCanBusPlugin1, "socketcan");
  EXPECT_EQ(s.qtCanBusInterface1, "vcan1");
  EXPECT_EQ(s.qtCanBusPlugin2, "virtualcan");
  EXPECT_EQ(s.qtCanBusInterface2, "can3");
  // No page field touches dongleBaseAddr, so it keeps the value it had before.
  EXPECT_EQ(s.dongleBaseAddr, before.dongleBaseAddr);
}

// The factory hands the fake driver to kIntfVector alone. Its lambda reads toolOpens by reference,
// but the driver copies it, so each change to toolOpens needs restartInterface and a tick before
// the next click sees it.
TEST(InterfaceWindow, VectorToolNeedsTheLoadedXlDriver) {
  TempDir config, locks;
  GuiSession session(config.path(), locks.path());
  session.window();
  session.ticks(10);
  bool toolOpens = false;
  session.app().ucan().setBackendFactory([&](int type) -> std::unique_ptr<CanBackend> {
    if (type != kIntfVector) return nullptr;
    return std::make_unique<OpenedVectorDriver>(session.app().ucan(), toolOpens);
  });
  OpenedVectorDriver::toolCalls = 0;
  InterfaceWindow w(session.app(), session.window().captions());
  auto* tool = w.findChild<QPushButton*>(QStringLiteral("Btn_VectorOpenControlPanel"));
  ASSERT_NE(tool, nullptr);
  {
    // Each catcher is scoped: its count starts at 0 and its timer stops at the block's end, so one
    // click's boxes never reach the next block.
    MessageBoxCatcher box;
    tool->click();  // the virtual bus is open, not the XL driver
    EXPECT_EQ(box.count(), 1);
    EXPECT_EQ(box.title(), QStringLiteral("CAN Interface Selection"));
    EXPECT_EQ(box.text(),
              QStringLiteral("Sorry, the VECTOR XL DRIVER LIBRARY must be loaded\nto open the Vector "
                             "Hardware Config Tool from here.\nMaybe you can find it in the system "
                             "control - good luck !"));
  }
  session.app().interfaceSettings().interfaceType = kIntfVector;
  // The switch to the Vector type only takes effect on the tick after the restart.
  session.app().restartInterface();
  session.ticks(1);
  ASSERT_TRUE(session.app().ucan().ready());
  {
    MessageBoxCatcher box;
    tool->click();
    // The driver is open now, so the window calls the tool; it fails, and the window shows its own
    // message.
    EXPECT_EQ(OpenedVectorDriver::toolCalls, 1);
    EXPECT_EQ(box.count(), 1);
    EXPECT_EQ(box.text(),
              QStringLiteral("Sorry, couldn't open the CAN hardware configuration tool.\nMaybe you can "
                             "find it in the system control - good luck !"));
  }
  toolOpens = true;
  session.app().restartInterface();
  session.ticks(1);
  {
    MessageBoxCatcher box;
    tool->click();
    EXPECT_EQ(OpenedVectorDriver::toolCalls, 2);
    // The tool opened, so no message box appears.
    EXPECT_EQ(box.count(), 0);
  }
  MessageBoxCatcher help;
  w.findChild<QPushButton*>(QStringLiteral("Btn_Help"))->click();
  // Help also answers with a message box under the window's title.
  EXPECT_EQ(help.count(), 1);
  EXPECT_EQ(help.title(), QStringLiteral("CAN Interface Selection"));
}

// OK stores the chosen type at once, but the bus keeps its old type until the next tick, where the
// start-up runs again from kStepInit2.
TEST(InterfaceWindow, MenuOkReopensTheBusOnTheNextTick) {
  TempDir config, locks;
  GuiSession session(config.path(), locks.path());
  session.window();
  session.ticks(10);
  ASSERT_EQ(session.app().ucan().interfaceType(), kIntfVirtual);
  ASSERT_TRUE(session.app().ucan().ready());
  QAction* item = session.menuItem(QStringLiteral("CAN &Interface Setup.."));
  ASSERT_NE(item, nullptr);

  {
    // Entry 0 is "none", stored as kIntfNone.
    ModalAnswer answer([](InterfaceWindow& w) {
      w.entry(0)->click();
      ClickOk(w);
    });
    item->trigger();
    EXPECT_TRUE(answer.answered());
  }
  EXPECT_EQ(session.app().interfaceSettings().interfaceType, kIntfNone);
  EXPECT_EQ(session.app().startupStep(), kStepInit2);
  session.ticks(1);
  EXPECT_EQ(session.app().ucan().interfaceType(), kIntfNone);
  EXPECT_TRUE(session.app().running());

  {
    // Cancel: neither the record nor the bus changes.
    ModalAnswer answer([](InterfaceWindow& w) {
      w.entry(9)->click();
      w.findChild<QPushButton*>(QStringLiteral("Btn_Cancel"))->click();
    });
    // The menu command returns false on Cancel and true on OK.
    EXPECT_FALSE(session.window().Menu_CANInterfaceSetupClick());
    EXPECT_TRUE(answer.answered());
  }
  EXPECT_EQ(session.app().interfaceSettings().interfaceType, kIntfNone);
  EXPECT_TRUE(session.app().running());

  {
    ModalAnswer answer([](InterfaceWindow& w) {
      w.entry(9)->click();
      ClickOk(w);
    });
    EXPECT_TRUE(session.window().Menu_CANInterfaceSetupClick());
  }
  session.ticks(1);
  EXPECT_EQ(session.app().ucan().interfaceType(), kIntfVirtual);
  EXPECT_TRUE(session.app().ucan().ready());
  // The bus carries frames again: the controllers were initialised anew.
  CanFrame frame;
  frame.id = 0x123;
  frame.length = 1;
  // The 1-byte frame is accepted by the reopened virtual bus.
  EXPECT_TRUE(session.app().TransmitFrame(frame));
}

}  // namespace
}  // namespace busprobe
