/*
 * Tests the CANopen dictionary browser windows opened from the main window's Tools menu: the SDO
 * server and client captions follow the enable settings, the local browser lists the served
 * dictionary and keeps its size, and the remote browser reads values from a second application
 * over a shared virtual bus. WriteConfig prepares a config directory before a GuiSession is built
 * on it, and ToolsCaptions reads the menu the way a user opening it would.
 */
#include <QMenu>

#include "gui_session.h"
#include "app/canopen_session.h"

namespace busprobe {
namespace {

using testing::GuiSession;
using testing::TempDir;

// Sample EDS file from the test data directory; WriteConfig copies it into each config directory
// under Objects.
const std::string kSampleEds = std::string(BUSPROBE_TESTDATA_DIR) + "/eds/python-canopen_sample.eds";

// Copies the sample dictionary to Objects/sample.eds, so the ini text can name it as plain
// sample.eds, then writes the ini; std::filesystem::copy_file fails if the target already exists,
// so call it once per directory.
void WriteConfig(const TempDir& dir, const std::string& ini) {
  std::filesystem::create_directories(dir.file("Objects"));
  std::filesystem::copy_file(kSampleEds, dir.file("Objects/sample.eds"));
  std::ofstream(dir.file("NVK_Busprobe.ini")) << ini;
}

QStringList ToolsCaptions(GuiSession& session) {
  // Emitting aboutToShow lets the menu rebuild its captions from the current settings before they
  // are read, so a settings change shows up on the next call.
  QMenu* tools = session.menuItem(QStringLiteral("&Tools"))->menu();
  emit tools->aboutToShow();
  QStringList captions;
  for (QAction* a : tools->actions())
    if (!a->isSeparator()) captions << a->text();
  return captions;
}

TEST(DictionaryBrowserWindows, ToolsMenuCaptionsFollowTheSettingsAndOpenTheirWindows) {
  TempDir config, locks;
  GuiSession session(config.path(), locks.path());
  session.window();
  const QStringList captions = ToolsCaptions(session);
  ASSERT_GE(captions.size(), 4);
  EXPECT_EQ(captions.mid(0, 4), QStringList({"SDO &Server (active)", "SDO &Client (active)",
                                             "&Local CANopen OD browser", "&Remote CANopen OD browser"}));
  // The enable flags are changed straight in the settings, with no window involved; the next
  // ToolsCaptions call picks the change up through aboutToShow.
  session.app().settings().sdo.serverEnable = 0;
  session.app().settings().sdo.clientEnable = 0;
  EXPECT_EQ(ToolsCaptions(session).mid(0, 2),
            QStringList({"SDO &Server (disabled)", "SDO &Client (disabled)"}));

  // The disabled client item opens the settings window on its SDO tab; reject closes it without
  // keeping anything.
  session.menuItem(QStringLiteral("SDO &Client (disabled)"))->trigger();
  SettingsWindow* settings = session.window().tools().find<SettingsWindow>();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->tabs()->tabText(settings->tabs()->currentIndex()), QStringLiteral("SDO"));
  settings->reject();

