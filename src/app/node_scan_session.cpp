#include "app/node_scan_session.h"

#include "app/canopen_session.h"
#include "app/command_line.h"
#include "app/settings.h"
#include "canopen/sdo_blocking_transfer.h"

namespace busprobe {

NodeScanSession::NodeScanSession(SubsystemContext& c)
    : notify_(c.notify),
      messages_(c.messages),
      receive_(c.services.get<ReceivePath>()),
      canopen_(c.services.get<CanopenSession>()),
      bus1_(c.settings.bus[0]),
      scanner_(c.services.get<SdoClientPort>()) {
  scanner_.setTranslator(&c.translator);
  c.services.provide(*this);
  c.consumers.install(FrameConsumerSlot::kNodeScanner, [this](const CanFrame&) { handleFrame(); });
  receive_.addIdleStep([this] { idle(); });
}

void NodeScanSession::start() {
  scanner_.start();
  notify_.changed(UiTopic::kNodeScanner);
}

void NodeScanSession::stop() {
  scanner_.stop();
  notify_.changed(UiTopic::kNodeScanner);
}

void NodeScanSession::handleFrame() { stepUnlessClientInUse(); }

void NodeScanSession::idle() { stepUnlessClientInUse(); }

// The scanner shares the one client channel with the browsers, the firmware updater and scripts.
// While one of their transfers runs (its wait pumps the frames and the tick that reach here), a
// step would set the channel up for the scanner's own read, and the waiting caller would take the
// scanner's answer, or none, for its own. The scanner's own wait is kept out by the scanner.
void NodeScanSession::stepUnlessClientInUse() {
  if (!scanner_.active() || receive_.waiting() || canopen_.sdo().client().busy()) return;
  scanner_.step();
  notify_.changed(UiTopic::kNodeScanner);
}

std::string NodeScanSession::infoLine() const { return scanner_.infoText(bus1_.baudrate); }

std::vector<std::string> NodeScanSession::reportLines() const {
  std::vector<std::string> lines;
  for (std::string line : scanner_.lines()) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(std::move(line));
  }
  lines.push_back(infoLine());
  return lines;
}

namespace {
const CommandLineOption kNodeScanOptions[] = {
    {"--scan-nodes", nullptr, true,
     "ask node IDs 1..127 for device type and name once after start-up\n"
     "and print the nodes found (headless)",
     nullptr},
};
}  // namespace

SubsystemRow NodeScanSubsystemRow() {
  return {"node scanner",
          [](SubsystemContext& c) -> std::unique_ptr<Subsystem> { return std::make_unique<NodeScanSession>(c); },
          kNodeScanOptions, std::size(kNodeScanOptions)};
}

void NodeScanSession::addHeadlessJobs(const CommandLine& commandLine, std::vector<HeadlessJob>& jobs) {
  if (!commandLine.has("--scan-nodes")) return;
  HeadlessJob job;
  job.name = "node scan";
  job.start = [this] {
    start();
    return true;
  };
  job.done = [this] { return !active(); };
  job.report = [this] {
    for (const std::string& line : reportLines()) messages_.printText(line);
  };
  job.cutShortText = [](const std::string& why) { return "Node scan still running " + why + ": stopped."; };
  job.stop = [this] { stop(); };
  jobs.push_back(std::move(job));
}

}  // namespace busprobe
