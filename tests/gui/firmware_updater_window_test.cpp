// The firmware updater window against a simulated bootloader device on the virtual bus: opened
// by an image file, connected, the image sent with the Send button, then verified with a byte the
// device reads back wrong.
#include "gui/firmware_updater_window.h"

#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <cstring>
#include <fstream>

#include "app/firmware_subsystem.h"
#include "app/firmware_updater_session.h"
#include "firmware/canopen_boot_device.h"
#include "firmware/canopen_image_support.h"
#include "firmware/firmware.h"
#include "gui_session.h"

namespace busprobe {
namespace {

using testing::GuiSession;
using testing::TempDir;

// Accepts every dialog the window opens (the address prompts keep their suggestions).
class DialogAccepter {
 public:
  DialogAccepter() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        ++count;
        dialog->accept();
      }
    });
    timer_.start(2);
  }
  int count = 0;

 private:
  QTimer timer_;
};

std::string ImageHex() {
  FirmwareImage image;
  for (uint32_t a = 0x2000; a < 0x6000; ++a) image.storeByte(a, static_cast<uint8_t>(a * 13 + 5));
  uint8_t r[256] = {};
  std::memcpy(r, kSoftwareInfoStartMarker.data(), 8);
  std::strcpy(reinterpret_cast<char*>(r + 76), "Gateway");
  std::memcpy(r + 248, kSoftwareInfoEndMarker.data(), 8);
  image.storeBlock(0x2100, r, sizeof r);
  return WriteIntelHexText(image, image.lowest(), image.highest());
}

QColor Ground(const QLabel* label) {
  return label->palette().color(QPalette::Window);
}

TEST(FirmwareUpdaterWindow, OpensWithAnImageSendsItAndMarksAWrongByteAfterVerify) {
  TempDir config, locks, files;
  const std::string hex = files.file("gateway.hex");
  std::ofstream(hex) << ImageHex();
  auto bus = VirtualBus::create();
  ToolWindowRows rows;
  AddFirmwareUpdaterWindow(rows);
  GuiSession session(config.path(), locks.path(), bus, rows);
  auto device = std::make_unique<RawBootSimDevice>(RawBootDeviceSetup{});
  auto port = bus->join();
  ManualClock& clock = session.clock();
  const auto runDevice = [&] {
    CanFrame f;
    while (port->receive(f)) device->receive(f, clock.nowMs());
    while (device->popDue(clock.nowMs(), f)) port->send(f);
  };
  MainWindow& main = session.window();
  session.ticks(20);

  // The item sits in the Tools menu after "&Reset CAN hardware".
  QAction* item = session.menuItem(QStringLiteral("Firmware &Update via CAN"));
  ASSERT_NE(item, nullptr);
  const QList<QAction*> actions = qobject_cast<QMenu*>(item->parent())->actions();
  EXPECT_EQ(actions[actions.indexOf(item) - 1]->objectName(), QStringLiteral("MI_ResetCanHardware"));

  // An image file named to the program opens the window with the image and its report.
  session.app().subsystem<FirmwareSubsystem>().openFile(hex);
  session.ticks(1);
  auto* window = main.tools().find<FirmwareUpdaterWindow>();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->isVisible());
  EXPECT_EQ(window->statusLabel()->text().toStdString(),
            "Loaded addr 0x002000...0x005FFF from " + hex + " .");
  auto* report = window->findChild<QPlainTextEdit*>(QStringLiteral("Mem_FirmwareInfo"));
  ASSERT_NE(report, nullptr);
  EXPECT_TRUE(report->toPlainText().contains(QStringLiteral(" Title   : \"Gateway\"")));
  EXPECT_EQ(window->pages()->currentWidget(), report) << "the report comes to the front";
  EXPECT_EQ(window->dumpModel()->rowCount(), 4096);
  EXPECT_EQ(Ground(window->statusLabel()), QColor(255, 255, 0)) << "connecting";
  EXPECT_TRUE(testing::ShowOnDisplay(window, QStringLiteral("updater_loaded")));

  // Connected: the sector grid shows the device's table.
  QTimer deviceTimer;
  QObject::connect(&deviceTimer, &QTimer::timeout, runDevice);
  deviceTimer.start(0);
  clock.setAutoAdvance(0.01);
  RawBootProtocol& boot = session.app().subsystem<RawBootProtocol>();
  for (int i = 0; i < 400 && boot.state() != RawBootState::kIdle; ++i) {
    runDevice();
    session.ticks(1);
    runDevice();
  }
  ASSERT_EQ(boot.state(), RawBootState::kIdle) << boot.statusText();
  session.ticks(1);
  auto* sectors = window->findChild<QTableWidget*>(QStringLiteral("SG_Sectors"));
  ASSERT_EQ(sectors->rowCount(), 18);
  EXPECT_EQ(sectors->item(0, 4)->text(), QStringLiteral("PROTECTED"));
  EXPECT_EQ(Ground(window->statusLabel()), QColor(0, 255, 0));

  // Send: the button reads "Stop" while the transfer runs, the progress bar moves.
  auto* send = window->findChild<QPushButton*>(QStringLiteral("Btn_Send"));
  ASSERT_NE(send, nullptr);
  QString captionWhileBusy;
  int progressWhileBusy = -1;
  bool shotTaken = false;
  QObject::connect(&deviceTimer, &QTimer::timeout, [&] {
    if (!session.app().subsystem<FirmwareUpdaterSession>().busy() || shotTaken) return;
    if (window->progressBar()->value() < 40) return;
    shotTaken = true;
    captionWhileBusy = send->text();
    progressWhileBusy = window->progressBar()->value();
    testing::ShowOnDisplay(window, QStringLiteral("updater_sending"));
  });
  DialogAccepter accepter;
  window->pages()->setCurrentWidget(window->dumpView());
  send->click();
  EXPECT_EQ(window->statusLabel()->text(), QStringLiteral("ok."));
  EXPECT_EQ(captionWhileBusy, QStringLiteral("&Stop"));
  EXPECT_GE(progressWhileBusy, 40);
  EXPECT_LT(progressWhileBusy, 100);
  EXPECT_EQ(window->progressBar()->value(), 100);
  EXPECT_EQ(send->text(), QStringLiteral("&Send"));
  EXPECT_EQ(device->flashByte(0x5FFF), session.app().subsystem<FirmwareSubsystem>().image().readByte(0x5FFF));

  // Verify, the device reading one byte back wrong: the status line names it in red, the byte is
  // red in the dump and its neighbours stay green.
  device->setup().misreadAddress = 0x2011;
  window->findChild<QAction*>(QStringLiteral("MI_Verify"))->trigger();
  EXPECT_EQ(accepter.count, 2);
  EXPECT_TRUE(
      window->statusLabel()->text().startsWith(QStringLiteral("Verify Error at 0x00002011: wanted 0x")));
  EXPECT_EQ(Ground(window->statusLabel()), QColor(255, 0, 0));
  const int row = session.app().subsystem<FirmwareUpdaterSession>().dumpLayout().rowOf(0x2011);
  FirmwareDumpModel* model = window->dumpModel();
  EXPECT_EQ(model->data(model->index(row, 0), Qt::DisplayRole).toString().left(9),
            QStringLiteral("00002010:"));
  EXPECT_EQ(model->colour(row, 1), QColor(255, 0, 0));
  EXPECT_EQ(model->colour(row, 0), QColor(0, 255, 0));
  EXPECT_EQ(model->colour(row, -1), QColor(255, 0, 0)) << "the address takes the row's worst";
  EXPECT_EQ(model->colour(row + 1, -1), QColor(0, 255, 0));
  EXPECT_TRUE(testing::ShowOnDisplay(window, QStringLiteral("updater_verify_errors")));

  // Closing the window stops the protocol: nothing more goes on the bus.
  window->close();
  EXPECT_FALSE(session.app().subsystem<FirmwareSubsystem>().updaterOpen());
  deviceTimer.stop();
  clock.setAutoAdvance(0);
}

