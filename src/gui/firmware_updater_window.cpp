/*
 * Shows the firmware updater session in one window: a memory dump drawn from the session's image
 * and dump layout, a firmware report, the flash sector and device grids, and the state, progress
 * and status lines. Menu commands, the Send/Stop button, Escape and device double-clicks call the
 * session directly. refresh() polls the session on tick phases while the window is visible, and
 * refreshAll() then copies its state. Each part is redrawn only when a version counter, a row list
 * or a colour differs from what the window last showed. Showing the window opens the session; a
 * hide that is not spontaneous, such as closing, stores the window's place and closes the session.
 */
#include "gui/firmware_updater_window.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QMenuBar>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "app/firmware_updater_session.h"
#include "firmware/canopen_boot_devices.h"
#include "gui/gui_user_interface.h"

namespace busprobe {

namespace {

// Names both the tool row and the window's record in the place store.
constexpr char kPlaceSection[] = "FirmwareUpdaterWindow";
// The dump's ground: the loaded green of the bytes needs a dark one to be read.
const QColor kDumpGround(0, 0, 0);

QString ToQt(const std::string& text) {
  return CoreTextToQt(text);
}

QFont FixedFont() {
  return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

// Paints a dump row: address and every byte (its hex digits and its character) in its colour.
class DumpDelegate : public QStyledItemDelegate {
 public:
  // The model is not owned; the delegate is parented to the dump view.
  explicit DumpDelegate(FirmwareDumpModel* model, QObject* parent)
      : QStyledItemDelegate(parent), model_(model) {}

  // Fills the cell with the ground, or dark blue when selected, then draws the row text in pieces,
  // each in its own colour. Every piece is placed at its character column times the advance of
  // '0', so the layout only lines up in the fixed font the view is given.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    painter->fillRect(option.rect,
                      (option.state & QStyle::State_Selected) ? QColor(40, 40, 90) : kDumpGround);
    painter->setFont(option.font);
    const QString text = index.data(Qt::DisplayRole).toString();
    const QFontMetrics metrics(option.font);
    const int width = metrics.horizontalAdvance(QLatin1Char('0'));
    // Centres the baseline: for a 16-pixel row with ascent 12 and descent 3, (16 + 12 - 3) / 2 =
    // 12 pixels below the top.
    const int y = option.rect.y() + (option.rect.height() + metrics.ascent() - metrics.descent()) / 2;
    const int x0 = option.rect.x() + 4;
    const auto draw = [&](int from, int count, const QColor& colour) {
      painter->setPen(colour);
      painter->drawText(x0 + from * width, y, text.mid(from, count));
    };
    const int row = index.row();
    // The first nine characters, the address, take the row colour (byte -1).
    draw(0, 9, model_->colour(row, -1));
    for (int i = 0; i < static_cast<int>(kDumpBytesPerRow); ++i) {
      const QColor colour = model_->colour(row, i);
      // Byte i has its two hex digits at kDumpHexColumn + 3 * i (two digits and a gap) and its
      // character at kDumpCharColumn + i, both in that byte's colour. For i = 2 the digits start
      // six columns after kDumpHexColumn.
      draw(kDumpHexColumn + 3 * i, 2, colour);
      draw(kDumpCharColumn + i, 1, colour);
    }
    painter->restore();
  }

 private:
  FirmwareDumpModel* model_;
};

}  // namespace

// The row count is cached and changes only through imageChanged(). The session is held by
// reference and must outlive the model.
FirmwareDumpModel::FirmwareDumpModel(const FirmwareUpdaterSession& session, QObject* parent)
    : QAbstractTableModel(parent), session_(session), rows_(session.dumpLayout().rowCount()) {}

int FirmwareDumpModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invisible root has rows.
  return parent.isValid() ? 0 : rows_;
}

int FirmwareDumpModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 1;
}

