// The node scanner in the running application: it asks node after node over the application's
// blocking client transfer. It steps on the tick when the receive pump found nothing to do, and for
// every received frame while it is active; a step started from inside another (the wait's own
// receive path) returns at once, and none starts while another caller's client transfer runs.
#pragma once

#include <string>
#include <vector>

#include "app/subsystem.h"
#include "canopen/node_scanner.h"

namespace busprobe {

class CanopenSession;
struct CanBusSettings;

// The row of the subsystem list: --scan-nodes.
SubsystemRow NodeScanSubsystemRow();

class NodeScanSession final : public Subsystem {
 public:
  explicit NodeScanSession(SubsystemContext& context);
  NodeScanSession(const NodeScanSession&) = delete;
  NodeScanSession& operator=(const NodeScanSession&) = delete;

  NodeScanner& scanner() { return scanner_; }
  const NodeScanner& scanner() const { return scanner_; }

  // "START" (step 1, table and list cleared) and "STOP" (step 0).
  void start();
  void stop();
  bool active() const { return scanner_.active(); }
  bool finished() const { return scanner_.stepNumber() == 4; }

  // The receive pump's idle call.
  void idle();
  // The info line at the current rate of the first bus.
  std::string infoLine() const;
  // What a finished run prints: the list lines without their trailing blank, then the info line.
  std::vector<std::string> reportLines() const;

  // Subsystem: --scan-nodes, and the scan stopped at shutdown.
  void addHeadlessJobs(const CommandLine& commandLine, std::vector<HeadlessJob>& jobs) override;
  void shutDown() override { stop(); }

 private:
  void handleFrame();
  void stepUnlessClientInUse();

  ChangeNotifications& notify_;
  MessageLog& messages_;
  ReceivePath& receive_;
  CanopenSession& canopen_;
  const CanBusSettings& bus1_;
  NodeScanner scanner_;
};

}  // namespace busprobe