// With the CANopen protocol the Devices page lists what the search found, and a double click on a
// row of the image's article number forces its update.
TEST(FirmwareUpdaterWindow, CanopenSearchFillsTheDevicesGrid) {
  TempDir config, locks, files;
  std::ofstream(config.file("NVK_Busprobe.ini")) << "[SdoSettings]\nClientNodeID=32\nServerNodeID=4\n";
  const std::string hex = files.file("unit.hex");
  std::ofstream(hex) << WriteIntelHexText(test::CanopenTestImage(0x4000, 0x400), 0x4000, 0x43FF);
  auto bus = VirtualBus::create();
  ToolWindowRows rows;
  AddFirmwareUpdaterWindow(rows);
  GuiSession session(config.path(), locks.path(), bus, rows);
  CanopenBootSimSetup setup;
  setup.units.resize(2);
  setup.units[1].name = "815,Other unit p=64,Jan 01 2020";
  auto port = bus->join();
  CanopenBootSimDevice device(setup, session.clock(), [&port](CanFrame& f) { return port->send(f); });
  QTimer deviceTimer;
  QObject::connect(&deviceTimer, &QTimer::timeout, [&] {
    CanFrame f;
    while (port->receive(f)) device.receive(f);
  });
  deviceTimer.start(0);
  session.clock().setAutoAdvance(0.01);
  MainWindow& main = session.window();
  session.ticks(20);

  session.app().subsystem<FirmwareSubsystem>().openFile(hex);
  session.ticks(1);
  auto* window = main.tools().find<FirmwareUpdaterWindow>();
  ASSERT_NE(window, nullptr);
  window->findChild<QAction*>(QStringLiteral("MI_Prot_NVK_CANopen"))->trigger();
  window->findChild<QAction*>(QStringLiteral("MI_SearchDevices"))->trigger();
  QTableWidget* grid = window->devicesGrid();
  ASSERT_EQ(grid->rowCount(), 2) << window->statusLabel()->text().toStdString();
  EXPECT_EQ(window->pages()->currentWidget(), grid);
  EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("SW art.-nr"));
  EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("Coupler"));
  EXPECT_EQ(grid->item(0, 4)->text(), QStringLiteral("outdated"));
  EXPECT_EQ(grid->item(1, 0)->text(), QStringLiteral("Slave 1"));
  EXPECT_EQ(grid->item(1, 1)->text(), QStringLiteral("815"));
  emit grid->cellDoubleClicked(0, 2);
  emit grid->cellDoubleClicked(1, 2);
  EXPECT_EQ(grid->item(0, 4)->text(), QStringLiteral("force update"));
  EXPECT_EQ(grid->item(1, 4)->text(), QString());
  EXPECT_TRUE(testing::ShowOnDisplay(window, QStringLiteral("updater_devices")));
  window->close();
  deviceTimer.stop();
  session.clock().setAutoAdvance(0);
}

}  // namespace
}  // namespace busprobe