QVariant FirmwareDumpModel::data(const QModelIndex& index, int role) const {
  // Rows past the cached count give no data, even if the layout has grown since.
  if (!index.isValid() || index.row() >= rows_) return {};
  const uint32_t address = session_.dumpLayout().rowAddress(index.row());
  if (role == Qt::DisplayRole)
    return QString::fromLatin1(FormatDumpRow(session_.image(), address).text.c_str());
  if (role == Qt::ForegroundRole) return colour(index.row(), -1);
  return {};
}

// Red and green map to full colours. Grey, and any value outside the enum, fall through to mid
// grey.
QColor FirmwareDumpModel::colourOf(int dumpColour) {
  switch (static_cast<DumpColour>(dumpColour)) {
    case DumpColour::kRed:
      return QColor(255, 0, 0);
    case DumpColour::kGreen:
      return QColor(0, 255, 0);
    case DumpColour::kGrey:
      break;
  }
  return QColor(128, 128, 128);
}

// A byte of 0 or more gets the colour of that byte's flags. A negative byte ORs the flags of every
// byte in the row, so the address takes the colour of the combined flags. Rows outside the model
// are grey.
QColor FirmwareDumpModel::colour(int row, int byte) const {
  if (row < 0 || row >= rows_) return colourOf(static_cast<int>(DumpColour::kGrey));
  const uint32_t address = session_.dumpLayout().rowAddress(row);
  if (byte >= 0)
    return colourOf(
        static_cast<int>(DumpColourOf(session_.image().readFlags(address + static_cast<uint32_t>(byte)))));
  uint8_t flags = 0;
  for (uint32_t i = 0; i < kDumpBytesPerRow; ++i) flags |= session_.image().readFlags(address + i);
  return colourOf(static_cast<int>(DumpColourOf(flags)));
}

// A changed row count resets the model so the view asks for everything again. An unchanged count
// only marks all rows as changed, which keeps the selection and scroll position. With zero rows
// there is nothing to mark.
void FirmwareDumpModel::imageChanged() {
  const int rows = session_.dumpLayout().rowCount();
  if (rows != rows_) {
    beginResetModel();
    rows_ = rows;
    endResetModel();
  } else if (rows_ > 0) {
    // Only the rows in sight are painted again.
    emit dataChanged(index(0, 0), index(rows_ - 1, 0));
  }
}

