/*
 * Keeps the scan fields in step with the remote browser session's scan form and shows the progress
 * of the scan that form starts. The constructor builds the fields, fills them from the form and
 * reads the scanner's texts. "Start" lays the edited fields over a copy of the form, passes it to
 * the session's startScan and then shows the form the session holds afterwards. The topic refresh
 * compares the browser's count of finished scans with the count taken at construction. A scan that
 * ends after the window opened therefore closes it, and WA_DeleteOnClose then destroys it;
 * otherwise refresh only copies the progress and last-error texts.
 */
#include "gui/dictionary_scanner_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cstdio>

#include "gui/gui_user_interface.h"
#include "app/remote_browser_session.h"

namespace busprobe {

namespace {

// Formats an object index as "0x" and at least four upper-case hex digits, e.g. 4608 gives
// "0x1200". The unsigned cast matches %X. An int as unsigned has at most eight hex digits, so the
// 16-byte buffer always holds the result and its terminator.
QString IndexText(int index) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(index));
  return QString::fromLatin1(buf);
}

}  // namespace

// scansSeen_ starts at the current count of finished scans, so scans that ended before the window
// existed never close it; only one ending later does.
DictionaryScannerWindow::DictionaryScannerWindow(Application& app, Captions& captions, QWidget* parent)
    : QWidget(parent, Qt::Window),
      app_(app),
      captions_(captions),
      scansSeen_(app.subsystem<RemoteBrowserSession>().browser().scansFinished()) {
  setObjectName(QStringLiteral("DictionaryScannerWindow"));
  captions_.title(this, kTitle);
  // With this attribute every close(), from the Close button, stop() or the topic refresh, also
  // destroys the window, so callers must not keep its pointer past those calls.
  setAttribute(Qt::WA_DeleteOnClose);

  nodeId_ = new QLineEdit(this);
  nodeId_->setObjectName(QStringLiteral("Ed_NodeID"));
  from_ = new QLineEdit(this);
  from_->setObjectName(QStringLiteral("Ed_FromObjectIndex"));
  to_ = new QLineEdit(this);
  to_->setObjectName(QStringLiteral("Ed_ToObjectIndex"));
  excluded_ = new QLineEdit(this);
  excluded_->setObjectName(QStringLiteral("Ed_ExcludedObjects"));
  stopOnError_ = captions_.text(new QCheckBox(this), "stop on SDO protocol error");
  stopOnError_->setObjectName(QStringLiteral("Chk_StopOnError"));
  progress_ = new QLabel(this);
  progress_->setObjectName(QStringLiteral("Lab_Progress"));
  lastError_ = new QLabel(this);
  lastError_->setObjectName(QStringLiteral("Lab_LastError"));
  Captions::markData(progress_);
  Captions::markData(lastError_);
  start_ = captions_.text(new QPushButton(this), "Start");
  start_->setObjectName(QStringLiteral("Btn_Start"));
  stop_ = captions_.text(new QPushButton(this), "Stop");
  stop_->setObjectName(QStringLiteral("Btn_Stop"));
  auto* help = captions_.text(new QPushButton(this), "&Help");
  help->setObjectName(QStringLiteral("Btn_Help"));

  auto* grid = new QGridLayout;
  grid->addWidget(captions_.text(new QLabel(this), "Node ID (decimal) :"), 0, 0);
  grid->addWidget(nodeId_, 0, 1);
  grid->addWidget(captions_.text(new QLabel(this), "From object index :"), 1, 0);
  grid->addWidget(from_, 1, 1);
  grid->addWidget(captions_.text(new QLabel(this), "To object index :"), 2, 0);
  grid->addWidget(to_, 2, 1);
  // Spans rows 1 and 2 of column 2, beside both index fields it explains.
  grid->addWidget(captions_.text(new QLabel(this), "( hexadecimal object indices ! )"), 1, 2, 2, 1);
  grid->addWidget(captions_.text(new QLabel(this), "Excluded objects :"), 3, 0);
  grid->addWidget(excluded_, 3, 1, 1, 2);
  grid->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(start_);
  buttons->addWidget(stop_);
  buttons->addStretch(1);
  buttons->addWidget(help);
  auto* close = captions_.text(new QPushButton(this), "&Close");
  close->setObjectName(QStringLiteral("Btn_Close"));
  buttons->addWidget(close);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(stopOnError_);
  layout->addWidget(progress_);
  layout->addWidget(lastError_);
  layout->addLayout(buttons);
  resize(480, 220);

  connect(start_, &QPushButton::clicked, this, &DictionaryScannerWindow::start);
  connect(stop_, &QPushButton::clicked, this, &DictionaryScannerWindow::stop);
  connect(help, &QPushButton::clicked, this, &DictionaryScannerWindow::showHelp);
  // Fields first from the session's form, then the labels from the scanner, so a fresh window
  // shows both the prepared settings and any scan already running.
  showForm();
  refresh();
}

