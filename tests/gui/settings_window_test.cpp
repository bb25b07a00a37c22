/*
 * Drives the settings dialog through a GUI session and checks what OK and Cancel write into the
 * application's MainSettings, what a new opening shows, and what reaches running parts such as the
 * pane palette, the SDO engine and the CAN interface. The fixture finds dialog controls by object
 * name inside the SettingsWindow held by the tool-window registry, so a test must open the
 * settings, by openSettings or a menu item, before calling control, selectData or press. Several
 * tests set values the controls cannot show and expect OK to leave them as they were. The last
 * test checks the text form of ID words in both directions.
 */
#include <QComboBox>
#include <QDialogButtonBox>
#include <QRadioButton>

#include "gui_session.h"
#include "app/canopen_session.h"

namespace busprobe {
namespace {

using testing::GuiSession;
using testing::TempDir;

class SettingsWindowTest : public ::testing::Test {
 protected:
  SettingsWindowTest() : session_(config_.path(), locks_.path()) { window_ = &session_.window(); }

  // Searches anew on every call, so it finds the controls of whichever SettingsWindow the registry
  // holds at that moment; the control name goes into the failure message to show which lookup
  // failed.
  template <typename T>
  T* control(const char* name) {
    T* widget = window_->tools().find<SettingsWindow>()->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // Chooses the entry by its item data, not by text or position. For example,
  // selectData("CB_BitRate2", 125) picks the entry carrying 125, which OK stores in
  // bus[1].baudrate. If no entry carries the value, findData gives -1 and the combo is left with
  // no selection.
  void selectData(const char* name, int value) {
    QComboBox* combo = control<QComboBox>(name);
    combo->setCurrentIndex(combo->findData(value));
  }
  void press(const char* button) { control<QPushButton>(button)->click(); }
  MainSettings& settings() { return session_.app().settings(); }

  TempDir config_;
  TempDir locks_;
  GuiSession session_;
  MainWindow* window_;
};

TEST_F(SettingsWindowTest, OkWritesEveryTabAndCancelWritesNothing) {
  window_->openSettings("CAN");
  SettingsWindow* dialog = window_->tools().find<SettingsWindow>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Busprobe Settings"));
  QStringList tabs;
  for (int i = 0; i < dialog->tabs()->count(); ++i) tabs << dialog->tabs()->tabText(i);
  EXPECT_EQ(tabs,
            QStringList({"CAN", "Frame Display", "Logging", "Options", "SDO", "Directories", "Signals"}));

  // The digit in a control name is one-based while the bus index is zero-based: CB_BitRate2 writes
  // bus[1] and CB_DataRate1 writes bus[0], as the checks after OK show.
  selectData("CB_BitRate2", 125);
  control<QCheckBox>("CHK_CanFd1")->setChecked(true);
  selectData("CB_DataRate1", 4000);
  QTableWidget* names = control<QTableWidget>("SG_CanMessages");
  // The spaces around the name are trimmed on OK, and the ID text "0x1A0" is read as hex.
  names->item(3, 0)->setText(QStringLiteral("  EngineData  "));
  names->item(3, 1)->setText(QStringLiteral("0x1A0"));
  control<QComboBox>("CB_TimeStampDisplay")->setCurrentIndex(2);
  control<QSpinBox>("Ed_MaxWindowLines")->setValue(1234);
  control<QCheckBox>("CHK_ShowBusNr")->setChecked(true);
  control<QComboBox>("CB_CanIdDisplay")->setCurrentIndex(1);
  control<QLineEdit>("Ed_ShowIDAsText1")->setText(QStringLiteral("C0000123"));
  control<QComboBox>("CB_TxListType")->setCurrentIndex(1);
  // Sets the Rx colour on the dialog directly rather than through a control.
  dialog->setColour(SettingsWindow::kRxColour, 0x00FFFFFF);
  control<QCheckBox>("CHK_LogOthers")->setChecked(false);
  control<QLineEdit>("Ed_RecordFile")->setText(QStringLiteral("trace.txt"));
  control<QLineEdit>("Ed_ExcludeTxId7")->setText(QStringLiteral("7ff"));
  control<QDoubleSpinBox>("Ed_TxDelay")->setValue(12.5);
  control<QCheckBox>("CHK_ShowErrorFrames")->setChecked(false);
  control<QComboBox>("CB_HighLevelProtocol")->setCurrentIndex(2);
  control<QLineEdit>("Ed_LogFileDir")->setText(QStringLiteral("/tmp/logs"));
  control<QCheckBox>("CHK_Silence")->setChecked(false);
  control<QRadioButton>("RB_AudioOutput0")->setChecked(true);

  // Cancel: the records keep their values, and the next opening shows them again.
  const MainSettings before = settings();
  // The snapshot is taken before Cancel, so the checks compare against the values stored before
  // any edit.
  press("Btn_Cancel");
  EXPECT_EQ(settings().bus[1].baudrate, before.bus[1].baudrate);
  EXPECT_EQ(settings().display.maxWindowLines, before.display.maxWindowLines);
  EXPECT_EQ(settings().canMessages[3].name, "");
  window_->openSettings("CAN");
  // The reopened dialog shows the stored 500, not the 1234 typed before Cancel.
  EXPECT_EQ(control<QSpinBox>("Ed_MaxWindowLines")->value(), 500);

  // The same edits with OK.
  selectData("CB_BitRate2", 125);
  control<QCheckBox>("CHK_CanFd1")->setChecked(true);
  selectData("CB_DataRate1", 4000);
  // Reuses the table and dialog pointers taken before Cancel, so the test expects the reopened
  // dialog to be the same SettingsWindow.
  names->item(3, 0)->setText(QStringLiteral("  EngineData  "));
  names->item(3, 1)->setText(QStringLiteral("0x1A0"));
  control<QComboBox>("CB_TimeStampDisplay")->setCurrentIndex(2);
  control<QSpinBox>("Ed_MaxWindowLines")->setValue(1234);
  control<QCheckBox>("CHK_ShowBusNr")->setChecked(true);
  control<QComboBox>("CB_CanIdDisplay")->setCurrentIndex(1);
  control<QLineEdit>("Ed_ShowIDAsText1")->setText(QStringLiteral("C0000123"));
  control<QComboBox>("CB_TxListType")->setCurrentIndex(1);
  dialog->setColour(SettingsWindow::kRxColour, 0x00FFFFFF);
  control<QCheckBox>("CHK_LogOthers")->setChecked(false);
  control<QLineEdit>("Ed_RecordFile")->setText(QStringLiteral("trace.txt"));
  control<QLineEdit>("Ed_ExcludeTxId7")->setText(QStringLiteral("7ff"));
  control<QDoubleSpinBox>("Ed_TxDelay")->setValue(12.5);
  control<QCheckBox>("CHK_ShowErrorFrames")->setChecked(false);
  control<QComboBox>("CB_HighLevelProtocol")->setCurrentIndex(2);
  control<QLineEdit>("Ed_LogFileDir")->setText(QStringLiteral("/tmp/logs"));
  control<QCheckBox>("CHK_Silence")->setChecked(false);
  control<QRadioButton>("RB_AudioOutput0")->setChecked(true);
  press("Btn_OK");

  const MainSettings& s = settings();
  EXPECT_EQ(s.bus[1].baudrate, 125);
  EXPECT_EQ(s.bus[0].flexDataRate, 4000);
  // Only the FD box of the first bus was checked, so the second bus keeps a data rate of 0.
  EXPECT_EQ(s.bus[1].flexDataRate, 0);
  EXPECT_EQ(s.canMessages[3].name, "EngineData");
  EXPECT_EQ(s.canMessages[3].canId, 0x1A0);
  EXPECT_EQ(s.display.timeStampDisplay, 2);
  EXPECT_EQ(s.display.maxWindowLines, 1234);
  EXPECT_EQ(s.display.showBusNr, 1);
  // CB_CanIdDisplay index 1 stores 10: the setting takes the item data, not the index.
  EXPECT_EQ(s.display.canIdDisplay, 10);
  // "C0000123" fills the whole 32-bit word, compared as int. The untouched first field keeps -1,
  // which stands for no ID.
  EXPECT_EQ(s.display.showIdAsText[1], static_cast<int>(0xC0000123u));
  EXPECT_EQ(s.display.showIdAsText[0], -1);
  EXPECT_EQ(s.display.txListType, kListSorted);
  EXPECT_EQ(s.display.rxBackgndColor, 0x00FFFFFF);
  EXPECT_EQ(s.logging.logOthers, 0);
  EXPECT_EQ(s.logging.recordFile, "trace.txt");
  EXPECT_EQ(s.player.excludeTxId[7], 0x7FF);
  EXPECT_DOUBLE_EQ(s.interp.txDelay, 12.5);
  // Unchecking CHK_ShowErrorFrames clears only bit 0 of displayOptions.
  EXPECT_EQ(s.display.displayOptions & 1, 0);
  EXPECT_EQ(s.display.highLevelProtocol, 2);
  EXPECT_EQ(s.dirs.logFileDir, "/tmp/logs");
  // The silence box is inverted: unchecked means sound enabled, stored as 1.
  EXPECT_EQ(s.interp.soundEnabled, 1);
  EXPECT_EQ(s.audioOutputDevice, 0);
  // What OK changed shows at once: pane colour, messages limit, the Tx list type label.
  EXPECT_EQ(window_->rxPane()->view()->palette().color(QPalette::Base), QColor(255, 255, 255));
  // The messages window limit follows maxWindowLines once OK is pressed.
  EXPECT_EQ(session_.app().messages().maxLines(), 1234u);
  EXPECT_EQ(window_->txPane()->listTypeLabel()->text(), QStringLiteral("sorted"));
}

TEST_F(SettingsWindowTest, OpeningAndOkKeepValuesTheWindowDoesNotOffer) {
  // Values edited into the file by hand are not among the choices; they must survive OK.
  settings().bus[0].baudrate = 33;
  settings().bus[1].baudrate = 0;
  settings().bus[1].flexDataRate = 5000;
  settings().display.timeStampFormat = 7;
  settings().display.canIdDisplay = 8;
  // 4 | 1 is 5, which must survive OK even though the font controls may not show this combination.
  settings().display.fontStyle = 4 | 1;
  settings().audioOutputDevice = 9;
  const MainSettings before = settings();
  window_->openSettings("Options");
  press("Btn_OK");
  const MainSettings& s = settings();
  EXPECT_EQ(s.bus[0].baudrate, 33);
  EXPECT_EQ(s.bus[1].baudrate, 0);
  EXPECT_EQ(s.bus[1].flexDataRate, 5000);
  EXPECT_EQ(s.display.timeStampFormat, 7);
  EXPECT_EQ(s.display.canIdDisplay, 8);
  EXPECT_EQ(s.display.fontStyle, 5);
  EXPECT_EQ(s.audioOutputDevice, 9);
  // Nothing in the name table was edited, so every entry must come back unchanged from the
  // open-and-OK round.
  for (size_t i = 0; i < s.canMessages.size(); ++i) {
    EXPECT_EQ(s.canMessages[i].name, before.canMessages[i].name);
    EXPECT_EQ(s.canMessages[i].canId, before.canMessages[i].canId);
  }
  EXPECT_EQ(s.display.showIdAsText, before.display.showIdAsText);
  EXPECT_EQ(s.player.excludeTxId, before.player.excludeTxId);
  EXPECT_EQ(s.dirs.programs, before.dirs.programs);
  EXPECT_DOUBLE_EQ(s.interp.txDelay, before.interp.txDelay);
}

TEST_F(SettingsWindowTest, MenuItemsOpenTheirTab) {
  // Two captions lead to the Options tab; each of the others leads to its own tab.
  const std::pair<const char*, const char*> items[] = {
      {"&CAN settings (for user)", "CAN"},      {"&Display settings", "Frame Display"},
      {"More display settings", "Options"},     {"&Logger / Logfile-Player", "Logging"},
      {"Command &program settings", "Options"}, {"Di&rectories", "Directories"},
      {"&SDO client and server", "SDO"},
  };
  for (const auto& [caption, tab] : items) {
    QAction* item = session_.menuItem(QString::fromLatin1(caption));
    ASSERT_NE(item, nullptr) << caption;
    item->trigger();
    SettingsWindow* dialog = window_->tools().find<SettingsWindow>();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->tabs()->tabText(dialog->tabs()->currentIndex()), QString::fromLatin1(tab)) << caption;
    // Closes the dialog so that the next item opens it again and selects its own tab.
    dialog->reject();
  }
  // The Signals item names the speaker state when the menu opens.
  QMenu* menu = session_.menuItem(QStringLiteral("S&ettings"))->menu();
  settings().interp.soundEnabled = 1;
  // The Signals caption is built when the menu is about to show, so the signal is emitted before
  // the item is looked up by its caption.
  emit menu->aboutToShow();
  QAction* signalsItem = session_.menuItem(QStringLiteral("Signals.. (speaker enabled)"));
  ASSERT_NE(signalsItem, nullptr);
  signalsItem->trigger();
  EXPECT_EQ(window_->tools().find<SettingsWindow>()->tabs()->tabText(window_->tools().find<SettingsWindow>()->tabs()->currentIndex()),
            QStringLiteral("Signals"));
  window_->tools().find<SettingsWindow>()->reject();
  settings().interp.soundEnabled = 0;
  emit menu->aboutToShow();
  EXPECT_NE(session_.menuItem(QStringLiteral("Signals.. (speaker disabled)")), nullptr);