FirmwareUpdaterWindow::FirmwareUpdaterWindow(Application& app, Captions& captions, WindowPlace& place,
                                             QWidget* parent)
    : QWidget(parent, Qt::Window),
      app_(app),
      session_(app.subsystem<FirmwareUpdaterSession>()),
      captions_(captions),
      place_(place) {
  captions_.title(this, "Firmware Update via CAN");
  resize(860, 620);
  auto* layout = new QVBoxLayout(this);

  auto* bar = new QMenuBar(this);
  layout->setMenuBar(bar);
  QMenu* file = bar->addMenu(QString());
  captions_.property(file, "title", "&File");
  // Creates a captioned, named menu action that runs the given command. Actions not marked
  // whileBusy go into commands_, which refreshLabels disables while the session is busy; Close and
  // Stop stay usable.
  auto addRun = [this](QMenu* menu, const char* caption, const char* name, std::function<void()> run,
                       bool whileBusy) {
    QAction* action = captions_.text(menu->addAction(QString()), caption);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    if (!whileBusy) commands_.push_back(action);
    return action;
  };
  // The lambdas capture this session reference, not the window.
  FirmwareUpdaterSession& s = session_;
  addRun(
      file, "&Load image file...", "MI_LoadFile", [&s] { s.loadFile(); }, false);
  addRun(
      file, "&Save image as...", "MI_SaveFile", [&s] { s.saveFile(); }, false);
  addRun(
      file, "Export as \"&C\" source...", "MI_ExportC", [&s] { s.exportCSource(); }, false);
  addRun(
      file, "&Prepare / patch image", "MI_Prepare", [&s] { s.prepareImage(); }, false);
  file->addSeparator();
  addRun(
      file, "&Close", "MI_Close", [this] { close(); }, true);

  QMenu* target = bar->addMenu(QString());
  captions_.property(target, "title", "&Target");
  addRun(
      target, "&Send image", "MI_Send", [&s] { s.send(); }, false);
  addRun(
      target, "Send from sector, &shifted...", "MI_SendSectorShifted", [&s] { s.sendShifted(); }, false);
  addRun(
      target, "Si&mulated send", "MI_SimulatedSend", [&s] { s.simulatedSend(); }, false);
  addRun(
      target, "&Read flash...", "MI_Read", [&s] { s.read(); }, false);
  addRun(
      target, "&Verify flash...", "MI_Verify", [&s] { s.verify(); }, false);
  addRun(
      target, "&Erase sectors...", "MI_EraseSectors", [&s] { s.eraseSectors(); }, false);
  addRun(
      target, "Start user program (&GO)", "MI_StartUserProgram", [&s] { s.startUserProgram(); }, false);
  addRun(
      target, "Enter &access code...", "MI_EnterMagicNumber", [&s] { s.enterAccessCode(); }, false);
  addRun(
      target, "Re&connect", "MI_Reconnect", [&s] { s.reconnect(); }, false);
  addRun(
      target, "Search CANopen &devices", "MI_SearchDevices", [&s] { s.searchDevices(); }, false);
  target->addSeparator();
  addRun(
      target, "S&top (ESC)", "MI_Stop", [&s] { s.stop(); }, true);

  QMenu* protocol = bar->addMenu(QString());
  captions_.property(protocol, "title", "&Protocol");
  // Action order matches the protocol numbers: raw CAN is 0 here and CANopen is 1 below, as
  // setProtocol and refreshLabels use them.
  protocolRaw_ = addRun(
      protocol, kRawCanProtocolCaption, "MI_Prot_NVK_Old", [&s] { s.setProtocol(0); }, false);
  // Made outside addRun because its caption has a custom setter that appends the SDO client's node
  // ID. It is still added to commands_ by hand so it is disabled while busy.
  protocolCanopen_ = protocol->addAction(QString());
  protocolCanopen_->setObjectName(QStringLiteral("MI_Prot_NVK_CANopen"));
  commands_.push_back(protocolCanopen_);
  connect(protocolCanopen_, &QAction::triggered, this, [&s] { s.setProtocol(1); });
  // Both are checkable but form no exclusive group; refreshLabels sets each check mark from the
  // session's protocol.
  for (QAction* a : {protocolRaw_, protocolCanopen_}) a->setCheckable(true);
  // The node number follows the SDO client's settings: the caption is made again as the menu opens.
  const auto canopenCaption = [this] {
    captions_.set(protocolCanopen_, "text", kCanopenProtocolCaption, [this](const QString& t) {
      protocolCanopen_->setText(t + QString::number(app_.settings().sdo.clientNodeId));
    });
  };
  canopenCaption();
  // Opening the menu also refreshes the labels, so the check marks and enabled states are current
  // when it shows.
  connect(protocol, &QMenu::aboutToShow, this, [this, canopenCaption] {
    canopenCaption();
    refreshLabels();
  });

  auto* top = new QHBoxLayout;
  state_ = new QLabel(this);
  state_->setObjectName(QStringLiteral("Lab_State"));
  Captions::markData(state_);
  send_ = new QPushButton(this);
  send_->setObjectName(QStringLiteral("Btn_Send"));
  // One button serves both ways; refreshLabels swaps its caption between Send and Stop.
  connect(send_, &QPushButton::clicked, this, &FirmwareUpdaterWindow::sendOrStop);
  top->addWidget(state_, 1);
  top->addWidget(send_);
  layout->addLayout(top);

  pages_ = new QTabWidget(this);
  dumpModel_ = new FirmwareDumpModel(session_, this);
  dump_ = new QTableView(this);
  dump_->setObjectName(QStringLiteral("REd_MemDump"));
  dump_->setModel(dumpModel_);
  // The delegate paints every cell. The Base palette below gives the area beyond the last row the
  // same dark ground.
  dump_->setItemDelegate(new DumpDelegate(dumpModel_, dump_));
  dump_->setFont(FixedFont());
  dump_->horizontalHeader()->hide();
  dump_->verticalHeader()->hide();
  dump_->horizontalHeader()->setStretchLastSection(true);
  // A fixed row height of the font height plus two keeps every row uniform, which the delegate's
  // baseline centring assumes.
  dump_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  dump_->verticalHeader()->setDefaultSectionSize(QFontMetrics(dump_->font()).height() + 2);
  dump_->setShowGrid(false);
  dump_->setSelectionBehavior(QAbstractItemView::SelectRows);
  dump_->setSelectionMode(QAbstractItemView::SingleSelection);
  QPalette ground = dump_->palette();
  ground.setColor(QPalette::Base, kDumpGround);
  dump_->setPalette(ground);
  pages_->addTab(dump_, QString());
  captions_.tab(pages_, 0, "Memory dump");

  report_ = new QPlainTextEdit(this);
  report_->setObjectName(QStringLiteral("Mem_FirmwareInfo"));
  report_->setReadOnly(true);
  report_->setFont(FixedFont());
  report_->setLineWrapMode(QPlainTextEdit::NoWrap);
  pages_->addTab(report_, QString());
  captions_.tab(pages_, 1, "Firmware info");

  // Read-only, with the status in column 4, which refreshSectors colours.
  sectors_ = new QTableWidget(0, kSectorGridColumns, this);
  sectors_->setObjectName(QStringLiteral("SG_Sectors"));
  sectors_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sectors_->verticalHeader()->hide();
  sectors_->horizontalHeader()->setStretchLastSection(true);
  captions_.headers(sectors_, {"Chip", "Sector", "Address", "Size", "Status", "Info"});
  pages_->addTab(sectors_, QString());
  captions_.tab(pages_, 2, "Flash sectors");

  devices_ = new QTableWidget(0, 5, this);
  devices_->setObjectName(QStringLiteral("SG_DetectedDevices"));
  devices_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  devices_->setSelectionBehavior(QAbstractItemView::SelectRows);
  devices_->verticalHeader()->hide();
  devices_->horizontalHeader()->setStretchLastSection(true);
  {
    // Header captions are the first five entries of the CANopen boot device columns, matching the
    // grid's five columns.
    const auto& columns = CanopenBootGridColumns();
    captions_.headers(devices_, {columns[0], columns[1], columns[2], columns[3], columns[4]});
  }
  // A double-click only tells the session; the grid shows the new mark after the next refresh
  // finds the changed rows.
  connect(devices_, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int) { session_.cycleDeviceMark(row); });
  pages_->addTab(devices_, QString());
  captions_.tab(pages_, 3, "Devices");
  layout->addWidget(pages_, 1);

  deviceInfo_ = new QLineEdit(this);
  deviceInfo_->setObjectName(QStringLiteral("Ed_DetectedDeviceInfo"));
  deviceInfo_->setReadOnly(true);
  Captions::markData(deviceInfo_);
  layout->addWidget(deviceInfo_);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("PB_Progress"));
  progress_->setRange(0, 100);
  progress_->setFormat(QString());
  layout->addWidget(progress_);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("Lab_StatusText"));
  status_->setAutoFillBackground(true);
  status_->setMargin(3);
  Captions::markData(status_);
  layout->addWidget(status_);

  // Escape anywhere in the window stops the session, like the Stop menu item.
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  esc->setContext(Qt::WindowShortcut);
  connect(esc, &QShortcut::activated, this, [this] { session_.stop(); });
  refreshAll();
}

