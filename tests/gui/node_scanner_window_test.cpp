// The "CANopen Node Scanner" window against the SDO server of a second application on the same bus.
#include "gui/node_scanner_window.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "gui_session.h"
#include "app/node_scan_session.h"

namespace busprobe {
namespace {

using testing::GuiSession;
using testing::ShowOnDisplay;
using testing::TempDir;

// Writes a minimal object dictionary for the answering application, in which 1008h holds the name
// the scan shows. It also writes an ini that points at that dictionary and sets the SDO server's
// node ID; the first test passes 12, which appears as "012" in the scan list.
void WriteNodeDictionary(const TempDir& config, int serverNode) {
  // Without this directory, the stream below could not create the dictionary file.
  std::filesystem::create_directories(config.file("Objects"));
  std::ofstream(config.file("Objects/node.eds"))
      << "[FileInfo]\nFileName=node.eds\nEDSVersion=4.0\n\n[MandatoryObjects]\nSupportedObjects=1\n1=0x1000\n"
      << "\n[1000]\nParameterName=Device type\nObjectType=0x7\nDataType=0x0007\nAccessType=ro\n"
      << "DefaultValue=0x00030191\n\n[OptionalObjects]\nSupportedObjects=1\n1=0x1008\n\n[1008]\n"
      << "ParameterName=Device name\nObjectType=0x7\nDataType=0x0009\nAccessType=const\n"
      << "DefaultValue=node in the window\n";
  std::ofstream(config.file("NVK_Busprobe.ini"))
      << "[Directories]\nMyObjectDictionary=node.eds\n[SdoSettings]\nServerNodeID=" << serverNode << "\n";
}

// Both sessions share one virtual bus, so the scanner's SDO reads reach the second application's
// server.
TEST(NodeScannerWindow, ScansTheOtherApplicationsServerAndOffersTheSelectedNode) {
  auto bus = VirtualBus::create();
  TempDir config, locks, nodeConfig, nodeLocks;
  // The scanner's own server is off, so only the second application can answer. Client node 1 is
  // the value that must later become 12.
  std::ofstream(config.file("NVK_Busprobe.ini")) << "[SdoSettings]\nServerEnable=0\nClientNodeID=1\n";
  WriteNodeDictionary(nodeConfig, 12);
  GuiSession session(config.path(), locks.path(), bus);
  GuiSession node(nodeConfig.path(), nodeLocks.path(), bus);
  session.window();
  session.ticks(20);
  node.ticks(20);
  // The scanner's waits run the Qt events: the other application answers from there.
  QTimer pump;
  // A zero-interval timer fires whenever the event loop is idle. Without it the second application
  // would never process the requests, and node 12 would time out like the silent IDs.
  QObject::connect(&pump, &QTimer::timeout, [&node] { node.app().ProcessReceivedFrames(); });
  pump.start(0);
  // Silent node IDs time out on the clock; every read moves it on.
  session.clock().setAutoAdvance(0.25);

  session.menuItem(QStringLiteral("Scan for CANopen slaves in the network (using SDO)"))->trigger();
  NodeScannerWindow* w = session.window().tools().find<NodeScannerWindow>();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("CANopen Node Scanner"));
  auto* info = w->findChild<QLabel*>(QStringLiteral("Lab_Info"));
  auto* list = w->findChild<QListWidget*>(QStringLiteral("LB_ScanResults"));
  auto* close = w->findChild<QPushButton*>(QStringLiteral("Btn_Close"));
  // The named children are checked once, so the dereferences below cannot crash.
  ASSERT_TRUE(info && list && close);
  // Before the start, the prompt names the baud rate of the first bus from the settings.
  EXPECT_EQ(info->text().toStdString(),
            "Click \"START\" to start scanning at " + std::to_string(session.app().settings().bus[0].baudrate) +
                " kBit/sec");
  // The column heading has no known object name, so every label is searched for it.
  bool headingShown = false;
  for (QLabel* label : w->findChildren<QLabel*>())
    headingShown = headingShown || label->text() == QStringLiteral("NodeId  DevType     Device Name (obj 1008h)");
  EXPECT_TRUE(headingShown);