void DictionaryScannerWindow::showSettings(const DictionaryScanSettings& s) {
  nodeId_->setText(QString::number(s.nodeId));
  from_->setText(IndexText(s.scanFrom));
  to_->setText(IndexText(s.scanTo));
  excluded_->setText(QString::fromStdString(ExcludedRangesText(s.excluded)));
  stopOnError_->setChecked(s.stopOnError());
}

void DictionaryScannerWindow::showForm() {
  showSettings(app_.subsystem<RemoteBrowserSession>().form());
}

void DictionaryScannerWindow::start() {
  // Starting from the session's form keeps every setting the window has no field for. A node ID
  // that is not a plain decimal number keeps the form's value, and each index parse is given the
  // form's index as its fallback.
  DictionaryScanSettings s = app_.subsystem<RemoteBrowserSession>().form();
  bool isNumber = false;
  const int node = nodeId_->text().trimmed().toInt(&isNumber);
  if (isNumber) s.nodeId = node;
  s.scanFrom = ParseScanIndex(from_->text().toStdString(), s.scanFrom);
  s.scanTo = ParseScanIndex(to_->text().toStdString(), s.scanTo);
  s.excluded = ParseExcludedRanges(excluded_->text().toStdString());
  // Only the stop-on-error bit is set or cleared; any other option bits stay as the form had them.
  s.options = stopOnError_->isChecked() ? s.options | DictionaryScanSettings::kStopOnError
                                        : s.options & ~DictionaryScanSettings::kStopOnError;
  app_.subsystem<RemoteBrowserSession>().startScan(s);
  // Shown after startScan so the fields display the settings as the session took them, not as they
  // were typed.
  showSettings(app_.subsystem<RemoteBrowserSession>().form());
  refresh();
}

void DictionaryScannerWindow::stop() {
  app_.subsystem<RemoteBrowserSession>().stopScan();
  // Closing destroys the window, so nothing of it is used after this line.
  close();
}

void DictionaryScannerWindow::refresh() {
  const DictionaryScanner& scanner = app_.subsystem<RemoteBrowserSession>().scanner();
  progress_->setText(CoreTextToQt(scanner.progressText()));
  lastError_->setText(CoreTextToQt(scanner.lastErrorText()));
}

void DictionaryScannerWindow::refresh(UiTopic) {
  // The topic is ignored: every topic makes the same check, so any refresh after a scan ends
  // closes the window.
  const int finished = app_.subsystem<RemoteBrowserSession>().browser().scansFinished();
  if (finished != scansSeen_) {
    scansSeen_ = finished;
    // Closing destroys it.
    close();
    // Returning leaves the labels of a closing window untouched.
    return;
  }
  refresh();
}

void DictionaryScannerWindow::showHelp() {
  // The help text is passed to the application's UI as a message box under the window's title.
  app_.ui().showMessageBox(
      kTitle,
      "Reads every object of one node, subindex by subindex, into the remote CANopen object dictionary "
      "browser.\n\n"
      "Node ID is decimal; the object indices are hexadecimal, with or without \"0x\". Excluded objects: "
      "up to 20 entries separated by commas, each an index or a range such as 0x1200-0x12FF.\n"
      "An object ends at its first missing subindex. Objects that do not exist are no errors; any other "
      "failed read is counted and shown as the last error. With \"stop on SDO protocol error\" checked, "
      "the first such error ends the scan.\n"
      "\"Stop\" ends the scan; the table keeps what was read so far.");
}

}  // namespace busprobe