  // The server item opens the local browser even while the server is disabled.
  session.menuItem(QStringLiteral("SDO &Server (disabled)"))->trigger();
  DictionaryBrowserWindow* local = session.window().tools().find<DictionaryBrowserWindow>(ToolId::kLocalBrowser);
  ASSERT_NE(local, nullptr);
  EXPECT_TRUE(local->isVisible());
  EXPECT_EQ(local->windowTitle(), QStringLiteral("Simulated Local CANopen Object Dictionary"));
  session.menuItem(QStringLiteral("&Remote CANopen OD browser"))->trigger();
  ASSERT_NE(session.window().tools().find<DictionaryBrowserWindow>(ToolId::kRemoteBrowser), nullptr);
  EXPECT_EQ(session.window().tools().find<DictionaryBrowserWindow>(ToolId::kRemoteBrowser)->windowTitle(),
            QStringLiteral("Remote CANopen Object Dictionary"));
  // The remote browser's table has nine columns.
  EXPECT_EQ(session.window().tools().find<DictionaryBrowserWindow>(ToolId::kRemoteBrowser)->table()->columnCount(), 9);
}

TEST(DictionaryBrowserWindows, LocalBrowserShowsTheServedDictionaryAndStoresItsPlace) {
  TempDir config, locks;
  WriteConfig(config,
              "[Directories]\nMyObjectDictionary=sample.eds\n[DictViewWindow]\nLeft=40\nTop=50\n"
              "Width=700\nHeight=400\n");
  GuiSession session(config.path(), locks.path());
  session.ticks(6);
  session.window().tools().open(ToolId::kLocalBrowser);
  DictionaryBrowserWindow* local = session.window().tools().find<DictionaryBrowserWindow>(ToolId::kLocalBrowser);
  const int entries = session.app().subsystem<CanopenSession>().local().entries.count();
  ASSERT_GT(entries, 10);
  // The table has one more row than the dictionary has entries.
  EXPECT_EQ(local->table()->rowCount(), entries + 1);
  EXPECT_EQ(local->table()->horizontalHeaderItem(6)->text(), QStringLiteral("Value"));
  EXPECT_EQ(local->table()->item(0, 0)->text(), QStringLiteral("1000.00"));
  // The size comes from the Width and Height keys written to the ini above.
  EXPECT_EQ(local->size(), QSize(700, 400));
  EXPECT_TRUE(testing::ShowOnDisplay(local, "local_browser"));
  // In a window of that size the name and the value get the room, not the short columns.
  QApplication::processEvents();
  const QTableWidget* t = local->table();
  // The widths are checked only after processEvents, once the layout pass has run.
  EXPECT_GE(t->columnWidth(kColName), 2 * t->columnWidth(kColMark));
  EXPECT_GE(t->columnWidth(kColValue), t->columnWidth(kColType));
  {
    testing::MessageBoxCatcher help;
    for (QAction* a : local->findChild<QMenuBar*>()->actions())
      if (a->text() == QStringLiteral("&Help")) a->trigger();
    EXPECT_EQ(help.count(), 1);
    EXPECT_EQ(help.title(), QStringLiteral("Simulated Local CANopen Object Dictionary"));
  }
  local->resize(640, 380);
  // Closing the window writes its current size back to the DictViewWindow place.
  local->close();
  EXPECT_EQ(session.places().place("DictViewWindow").width, 640);
  EXPECT_EQ(session.places().place("DictViewWindow").height, 380);
}

TEST(DictionaryBrowserWindows, RemoteReadPassFillsTheValuesFromAnotherApplication) {
  // Both sessions share this bus, so frames that one sends reach the other.
  auto bus = VirtualBus::create();
  TempDir serverConfig, serverLocks, clientConfig, clientLocks;
  WriteConfig(serverConfig, "[Directories]\nMyObjectDictionary=sample.eds\n");
  // The client's own server is node 9, so it does not answer its own requests to node 2.
  WriteConfig(
      clientConfig,
      "[Directories]\nHisObjectDictionary=sample.eds\n[SdoSettings]\nServerNodeID=9\nClientNodeID=2\n");
  GuiSession server(serverConfig.path(), serverLocks.path(), bus);
  GuiSession client(clientConfig.path(), clientLocks.path(), bus);
  server.ticks(6);
  client.ticks(6);
  // Lets the client's clock run on by itself, so its waits can move forward without explicit
  // ticks.
  client.clock().setAutoAdvance(0.001);
  // The other application answers while this one's wait lets events through.
  QTimer serve;
  QObject::connect(&serve, &QTimer::timeout, [&server] { server.app().ProcessReceivedFrames(); });
  // A zero-interval timer fires on every turn of the event loop, so the server handles the
  // client's requests while the client waits.
  serve.start(0);

  client.window().tools().open(ToolId::kRemoteBrowser);
  DictionaryBrowserWindow* remote = client.window().tools().find<DictionaryBrowserWindow>(ToolId::kRemoteBrowser);
  const ObjectDictionary& od = client.app().subsystem<CanopenSession>().remote().entries;
  ASSERT_GT(od.count(), 10);
  EXPECT_EQ(remote->model().nodeId(), 2);
  // With only marked rows shown and two entries marked, the read pass covers exactly those two
  // objects, which matches the "2 objects accessed" in the status text.
  remote->markedOnlyBox()->setChecked(true);
  const int deviceName = od.findPosition(0x1008, 0);
  ASSERT_GE(deviceName, 0);
  const int deviceType = od.findPosition(0x1000, 0);
  remote->model().toggleMark(deviceName);
  remote->model().toggleMark(deviceType);
  remote->readButton()->click();
  // The pass runs on the application's tick; the window shows what it did when the pass reports.
  for (int i = 0; i < 50 && remote->model().phase() != BrowserPassPhase::kIdle; ++i) client.ticks(1);
  serve.stop();

  EXPECT_EQ(remote->statusLabel()->text(),
            QStringLiteral("Finished reading OD,  2 objects accessed,  0 access error(s) ."));
  EXPECT_EQ(od.slot(deviceName).currentValid, 1);
  EXPECT_EQ(od.slot(deviceName).readCount, 1);
  EXPECT_FALSE(remote->table()->item(deviceName, 6)->text().isEmpty());
  EXPECT_EQ(remote->table()->item(deviceType, 8)->text(), QStringLiteral("0001 0000"));
  remote->resize(900, 500);
  remote->table()->scrollToItem(remote->table()->item(deviceName, 6));
  EXPECT_TRUE(testing::ShowOnDisplay(remote, "remote_browser_after_read"));
}

}  // namespace
}  // namespace busprobe
