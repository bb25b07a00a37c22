// The LSS side of the application: the master the "LSS Master" window and the headless run drive,
// the built-in slave that answers with the local dictionary's identity, and the LSS comments of the
// frame lists. Frames come at their place in the road of a frame; the master steps on the tick and
// at once when a frame it waited for arrives.
#pragma once

#include <string>
#include <vector>

#include "app/subsystem.h"
#include "canopen/lss_master.h"
#include "canopen/lss_settings.h"
#include "canopen/lss_slave.h"

namespace busprobe {

class CanopenSession;
struct CanBusSettings;

// The row of the subsystem list: --lss-scan and its overrides.
SubsystemRow LssSubsystemRow();

// The master's options for a headless --lss-scan: the configured ones, with --lss-options,
// --lss-first-node and --lss-baud (which also switches the bit rate) laid over them.
LssMasterOptions LssOptionsForRun(LssMasterOptions configured, const CommandLine& commandLine);

class LssSession final : public Subsystem {
 public:
  explicit LssSession(SubsystemContext& context);
  LssSession(const LssSession&) = delete;
  LssSession& operator=(const LssSession&) = delete;

  LssMasterState& master() { return master_; }
  const LssMasterState& master() const { return master_; }
  LssSlaveState& slave() { return slave_; }
  // The subsystem's settings hook and the record it serves.
  using Subsystem::settings;
  LssSettings& settings() { return settings_; }

  // The configured options as the master takes them.
  LssMasterOptions optionsFromSettings() const;
  // Loads the slave's identity and starts the master (step 1), which then runs on the tick.
  void start(const LssMasterOptions& options);
  void stop();
  // The identity of the local dictionary (after loading it).
  void loadSlaveIdentity();

  // Subsystem: the identity at start-up, and --lss-scan.
  void startUp() override { loadSlaveIdentity(); }
  void addHeadlessJobs(const CommandLine& commandLine, std::vector<HeadlessJob>& jobs) override;

  void handleFrame(const CanFrame& frame);
  void tick();
  // The info line for the master's step at the current rate of the first bus.
  std::string infoLine() const;
  // What a finished run prints: one line per found slave (as the result list shows it), then the
  // info line.
  std::vector<std::string> reportLines() const;

 private:
  bool feedBack() const;
  void stepMaster();

  TransmitPath transmit_;
  ChangeNotifications& notify_;
  MessageLog& messages_;
  CanopenSession& canopen_;
  LssSettings& settings_;
  const CanBusSettings& bus1_;
  LssMasterState master_;
  LssSlaveState slave_;
};

}  // namespace busprobe
