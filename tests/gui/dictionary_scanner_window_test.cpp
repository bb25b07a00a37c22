/*
 * Tests the dictionary scanner window, which reads a range of object indices from a remote node
 * into the remote browser. Each test runs two sessions on one virtual bus: the client (its own
 * server is node 9, asking node 2) has no dictionary file, and the server serves the sample EDS. A
 * zero-interval timer pumps the server's received frames while the client ticks, so replies arrive
 * during the scan. The tests check the fields filled from the menu or from stored settings, how
 * the typed range and exclusion text are cleaned up, and that the scanner window hides and is
 * destroyed when the scan ends or is stopped.
 */
#include <QMenu>

#include "gui_session.h"
#include "app/canopen_session.h"
#include "app/remote_browser_session.h"

namespace busprobe {
namespace {

using testing::GuiSession;
using testing::TempDir;

const std::string kSampleEds = std::string(BUSPROBE_TESTDATA_DIR) + "/eds/python-canopen_sample.eds";

// With withDictionary false, only the ini is written, so the client's remote dictionary can only
// be filled by the scan.
void WriteConfig(const TempDir& dir, const std::string& ini, bool withDictionary) {
  if (withDictionary) {
    std::filesystem::create_directories(dir.file("Objects"));
    std::filesystem::copy_file(kSampleEds, dir.file("Objects/sample.eds"));
  }
  std::ofstream(dir.file("NVK_Busprobe.ini")) << ini;
}

// Returns null when the top item is missing or has no sub-menu; the item text must match exactly,
// including any '&'.
QAction* SubMenuItem(GuiSession& session, const QString& menu, const QString& item) {
  QAction* sub = session.menuItem(menu);
  if (!sub || !sub->menu()) return nullptr;
  for (QAction* a : sub->menu()->actions())
    if (a->text() == item) return a;
  return nullptr;
}

// Two programs on one virtual bus: the scanning one (node 9 itself, asking node 2) and the one
// whose SDO server answers with the sample dictionary.
class DictionaryScannerWindows : public ::testing::Test {
 protected:
  // The configs are written before the sessions are built, so each session starts from its own
  // ini.
  DictionaryScannerWindows() {
    WriteConfig(serverConfig, "[Directories]\nMyObjectDictionary=sample.eds\n", true);
    WriteConfig(clientConfig, "[SdoSettings]\nServerNodeID=9\nClientNodeID=2\n", false);
    server = std::make_unique<GuiSession>(serverConfig.path(), serverLocks.path(), bus);
    client = std::make_unique<GuiSession>(clientConfig.path(), clientLocks.path(), bus);
    server->ticks(6);
    client->ticks(6);
    client->clock().setAutoAdvance(0.001);
    // The other program answers while this one's wait lets events through.
    QObject::connect(&serve, &QTimer::timeout, [this] { server->app().ProcessReceivedFrames(); });
    serve.start(0);
  }
  // Stopping the timer here keeps it from calling into a session while the members are being
  // destroyed.
  ~DictionaryScannerWindows() override { serve.stop(); }

  // Declared first, so the bus is destroyed last and outlives both sessions that use it.
  std::shared_ptr<VirtualBus> bus = VirtualBus::create();
  TempDir serverConfig, serverLocks, clientConfig, clientLocks;
  std::unique_ptr<GuiSession> server, client;
  QTimer serve;
};

TEST_F(DictionaryScannerWindows, ScanFromTheToolsMenuFillsTheBrowserAndTheWindowGoesAtTheEnd) {
  MainWindow& main = client->window();
  QAction* item = SubMenuItem(*client, QStringLiteral("Scan remote CANopen OD into browser"),
                              QStringLiteral("Communication profile: 0x1000 .. 0x1FFF"));
  ASSERT_NE(item, nullptr);
  item->trigger();
  DictionaryBrowserWindow* browser = main.tools().find<DictionaryBrowserWindow>(ToolId::kRemoteBrowser);
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->isVisible());
  QPointer<DictionaryScannerWindow> scanner = main.tools().find<DictionaryScannerWindow>();
  ASSERT_FALSE(scanner.isNull());
  EXPECT_EQ(scanner->windowTitle(), QStringLiteral("CANopen Object Dictionary Scanner"));
  EXPECT_EQ(scanner->nodeIdField()->text(), QStringLiteral("2"));
  EXPECT_EQ(scanner->fromField()->text(), QStringLiteral("0x1000"));
  EXPECT_EQ(scanner->toField()->text(), QStringLiteral("0x1FFF"));
  ASSERT_NE(scanner->findChild<QLineEdit*>(QStringLiteral("Ed_ExcludedObjects")), nullptr);

