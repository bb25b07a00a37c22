/*
 * Owns the remote dictionary browser and scanner in the running application and steps the
 * browser's current pass on each tick when it is due. The constructor takes the CANopen session,
 * the browser settings and the SDO client port from the service registry. It then provides itself
 * there and installs its tick step, so those services must be provided before it is built. The
 * start and stop handlers clear dueMs_, so the next tick runs a step at once. The tick collects
 * the rows each step re-rendered until the window takes them with takeChangedRows.
 */
#include "app/remote_browser_session.h"

#include "app/canopen_session.h"
#include "app/settings.h"
#include "canopen/sdo_blocking_transfer.h"

namespace busprobe {

RemoteBrowserSession::RemoteBrowserSession(SubsystemContext& c)
    : clock_(c.clock),
      notify_(c.notify),
      canopen_(c.services.get<CanopenSession>()),
      sdoSettings_(c.settings.sdo),
      scanSettings_(c.settings.odScanner),
      browserSettings_(c.services.get<DictionaryBrowserSettings>()),
      browser_(canopen_.remote().entries, canopen_.remote().fileInfo, canopen_.remote().deviceInfo, c.settings.sdo,
               &c.services.get<SdoClientPort>(),
               [&messages = c.messages](const std::string& line) { messages.PrintMessage("%s", line.c_str()); }) {
  browser_.setTranslator(&c.translator);
  scanner_.setTranslator(&c.translator);
  c.services.provide(*this);
  browser_.onScanProgress = [this] { notifyScan(); };
  c.tickSteps.install(TickSlot::kRemoteBrowser, [this](const TickContext&) { tick(); });
}

SubsystemRow RemoteBrowserSubsystemRow() {
  return {"remote browser",
          [](SubsystemContext& c) -> std::unique_ptr<Subsystem> { return std::make_unique<RemoteBrowserSession>(c); }};
}

void RemoteBrowserSession::notifyScan() {
  notify_.changed(UiTopic::kDictionaryScan);
}

void RemoteBrowserSession::followOptions() {
  // The configuration is read after the session is made, and the browser's menu changes it.
  browser_.limitLargeUploads = browserSettings_.dontReadLargeObjects != 0;
}

void RemoteBrowserSession::startRead(bool markedOnly) {
  followOptions();
  browser_.markedOnly = markedOnly;
  browser_.startRead();
  dueMs_ = 0;
}

void RemoteBrowserSession::startWrite() {
  browser_.startWrite();
  dueMs_ = 0;
}

void RemoteBrowserSession::setPeriodic(bool on) {
  browser_.setPeriodic(on);
  dueMs_ = 0;
}

void RemoteBrowserSession::OpenDictionaryScan(int first, int last) {
  // The client is enabled even when a scan is already running; in that case the call returns
  // without touching the form.
  canopen_.sdo().client().enabled = 1;
  if (browser_.scanning()) return;
  openScanOfBrowserNode();
  if (first < last) {
    form_.scanFrom = first;
    form_.scanTo = last;
  }
}

void RemoteBrowserSession::openScanOfBrowserNode() {
  // A running scan keeps its node and its form.
  if (browser_.scanning()) return;
  // The correction works on a copy, so the stored SDO settings stay as they were.
  SdoSettings corrected = sdoSettings_;
  SdoCorrectNodeIds(corrected);
  browser_.setNodeId(corrected.clientNodeId);
  form_ = scanSettings_;
  form_.nodeId = browser_.nodeId();
}

void RemoteBrowserSession::startScan(const DictionaryScanSettings& settings) {
  // A scan already running goes on with what it started with.
  if (browser_.phase() != BrowserPassPhase::kIdle) return;
  scanSettings_ = settings;
  form_ = settings;
  // A node outside 1..127 in the form keeps the browser's current node, and the scan then runs
  // against that node.
  if (settings.nodeId >= 1 && settings.nodeId <= 127) browser_.setNodeId(settings.nodeId);
  followOptions();
  DictionaryScanSettings run = settings;
  run.nodeId = browser_.nodeId();
  scanner_.start(run);
  browser_.startScan(scanner_);
  dueMs_ = 0;
  notifyScan();
}

void RemoteBrowserSession::stopScan() {
  browser_.stopScan();
  dueMs_ = 0;
}

void RemoteBrowserSession::tick() {
  const double now = clock_.nowMs();
  if (now < dueMs_) return;
  const int finishedBefore = browser_.scansFinished();
  std::vector<int> rows;
  const int interval = browser_.passTick(&rows);
  // Due again on the tick that comes `interval` later, whatever the tick's own jitter.
  dueMs_ = now + interval - kTickPeriodMs / 2;
  if (rows.size() > static_cast<size_t>(browser_.rowCount()))
    rows.resize(static_cast<size_t>(browser_.rowCount()));
  changedRows_.insert(changedRows_.end(), rows.begin(), rows.end());
  // The list only grows while nobody calls takeChangedRows. Past four entries per row it is
  // replaced by each row index once, which repaints the same rows with a bounded list.
  if (changedRows_.size() > static_cast<size_t>(4 * browser_.rowCount())) {
    // Nobody took them: every row once is all a window can need.
    changedRows_.clear();
    for (int i = 0; i < browser_.rowCount(); ++i) changedRows_.push_back(i);
  }
  if (!rows.empty()) notify_.changed(UiTopic::kRemoteBrowser);
  // Comparing the count of finished scans before and after the step tells whether this step ended
  // a scan, which the scanner window is then told about.
  if (browser_.scansFinished() != finishedBefore) notifyScan();
}

std::vector<int> RemoteBrowserSession::takeChangedRows() {
  std::vector<int> rows;
  rows.swap(changedRows_);
  return rows;
}

}  // namespace busprobe
