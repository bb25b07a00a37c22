/*
 * Builds the LSS master window, copies its options into the application's LssSettings when START
 * is pressed, and mirrors the LssSession master on every refresh. showEvent resets the options
 * each time the window appears. refresh rebuilds the result list only when the master's change
 * count differs from shownChanges_; showEvent and start set that field to all ones to force a
 * rebuild. Closing always stops the session. If the selected row maps to a slave whose node ID
 * lies in 1..127, closing also emits nodeIdOffered.
 */
#include "gui/lss_master_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>
#include <iterator>
#include <string>

#include "gui/gui_user_interface.h"
#include "app/lss_session.h"

namespace busprobe {
namespace {

// Bit rates in kBit/s. Combo item i shows kRates[i], and showEvent and start convert between rate
// and item purely by index, so this order is the combo's order.
constexpr int kRates[] = {50, 100, 125, 250, 500, 800, 1000};

}  // namespace

LssMasterWindow::LssMasterWindow(Application& app, Captions& captions, QWidget* parent)
    : QWidget(parent, Qt::Window), app_(app), captions_(captions) {
  captions_.title(this, "LSS Master");
  auto* layout = new QVBoxLayout(this);
  auto* heading = captions_.text(new QLabel(this), "Node Vendor ProdCode Revision SerialNr");
  layout->addWidget(heading);
  results_ = new QListWidget(this);
  results_->setObjectName(QStringLiteral("LB_ScanResults"));
  layout->addWidget(results_);
  info_ = new QLabel(this);
  info_->setObjectName(QStringLiteral("Lab_Info"));
  layout->addWidget(info_);

  auto* options = new QGridLayout;
  switchBaudrate_ = captions_.text(new QCheckBox(this), "switch CAN baudrate to ,,,");
  switchBaudrate_->setObjectName(QStringLiteral("Chk_SwitchBaudrate"));
  baudrates_ = new QComboBox(this);
  baudrates_->setObjectName(QStringLiteral("CB_NewBaudrate"));
  // An empty item is added first so that the caption callback has an index to write into. The rate
  // is substituted for %1 in the translated text, so item 3 reads "250 kBit/s" in English.
  for (size_t i = 0; i < std::size(kRates); ++i) {
    baudrates_->addItem(QString());
    const int index = static_cast<int>(i), rate = kRates[i];
    captions_.set(baudrates_, "item" + std::to_string(i), "%1 kBit/s",
                  [this, index, rate](const QString& t) { baudrates_->setItemText(index, t.arg(rate)); });
  }
  assignNodeIds_ = captions_.text(new QCheckBox(this), "assign Node-IDs beginning at ...");
  assignNodeIds_->setObjectName(QStringLiteral("Chk_AssignNodeIDs"));
  firstNodeId_ = new QLineEdit(this);
  firstNodeId_->setObjectName(QStringLiteral("Ed_NewFirstNodeID"));
  alsoFindConfigured_ = captions_.text(new QCheckBox(this), "also find ALREADY CONFIGURED slaves (via NMT)");
  alsoFindConfigured_->setObjectName(QStringLiteral("Chk_AlsoFindConfiguredSlaves"));
  fastScan_ = captions_.text(new QRadioButton(this), "use 'LSS Fast Scan'; preferred method !");
  fastScan_->setObjectName(QStringLiteral("RBtn_FastScan"));
  classicScan_ = captions_.text(new QRadioButton(this), "use 'classic scan' (incredibly slow)");
  classicScan_->setObjectName(QStringLiteral("RBtn_ClassicScan"));
  options->addWidget(switchBaudrate_, 0, 0);
  options->addWidget(baudrates_, 0, 1);
  options->addWidget(assignNodeIds_, 1, 0);
  options->addWidget(firstNodeId_, 1, 1);
  options->addWidget(alsoFindConfigured_, 2, 0, 1, 2);
  options->addWidget(fastScan_, 3, 0, 1, 2);
  options->addWidget(classicScan_, 4, 0, 1, 2);
  layout->addLayout(options);

  auto* buttons = new QHBoxLayout;
  start_ = captions_.text(new QPushButton(this), "START");
  start_->setObjectName(QStringLiteral("Btn_Start"));
  stop_ = captions_.text(new QPushButton(this), "STOP");
  stop_->setObjectName(QStringLiteral("Btn_Stop"));
  more_ = captions_.text(new QPushButton(this), "More..");
  more_->setObjectName(QStringLiteral("Btn_More"));
  close_ = captions_.text(new QPushButton(this), "Close");
  close_->setObjectName(QStringLiteral("Btn_Close"));
  for (QPushButton* b : {start_, stop_, more_, close_}) buttons->addWidget(b);
  layout->addLayout(buttons);

  moreMenu_ = new QMenu(this);
  enableSlave_ = captions_.text(moreMenu_->addAction(QString()), "Enable built-in LSS SLAVE");
  enableSlave_->setCheckable(true);
  includeSlave_ = captions_.text(moreMenu_->addAction(QString()), "Include built-in LSS SLAVE in the master's scan");
  includeSlave_->setCheckable(true);
  scanDelay_ = captions_.text(moreMenu_->addAction(QString()), "Scan delay");
  QAction* about = captions_.text(moreMenu_->addAction(QString()), "About CANopen LSS ...");
  // The triggered handlers below flip bits in the settings rather than relying on the actions' own
  // check state. For that reason the checks and the scan-delay caption are read back from the
  // settings each time the menu opens.
  connect(moreMenu_, &QMenu::aboutToShow, this, [this] {
    const LssSettings& s = app_.settings().lss;
    enableSlave_->setChecked(s.slaveEnabled());
    includeSlave_->setChecked((s.masterOptions & kLssIncludeBuiltInSlave) != 0);
    // The delay is stored in microseconds and shown in milliseconds, rounded up: 1500 µs shows as
    // 2 ms, and 0 µs as 0 ms.
    const int ms = static_cast<int>(std::ceil(s.scanDelayUs / 1000.0));
    captions_.set(scanDelay_, "text", "Scan &Delay (time between two requests): %1 ms",
                  [this, ms](const QString& t) { scanDelay_->setText(t.arg(ms)); });
  });
  // The XOR toggles the bit, so each trigger flips the state; the check mark follows at the next
  // aboutToShow.
  connect(enableSlave_, &QAction::triggered, this,
          [this] { app_.settings().lss.slaveOptions ^= LssSettings::kSlaveDisabled; });
  connect(includeSlave_, &QAction::triggered, this,
          [this] { app_.settings().lss.masterOptions ^= kLssIncludeBuiltInSlave; });
  connect(scanDelay_, &QAction::triggered, this, &LssMasterWindow::editScanDelay);
  connect(about, &QAction::triggered, this, [this] {
    app_.ui().showMessageBox("About CANopen LSS",
                             "Layer setting services find CANopen devices without a node ID by their identity "
                             "(vendor, product code, revision, serial number) and give them a node ID and a bit "
                             "rate. The built-in LSS slave answers with the identity of the local dictionary.");
  });
  // The menu pops up just below the button's lower-left corner.
  connect(more_, &QPushButton::clicked, this, [this] { moreMenu_->popup(more_->mapToGlobal(QPoint(0, more_->height()))); });
  connect(start_, &QPushButton::clicked, this, &LssMasterWindow::start);
  connect(stop_, &QPushButton::clicked, this, [this] {
    app_.subsystem<LssSession>().stop();
    refresh();
  });
  connect(close_, &QPushButton::clicked, this, &QWidget::close);
  Captions::markData(info_);
}

// Each time the window appears, the combo selects the rate equal to bus 0's baud rate. If no rate
// matches, the previous selection stays.
void LssMasterWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  const int busKbit = app_.settings().bus[0].baudrate;
  for (int i = 0; i < 7; ++i)
    if (kRates[i] == busKbit) baudrates_->setCurrentIndex(i);
  switchBaudrate_->setChecked(false);
  assignNodeIds_->setChecked(true);
  alsoFindConfigured_->setChecked((app_.settings().lss.masterOptions & kLssFindConfigured) != 0);
  fastScan_->setChecked(true);
  // The first node ID is filled only when the field is empty, so a value typed earlier survives
  // hiding and showing. A stored value below 1 is shown as 1.
  if (firstNodeId_->text().isEmpty()) {
    const int first = app_.settings().lss.wantedFirstNodeId;
    firstNodeId_->setText(QString::number(first >= 1 ? first : 1));
  }
  // This forces refresh to rebuild the list even when the master's change count has not moved
  // since the window was last open.
  shownChanges_ = ~uint64_t{0};
  refresh();
}