  // A short range keeps the run short; lowercase and garbage in the excluded list.
  scanner->toField()->setText(QStringLiteral("1020"));
  // Mixed input: a range without a prefix, stray spaces, a word that is not a number, and a single
  // index.
  scanner->excludedField()->setText(QStringLiteral("1010-0x1017 , junk,1001"));
  scanner->startButton()->click();
  // On start, the list comes back rewritten: "junk" is dropped, each value gets "0x", and items
  // are joined with ", ".
  EXPECT_EQ(scanner->excludedField()->text(), QStringLiteral("0x1010-0x1017, 0x1001"));
  EXPECT_EQ(scanner->toField()->text(), QStringLiteral("0x1020"));
  client->ticks(4);
  EXPECT_TRUE(scanner->progressLabel()->text().startsWith(QStringLiteral("Reading  0x10")))
      << scanner->progressLabel()->text().toStdString();
  EXPECT_TRUE(testing::ShowOnDisplay(scanner, "dictionary_scanner_running"));

  // Capped at 200 ticks, so a scan that never ends fails the assertion below instead of hanging.
  for (int i = 0; i < 200 && client->app().subsystem<RemoteBrowserSession>().browser().scanning(); ++i) client->ticks(1);
  ASSERT_FALSE(client->app().subsystem<RemoteBrowserSession>().browser().scanning());
  EXPECT_FALSE(scanner->isVisible());
  // The window is deleted through a deferred delete; handling the posted DeferredDelete events now
  // is what lets the QPointer become null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(scanner.isNull()) << "the scanner window is destroyed at the end of the scan";
  EXPECT_EQ(main.tools().find<DictionaryScannerWindow>(), nullptr);

  const ObjectDictionary& od = client->app().subsystem<CanopenSession>().remote().entries;
  // 1000, 1003.00-01, 1008, 1018.00-02: 1001 and 1017 are excluded.
  EXPECT_EQ(od.count(), 7);
  // One row more than the seven entries, the same row count rule as in the browser tests.
  EXPECT_EQ(browser->table()->rowCount(), 8);
  EXPECT_EQ(browser->table()->item(0, 0)->text(), QStringLiteral("1000.00"));
  EXPECT_EQ(browser->statusLabel()->text(),
            QStringLiteral("Finished reading OD,  7 objects accessed,  0 access error(s) ."));
  EXPECT_EQ(browser->gridPosLabel()->text(), QStringLiteral("7 entries in OD"));
  EXPECT_TRUE(testing::ShowOnDisplay(browser, "dictionary_scanner_after_run"));
  // The range typed in the window is saved back into the scanner settings.
  EXPECT_EQ(client->app().settings().odScanner.scanTo, 0x1020);
}

TEST_F(DictionaryScannerWindows, BrowserMenuOpensTheStoredRangeAndStopClosesTheWindow) {
  MainWindow& main = client->window();
  DictionaryScanSettings stored;
  stored.scanFrom = 0x2000;
  stored.scanTo = 0x2FFF;
  // Only the first exclusion slot is filled, so the field should show a single range.
  stored.excluded[0] = {0x2100, 0x21FF};
  stored.options = DictionaryScanSettings::kStopOnError;
  client->app().settings().odScanner = stored;
  main.tools().open(ToolId::kRemoteBrowser);
  DictionaryBrowserWindow* browser = main.tools().find<DictionaryBrowserWindow>(ToolId::kRemoteBrowser);
  QAction* scanEntries = nullptr;
  QAction* scanNodes = nullptr;
  for (QAction* a : browser->findChildren<QAction*>()) {
    if (a->text() == QStringLiteral("Scan remote node for OD Entries")) scanEntries = a;
    if (a->text() == QStringLiteral("Scan network for CANopen nodes")) scanNodes = a;
  }
  ASSERT_NE(scanEntries, nullptr);
  ASSERT_NE(scanNodes, nullptr);
  scanNodes->trigger();
  // The node scanner is closed before the next item, so only the dictionary scanner remains open.
  ASSERT_NE(main.tools().find<NodeScannerWindow>(), nullptr) << "the browser's node scan item opens the node scanner";
  main.tools().find<NodeScannerWindow>()->close();
  scanEntries->trigger();
  QPointer<DictionaryScannerWindow> scanner = main.tools().find<DictionaryScannerWindow>();
  ASSERT_FALSE(scanner.isNull());
  EXPECT_EQ(scanner->fromField()->text(), QStringLiteral("0x2000"));
  EXPECT_EQ(scanner->toField()->text(), QStringLiteral("0x2FFF"));
  EXPECT_EQ(scanner->excludedField()->text(), QStringLiteral("0x2100-0x21FF"));
  EXPECT_TRUE(scanner->stopOnErrorBox()->isChecked());
  {
    testing::MessageBoxCatcher help;
    for (QPushButton* b : scanner->findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("&Help")) b->click();
    EXPECT_EQ(help.count(), 1);
    EXPECT_EQ(help.title(), QStringLiteral("CANopen Object Dictionary Scanner"));
  }

  scanner->startButton()->click();
  client->ticks(2);
  scanner->stopButton()->click();
  // Stop hides the window at once, and the scan reports that it is no longer running after a
  // couple more ticks.
  EXPECT_FALSE(scanner->isVisible());
  client->ticks(2);
  EXPECT_FALSE(client->app().subsystem<RemoteBrowserSession>().browser().scanning());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(scanner.isNull());
  EXPECT_EQ(main.tools().find<DictionaryScannerWindow>(), nullptr);
}

}  // namespace
}  // namespace busprobe