  w->findChild<QPushButton*>(QStringLiteral("Btn_Start"))->click();
  // The label already names node #1 right after the click, before any tick.
  EXPECT_EQ(info->text(), QStringLiteral("Scanning node #1, please wait..."));
  // Ticks until the scan passes node 20, capped at 3000 so a stuck scan fails instead of hanging.
  // Node 12 lies inside that range, so its row must already be listed.
  for (int i = 0; i < 3000 && session.app().subsystem<NodeScanSession>().scanner().currentNode() <= 20; ++i) session.ticks(1);
  // After node 20 the current node is 21, and "Scanning node #21" starts with "Scanning node #2".
  EXPECT_TRUE(info->text().startsWith(QStringLiteral("Scanning node #2"))) << info->text().toStdString();
  EXPECT_EQ(close->text(), QStringLiteral("Close"));
  ASSERT_EQ(list->count(), 1);
  // Row format: the node ID in three digits, object 1000h in hex, the 1008h name in quotes, and a
  // trailing space.
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("012 0x00030191 \"node in the window\" "));
  // On a display the main window's timer runs the scan on while the window is painted.
  EXPECT_TRUE(ShowOnDisplay(w, QStringLiteral("node_scanner_during")));

  // Runs the rest of the scan with the same cap.
  for (int i = 0; i < 3000 && session.app().subsystem<NodeScanSession>().active(); ++i) session.ticks(1);
  EXPECT_TRUE(ShowOnDisplay(w, QStringLiteral("node_scanner_after")));
  EXPECT_EQ(info->text(), QStringLiteral("Found 1 CANopen node . Select one from the list:"));
  EXPECT_EQ(close->text(), QStringLiteral("Continue.."));
  EXPECT_EQ(list->count(), 1);

  // Selecting the row and pressing "Continue.." makes its node ID the SDO client node, 12 as set
  // in the second ini.
  list->setCurrentRow(0);
  close->click();
  EXPECT_EQ(session.app().settings().sdo.clientNodeId, 12);
  EXPECT_FALSE(session.app().subsystem<NodeScanSession>().active());
  session.clock().setAutoAdvance(0);
}

// No second application is on this bus, so nothing answers; only stopping and closing are checked.
TEST(NodeScannerWindow, StopEndsTheScanAndClosingWithoutASelectionKeepsTheClientNode) {
  TempDir config, locks;
  // Client node 4 is the value that closing without a choice must keep.
  std::ofstream(config.file("NVK_Busprobe.ini")) << "[SdoSettings]\nServerEnable=0\nClientNodeID=4\n";
  GuiSession session(config.path(), locks.path());
  session.window();
  session.ticks(20);
  session.clock().setAutoAdvance(0.25);
  session.window().tools().open(ToolId::kNodeScanner);
  // A QPointer, so the test can see the window being deleted after it closes.
  QPointer<NodeScannerWindow> w = session.window().tools().find<NodeScannerWindow>();
  ASSERT_FALSE(w.isNull());
  w->start();
  session.ticks(5);
  w->findChild<QPushButton*>(QStringLiteral("Btn_Stop"))->click();
  EXPECT_FALSE(session.app().subsystem<NodeScanSession>().active());
  // Five more ticks leave the current node where it stopped.
  const int stoppedAt = session.app().subsystem<NodeScanSession>().scanner().currentNode();
  session.ticks(5);
  EXPECT_EQ(session.app().subsystem<NodeScanSession>().scanner().currentNode(), stoppedAt);
  EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("Lab_Info"))->text().toStdString(),
            "Click \"START\" to start scanning at " + std::to_string(session.app().settings().bus[0].baudrate) +
                " kBit/sec");
  w->close();
  // -1 means no node was offered, so the client node stays 4.
  EXPECT_EQ(w->offeredNodeId(), -1);
  EXPECT_EQ(session.app().settings().sdo.clientNodeId, 4);
  // Closed means destroyed: the next opening builds a new window.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(w.isNull());
  session.window().tools().open(ToolId::kNodeScanner);
  EXPECT_NE(session.window().tools().find<NodeScannerWindow>(), nullptr);
  session.clock().setAutoAdvance(0);
}

}  // namespace
}  // namespace busprobe