void FirmwareUpdaterWindow::sendOrStop() {
  if (session_.busy())
    session_.stop();
  else
    session_.send();
}

// The stored place is applied on the first show only: size when both sides are positive, position
// when both coordinates are non-negative. Every show opens the session and refreshes.
void FirmwareUpdaterWindow::showEvent(QShowEvent* event) {
  if (!placed_) {
    placed_ = true;
    if (place_.width > 0 && place_.height > 0) resize(place_.width, place_.height);
    if (place_.left >= 0 && place_.top >= 0) move(place_.left, place_.top);
  }
  session_.open();
  refreshAll();
  QWidget::showEvent(event);
}

void FirmwareUpdaterWindow::hideEvent(QHideEvent* event) {
  // A minimised window keeps its connection; a closed one stops the transfer and the protocol.
  if (!event->spontaneous()) {
    KeepWindowPlace(*this, place_, true);
    session_.close();
  }
  QWidget::hideEvent(event);
}

// On tick phases nothing is drawn while the window is hidden or while poll() returns false. Any
// other topic refreshes at once.
void FirmwareUpdaterWindow::refresh(UiTopic topic) {
  if (topic == UiTopic::kTickPhase) {
    if (!isVisible() || !session_.poll()) return;
  }
  refreshAll();
}