// masterOptions is rebuilt from scratch: only the include-built-in-slave bit carries over from the
// old value, and exactly one of the classic-scan or fast-scan bits is set.
void LssMasterWindow::start() {
  LssSettings& s = app_.settings().lss;
  int bits = s.masterOptions & kLssIncludeBuiltInSlave;
  if (assignNodeIds_->isChecked()) bits |= kLssAssignNodeIds;
  // The switch-bit-rate bit is set only when a combo item is actually selected.
  if (switchBaudrate_->isChecked() && baudrates_->currentIndex() >= 0) bits |= kLssSwitchBitRate;
  if (alsoFindConfigured_->isChecked()) bits |= kLssFindConfigured;
  bits |= classicScan_->isChecked() ? kLssClassicScan : kLssFastScan;
  s.masterOptions = bits;
  bool ok = false;
  const int first = firstNodeId_->text().trimmed().toInt(&ok);
  // Unparsable text falls back to 1, so "abc" becomes 1 and " 5 " becomes 5 after trimming. Any
  // integer that does parse is stored as it is.
  s.wantedFirstNodeId = ok ? first : 1;
  if (baudrates_->currentIndex() >= 0) s.wantedCanBaudrate = kRates[baudrates_->currentIndex()];
  results_->clear();
  shownChanges_ = ~uint64_t{0};
  // optionsFromSettings reads the settings written just above, so these writes must come before
  // the session starts.
  app_.subsystem<LssSession>().start(app_.subsystem<LssSession>().optionsFromSettings());
  refresh();
}

