/*
 * Shows the CANopen node scan run by the application's NodeScanSession subsystem: START and STOP
 * drive the session, and refresh copies its info line, plus any scanner lines not yet listed, into
 * the window. The list is only appended to, or emptied when the scanner's list has become shorter.
 * Closing stops the scan and offers the node ID read from the selected line through nodeIdOffered.
 */
#include "gui/node_scanner_window.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cstdlib>

#include "gui/gui_user_interface.h"
#include "app/node_scan_session.h"

namespace busprobe {

NodeScannerWindow::NodeScannerWindow(Application& app, Captions& captions, QWidget* parent)
    : QWidget(parent, Qt::Window), app_(app), captions_(captions) {
  captions_.title(this, "CANopen Node Scanner");
  // The window is deleted after it closes, so the chosen node ID leaves through the signal emitted
  // in closeEvent.
  setAttribute(Qt::WA_DeleteOnClose);
  // The list lines line up in columns under the heading.
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  auto* layout = new QVBoxLayout(this);
  auto* heading = captions_.text(new QLabel(this), NodeScanner::kListHeading);
  heading->setFont(fixed);
  layout->addWidget(heading);
  results_ = new QListWidget(this);
  results_->setObjectName(QStringLiteral("LB_ScanResults"));
  results_->setFont(fixed);
  layout->addWidget(results_);
  info_ = new QLabel(this);
  info_->setObjectName(QStringLiteral("Lab_Info"));
  layout->addWidget(info_);

  auto* buttons = new QHBoxLayout;
  start_ = captions_.text(new QPushButton(this), "START");
  start_->setObjectName(QStringLiteral("Btn_Start"));
  stop_ = captions_.text(new QPushButton(this), "STOP");
  stop_->setObjectName(QStringLiteral("Btn_Stop"));
  close_ = captions_.text(new QPushButton(this), "Close");
  close_->setObjectName(QStringLiteral("Btn_Close"));
  for (QPushButton* b : {start_, stop_, close_}) buttons->addWidget(b);
  layout->addLayout(buttons);

  connect(start_, &QPushButton::clicked, this, &NodeScannerWindow::start);
  // Refreshes straight away, so the info line and the close button's caption show the stopped
  // state without waiting for the scanner's next report.
  connect(stop_, &QPushButton::clicked, this, [this] {
    app_.subsystem<NodeScanSession>().stop();
    refresh();
  });
  connect(close_, &QPushButton::clicked, this, &QWidget::close);
  Captions::markData(info_);
  Captions::markData(results_);
  resize(420, 360);
}

void NodeScannerWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
}

void NodeScannerWindow::start() {
  // Emptying the list first lets refresh rebuild it from the scanner's first line.
  results_->clear();
  app_.subsystem<NodeScanSession>().start();
  refresh();
}

void NodeScannerWindow::refresh() {
  const NodeScanSession& scan = app_.subsystem<NodeScanSession>();
  info_->setText(CoreTextToQt(scan.infoLine()));
  // The close button reads "Continue.." once the scan has finished.
  captions_.text(close_, scan.finished() ? "Continue.." : "Close");
  const std::vector<std::string>& lines = scan.scanner().lines();
  // A new start cleared the scanner's list: the window's list follows.
  if (static_cast<size_t>(results_->count()) > lines.size()) results_->clear();
  for (size_t i = static_cast<size_t>(results_->count()); i < lines.size(); ++i)
    results_->addItem(CoreTextToQt(lines[i]));
}

void NodeScannerWindow::closeEvent(QCloseEvent* event) {
  // The session is stopped whenever the window closes, whether by the Close button or by the
  // window frame.
  app_.subsystem<NodeScanSession>().stop();
  // The line begins with the node ID ("%03d 0x...").
  QListWidgetItem* item = results_->currentItem();
  // atoi reads the leading digits, so "012 0x..." gives 12; no selection, or a line without a
  // leading number, gives 0.
  const int node = item ? std::atoi(item->text().toLatin1().constData()) : 0;
  // Any positive number is kept as the offer, but the signal fires only for 1 to 127, so a line
  // starting with 200 is stored without being emitted.
  offeredNodeId_ = node > 0 ? node : -1;
  if (node >= 1 && node <= 127) emit nodeIdOffered(node);
  QWidget::closeEvent(event);
}

}  // namespace busprobe