void FirmwareUpdaterWindow::refreshAll() {
  // The dump is reset or repainted only when the image version moves, and the scroll is rechecked
  // only then.
  if (session_.imageVersion() != shownImage_) {
    shownImage_ = session_.imageVersion();
    dumpModel_->imageChanged();
    scrollDump();
  }
  const QString report = ToQt(session_.report());
  // setPlainText resets the scroll and cursor, so it is called only when the report text actually
  // differs.
  if (report_->toPlainText() != report) report_->setPlainText(report);
  // Each new load, counted by the session, brings the report page to the front.
  if (session_.loads() != shownLoads_) {
    shownLoads_ = session_.loads();
    pages_->setCurrentWidget(report_);
  }
  refreshSectors();
  refreshDevices();
  refreshLabels();
}

void FirmwareUpdaterWindow::scrollDump() {
  // With the same dump start the view is left alone unless it sits at the top. A new start, or a
  // view at the top, scrolls to the start's row. A row of -1 is not scrolled to.
  if (session_.dumpStart() == shownDumpStart_ && dump_->verticalScrollBar()->value() != 0) return;
  shownDumpStart_ = session_.dumpStart();
  const int row = session_.dumpLayout().rowOf(shownDumpStart_);
  if (row >= 0) dump_->scrollTo(dumpModel_->index(row, 0), QAbstractItemView::PositionAtTop);
}

void FirmwareUpdaterWindow::refreshSectors() {
  // The whole row list is compared with the one last shown; unchanged rows touch nothing. Cells
  // are created once and reused after that.
  const auto rows = session_.sectorRows();
  if (rows == shownSectors_) return;
  shownSectors_ = rows;
  sectors_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    for (int c = 0; c < kSectorGridColumns; ++c) {
      QTableWidgetItem* item = sectors_->item(r, c);
      if (!item) {
        item = new QTableWidgetItem;
        sectors_->setItem(r, c, item);
      }
      item->setText(ToQt(rows[static_cast<size_t>(r)][static_cast<size_t>(c)]));
    }
    // The status cell arrives in the current language: it is compared with the same texts.
    const QString status = ToQt(rows[static_cast<size_t>(r)][4]);
    const auto is = [&](const char* english) { return status == captions_.text(english); };
    // ERROR is red, programmed or verified green, and PROTECTED yellow. Any other status gives an
    // invalid colour, whose empty brush clears a colour left from before.
    const QColor colour = is("ERROR")                          ? QColor(255, 150, 150)
                          : is("programmed") || is("verified") ? QColor(170, 255, 170)
                          : is("PROTECTED")                    ? QColor(255, 255, 150)
                                                               : QColor();
    sectors_->item(r, 4)->setBackground(colour.isValid() ? QBrush(colour) : QBrush());
  }
}