void LssMasterWindow::refresh() {
  const LssMasterState& master = app_.subsystem<LssSession>().master();
  info_->setText(CoreTextToQt(app_.subsystem<LssSession>().infoLine()));
  // When the scan has finished with at least one slave, the Close button reads "Continue..",
  // because closing then offers the selected slave's node ID.
  const bool found = master.step() == LssMasterState::kFinished && !master.slaves().empty();
  captions_.text(close_, found ? "Continue.." : "Close");
  if (master.changeCount() != shownChanges_) {
    shownChanges_ = master.changeCount();
    // The selected row is restored after the rebuild as long as the new list is still long enough.
    const int row = results_->currentRow();
    results_->clear();
    for (const std::string& line : master.resultLines()) results_->addItem(CoreTextToQt(line));
    Captions::markData(results_);
    if (row >= 0 && row < results_->count()) results_->setCurrentRow(row);
  }
}

// The current delay is offered in milliseconds, rounded up. An entry is accepted only if strtol
// consumed at least one digit and the value lies in 0..10000 ms, and it is stored times 1000: "25"
// and "25ms" both give 25000 µs. Empty, negative or larger input leaves the setting as it was.
void LssMasterWindow::editScanDelay() {
  LssSettings& s = app_.settings().lss;
  std::string text = std::to_string(static_cast<int>(std::ceil(s.scanDelayUs / 1000.0)));
  if (!app_.ui().enterString("LSS Scan delay in milliseconds", "(throttles the scanning speed)", text)) return;
  char* end = nullptr;
  const long ms = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str() && ms >= 0 && ms <= 10000) s.scanDelayUs = static_cast<int>(ms * 1000);
}

void LssMasterWindow::closeEvent(QCloseEvent* event) {
  const int row = results_->currentRow();
  const auto& slaves = app_.subsystem<LssSession>().master().slaves();
  // The list row is used directly as the index into the master's slaves; no selection, or a row
  // without a slave, gives -1.
  offeredNodeId_ = row >= 0 && row < static_cast<int>(slaves.size()) ? slaves[static_cast<size_t>(row)].nodeId : -1;
  app_.subsystem<LssSession>().stop();
  // The signal fires only for a valid CANopen node ID, 1..127. The session has already been
  // stopped, whichever way the window was closed.
  if (offeredNodeId_ >= 1 && offeredNodeId_ <= 127) emit nodeIdOffered(offeredNodeId_);
  QWidget::closeEvent(event);
}

}  // namespace busprobe
