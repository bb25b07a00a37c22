// The firmware updater window: the image as a hex dump (only the rows in sight are formatted, so a
// 4 MiB image scrolls as freely as a small one), the firmware info page, the flash sector grid,
// the status line in its colour, the state line and a progress bar. Its menus call
// FirmwareUpdaterSession; the window reads what it shows back from the session when told
// (UiTopic::kFirmware, and the tick's phase while it is open). ESC stops a transfer.
#pragma once

#include <QAbstractTableModel>
#include <QAction>
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QWidget>

#include "app/application.h"
#include "gui/captions.h"
#include "gui/tool_windows.h"
#include "gui/window_places.h"

namespace busprobe {

class FirmwareUpdaterSession;

// The dump's rows as a one-column table; the window's delegate paints each byte in its colour.
class FirmwareDumpModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit FirmwareDumpModel(const FirmwareUpdaterSession& session, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Takes a changed image: new rows, or the rows in sight painted again.
  void imageChanged();
  // The colour of the row's address (byte -1) or of one of its 16 bytes.
  QColor colour(int row, int byte) const;
  static QColor colourOf(int dumpColour);

 private:
  const FirmwareUpdaterSession& session_;
  int rows_ = 0;
};

class FirmwareUpdaterWindow : public QWidget, public ToolWindow {
  Q_OBJECT

 public:
  FirmwareUpdaterWindow(Application& app, Captions& captions, WindowPlace& place, QWidget* parent = nullptr);

  void refresh(UiTopic topic) override;
  // Reads every part again from the session.
  void refreshAll();

  FirmwareDumpModel* dumpModel() const { return dumpModel_; }
  QTableView* dumpView() const { return dump_; }
  QLabel* statusLabel() const { return status_; }
  QProgressBar* progressBar() const { return progress_; }
  QTabWidget* pages() const { return pages_; }
  QTableWidget* devicesGrid() const { return devices_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void refreshLabels();
  void refreshSectors();
  void refreshDevices();
  void scrollDump();
  void sendOrStop();

  Application& app_;
  FirmwareUpdaterSession& session_;
  Captions& captions_;
  WindowPlace& place_;
  bool placed_ = false;
  FirmwareDumpModel* dumpModel_;
  QTableView* dump_;
  QPlainTextEdit* report_;
  QTableWidget* sectors_;
  QTableWidget* devices_;
  QTabWidget* pages_;
  QLabel* state_;
  QLabel* status_;
  QLineEdit* deviceInfo_;
  QProgressBar* progress_;
  QPushButton* send_;
  QAction* protocolRaw_;
  QAction* protocolCanopen_;
  std::vector<QAction*> commands_;
  uint64_t shownImage_ = ~uint64_t{0};
  uint64_t shownLoads_ = 0;
  uint32_t shownDumpStart_ = 0;
  int shownStatusColour_ = -1;
  bool shownBusy_ = false;
  std::vector<std::array<std::string, 6>> shownSectors_;
  std::vector<std::array<std::string, 5>> shownDevices_;
};

// The window's row of the tool-window registry, with its item in the Tools menu.
void AddFirmwareUpdaterWindow(ToolWindowRows& rows);

}  // namespace busprobe