  // The pane pop-up and the logger lamp lead to their tabs too.
  window_->rxPane()->settingsAction()->trigger();
  // Index 1 is "Frame Display" and index 2 is "Logging", following the tab order checked in the
  // first test.
  EXPECT_EQ(window_->tools().find<SettingsWindow>()->tabs()->currentIndex(), 1);
  window_->tools().find<SettingsWindow>()->reject();
  window_->loggerLamp()->configureAction()->trigger();
  EXPECT_EQ(window_->tools().find<SettingsWindow>()->tabs()->currentIndex(), 2);
  window_->tools().find<SettingsWindow>()->reject();
}

TEST_F(SettingsWindowTest, SdoTabEditsEveryKeyAndTheEngineTakesThemOnTheTick) {
  // Runs through start-up so that the SDO engine exists before the dialog is opened.
  session_.ticks(6);
  window_->openSettings("SDO");
  EXPECT_EQ(control<QSpinBox>("Ed_SdoServerNodeID")->value(), 2);
  control<QCheckBox>("CHK_SdoClientEnable")->setChecked(false);
  control<QSpinBox>("Ed_SdoClientNodeID")->setValue(5);
  control<QSpinBox>("Ed_SdoClientTimeout")->setValue(1200);
  control<QCheckBox>("CHK_SdoServerEnable")->setChecked(false);
  control<QSpinBox>("Ed_SdoServerNodeID")->setValue(9);
  // The fourth server box writes moreServerNodeIds[2], and the engine maps it to server(3): 0x600
  // + 33 gives an rxCobId of 0x621.
  control<QSpinBox>("Ed_SdoServerNodeID4")->setValue(33);
  control<QSpinBox>("Ed_SdoServerTimeout")->setValue(300);
  press("Btn_OK");
  const SdoSettings& s = settings().sdo;
  EXPECT_EQ(s.clientEnable, 0);
  EXPECT_EQ(s.clientNodeId, 5);
  EXPECT_EQ(s.clientTimeoutMs, 1200);
  EXPECT_EQ(s.serverEnable, 0);
  EXPECT_EQ(s.serverNodeId, 9);
  EXPECT_EQ(s.moreServerNodeIds[2], 33);
  EXPECT_EQ(s.moreServerNodeIds[0], 0);
  EXPECT_EQ(s.serverTimeoutMs, 300);

  // The channels follow on the next tick: server 0 listens on its new node, switched off.
  const SdoEngine& engine = session_.app().subsystem<CanopenSession>().sdo();
  // The settings are written on OK, but the engine applies them only on the next tick.
  session_.ticks(1);
  EXPECT_EQ(engine.server(0).rxCobId, 0x600u + 9);
  EXPECT_EQ(engine.server(0).enabled, 0u);
  EXPECT_EQ(engine.server(3).rxCobId, 0x600u + 33);
  EXPECT_EQ(engine.client().enabled, 0u);
}

// 300, -5 and 3 are outside what a node box, a timeout box or an enable box can show; opening and
// OK must not clamp them.
TEST_F(SettingsWindowTest, SdoValuesTheBoxesCannotShowSurviveOk) {
  settings().sdo.moreServerNodeIds[6] = 300;
  settings().sdo.clientTimeoutMs = -5;
  settings().sdo.serverEnable = 3;
  window_->openSettings("SDO");
  press("Btn_OK");
  EXPECT_EQ(settings().sdo.moreServerNodeIds[6], 300);
  EXPECT_EQ(settings().sdo.clientTimeoutMs, -5);
  EXPECT_EQ(settings().sdo.serverEnable, 3);
}

// ucan() counts buses from 0, so index 1 is the bus edited through the "2" controls; bus 0 keeps
// its 500.
TEST_F(SettingsWindowTest, NewBitRateReachesTheRunningInterface) {
  session_.ticks(6);
  ASSERT_TRUE(session_.app().running());
  window_->openSettings("CAN");
  selectData("CB_BitRate2", 250);
  control<QCheckBox>("CHK_CanFd2")->setChecked(true);
  selectData("CB_DataRate2", 2000);
  press("Btn_OK");
  EXPECT_EQ(session_.app().ucan().baudrate(1), 250);
  EXPECT_EQ(session_.app().ucan().fdDataRate(1), 2000);
  // The other bus was not touched.
  EXPECT_EQ(session_.app().ucan().baudrate(0), 500);
}

// -1 stands for no ID and is shown as empty text. Empty, blank or non-hex text is read back as -1.
// The "0x" prefix is accepted with hex digits of either case. The round trip includes words with
// bit 29 set and with the top bits set, which are negative as int.
TEST(IdWordTextTest, RoundTripsTheWholeWord) {
  EXPECT_EQ(IdWordToText(-1), QString());
  EXPECT_EQ(IdWordFromText(QString()), -1);
  EXPECT_EQ(IdWordFromText(QStringLiteral("  ")), -1);
  EXPECT_EQ(IdWordFromText(QStringLiteral("0x7Ff")), 0x7FF);
  EXPECT_EQ(IdWordFromText(QStringLiteral("zz")), -1);
  for (int value : {0, 0x123, 0x20000000 | 0x1ABCDEF, static_cast<int>(0xC0000001u)})
    EXPECT_EQ(IdWordFromText(IdWordToText(value)), value);
}

}  // namespace
}  // namespace busprobe