void FirmwareUpdaterWindow::refreshDevices() {
  const auto rows = session_.deviceRows();
  if (rows == shownDevices_) return;
  // Devices found where there were none (or others): the grid comes to the front with them.
  const bool found = !rows.empty() && rows.size() != shownDevices_.size();
  shownDevices_ = rows;
  devices_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    for (int c = 0; c < 5; ++c) {
      QTableWidgetItem* item = devices_->item(r, c);
      if (!item) {
        item = new QTableWidgetItem;
        devices_->setItem(r, c, item);
      }
      item->setText(ToQt(rows[static_cast<size_t>(r)][static_cast<size_t>(c)]));
    }
    // The status cell arrives in the current language: it is compared with the same texts.
    const QString status = ToQt(rows[static_cast<size_t>(r)][4]);
    const auto is = [&](const char* english) { return status == captions_.text(english); };
    const QColor colour = is("ERROR")                            ? QColor(255, 150, 150)
                          : is("flashed") || is("up to date")    ? QColor(170, 255, 170)
                          : is("outdated") || is("force update") ? QColor(255, 255, 150)
                                                                 : QColor();
    devices_->item(r, 4)->setBackground(colour.isValid() ? QBrush(colour) : QBrush());
  }
  if (found) {
    devices_->resizeColumnsToContents();
    pages_->setCurrentWidget(devices_);
  }
}

// The status palette is rebuilt only when the colour changes. Red gets white text; yellow and
// every other value, shown green, get black text.
void FirmwareUpdaterWindow::refreshLabels() {
  state_->setText(ToQt(session_.stateLine()));
  status_->setText(ToQt(session_.statusText()));
  deviceInfo_->setText(ToQt(session_.deviceInfo()));
  const int colour = static_cast<int>(session_.statusColour());
  if (colour != shownStatusColour_) {
    shownStatusColour_ = colour;
    QPalette palette = status_->palette();
    const QColor ground = session_.statusColour() == StatusColour::kRed      ? QColor(255, 0, 0)
                          : session_.statusColour() == StatusColour::kYellow ? QColor(255, 255, 0)
                                                                             : QColor(0, 255, 0);
    palette.setColor(QPalette::Window, ground);
    palette.setColor(QPalette::WindowText,
                     session_.statusColour() == StatusColour::kRed ? Qt::white : Qt::black);
    status_->setPalette(palette);
  }
  const TransferProgress p = session_.progress();
  progress_->setValue(p.percent);
  // A transfer with total 0 shows no text on the bar.
  progress_->setFormat(p.total == 0 ? QString() : ToQt(TransferProgressText(p, &app_.translator())));
  const bool busy = session_.busy();
  captions_.text(send_, busy ? "&Stop" : "&Send");
  // While busy the button is Stop and always enabled; otherwise Send is enabled only when the
  // session can send.
  send_->setEnabled(busy || session_.canSend());
  // Every command not marked whileBusy is disabled for the length of a transfer.
  for (QAction* a : commands_) a->setEnabled(!busy);
  protocolRaw_->setChecked(session_.protocol() == 0);
  protocolCanopen_->setChecked(session_.protocol() == 1);
  shownBusy_ = busy;
}

// Registers the window with the tool rows. Its create function builds the window over the place
// record of kPlaceSection, its show function shows, raises and activates it, and the session's
// windowWanted is passed as a predicate. One menu item is added at the bottom of the Tools menu.
void AddFirmwareUpdaterWindow(ToolWindowRows& rows) {
  WindowPlaceKeys keys;
  rows.add({ToolId{},
            "MemoryDump",
            kPlaceSection,
            5,
            {UiTopic::kFirmware, UiTopic::kTickPhase},
            false,
            [](ToolWindows& tools) -> QWidget* {
              return new FirmwareUpdaterWindow(tools.app(), tools.captions(),
                                               tools.places().place(kPlaceSection), tools.host().parent);
            },
            [](ToolWindows&, QWidget* window, const QString&) {
              window->show();
              window->raise();
              window->activateWindow();
            },
            [](Application& app) { return app.subsystem<FirmwareUpdaterSession>().windowWanted(); },
            keys},
           {{ToolMenu::kToolsBottom, "Firmware &Update via CAN", "MI_FirmwareUpdate", ToolId{}, nullptr}});
}

}  // namespace busprobe
