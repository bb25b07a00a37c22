/*
 * Wires the LSS subsystem into the application. The constructor registers it as a service,
 * installs its frame consumer and tick step, and hands the CANopen explainer the LSS frame
 * comments. Received frames reach the built-in slave when it is enabled, and reach the master,
 * which steps right after a frame it accepts and on every tick; each step notifies the LSS master
 * topic. A headless --lss-scan starts the master with the configured options overlaid by the
 * command line and reports once the master stops running.
 */
#include "app/lss_session.h"

#include "app/canopen_session.h"
#include "app/command_line.h"
#include "app/settings.h"
#include "canopen/lss_explainer.h"
#include "traffic/traffic_paths.h"

namespace busprobe {

// Both transmit callbacks ask feedBack() for each frame, so frames carry kTxLoopback only while a
// running master includes the built-in slave; other frames go out with no flags.
LssSession::LssSession(SubsystemContext& c)
    : transmit_(c.transmit),
      notify_(c.notify),
      messages_(c.messages),
      canopen_(c.services.get<CanopenSession>()),
      settings_(c.settings.lss),
      bus1_(c.settings.bus[0]),
      master_(c.clock,
              [this](CanFrame& frame) { return transmit_(frame, feedBack() ? kTxLoopback : 0u); }),
      slave_(
          c.clock,
          // While the master scans its own slave, the answers must come back to it as well.
          [this](CanFrame& frame) { return transmit_(frame, feedBack() ? kTxLoopback : 0u); },
          [&messages = c.messages](const std::string& line) { messages.PrintMessage("%s", line.c_str()); }) {
  master_.setTranslator(&c.translator);
  slave_.setTranslator(&c.translator);
  c.services.provide(*this);
  c.consumers.install(FrameConsumerSlot::kLss, [this](const CanFrame& frame) { handleFrame(frame); });
  c.tickSteps.install(TickSlot::kLss, [this](const TickContext&) { tick(); });
  canopen_.explainer().setLssExplainer([](const CanFrame& frame, bool transmitted, char* out, size_t capacity) {
    return ExplainLssFrame(frame, transmitted, out, capacity);
  });
}

bool LssSession::feedBack() const {
  return master_.running() && (master_.options().masterOptions & kLssIncludeBuiltInSlave) != 0;
}

LssMasterOptions LssSession::optionsFromSettings() const {
  const LssSettings& s = settings_;
  LssMasterOptions o;
  o.masterOptions = static_cast<uint32_t>(s.masterOptions);
  o.wantedFirstNodeId = s.wantedFirstNodeId;
  o.wantedBitRateKbit = s.wantedCanBaudrate;
  // A negative scan delay becomes 0 before the unsigned cast, so -5 gives 0 rather than a huge
  // delay.
  o.scanDelayUs = static_cast<uint32_t>(s.scanDelayUs < 0 ? 0 : s.scanDelayUs);
  return o;
}

void LssSession::loadSlaveIdentity() { slave_.setIdentity(LssIdentityFromDictionary(canopen_.local().entries)); }

void LssSession::start(const LssMasterOptions& options) {
  // The identity is reloaded first so a scan of the built-in slave sees the current dictionary;
  // the immediate step sends the first request without waiting for a tick.
  loadSlaveIdentity();
  master_.LssMasterStart(options);
  stepMaster();
  notify_.changed(UiTopic::kLssMaster);
}

void LssSession::stop() {
  master_.LssMasterStop();
  notify_.changed(UiTopic::kLssMaster);
}

void LssSession::stepMaster() {
  if (!master_.running()) return;
  master_.LssMasterStep();
  notify_.changed(UiTopic::kLssMaster);
}

void LssSession::handleFrame(const CanFrame& frame) {
  const uint32_t identifier = frame.identifier();
  // Only standard 11-bit frames on the two LSS identifiers count; an extended frame with the same
  // number does not.
  const bool lssId = !frame.extended() && (identifier == kLssMasterToSlaveId || identifier == kLssSlaveToMasterId);
  // The built-in slave is silent when the user switched it off.
  if (lssId && settings_.slaveEnabled()) slave_.handleFrame(frame);
  // 0x701 to 0x77F are the NMT error-control identifiers of nodes 1 to 127; an idle master skips
  // every other frame, while a busy master sees all frames.
  const bool nmtOrLss = lssId || (!frame.extended() && identifier >= 0x701 && identifier <= 0x77F);
  if (!nmtOrLss && master_.idle()) return;
  // A true return means the master used the frame, so it steps at once instead of on the next
  // tick.
  if (master_.LssHandleFrame(frame)) stepMaster();
}

void LssSession::tick() {
  slave_.tick();
  stepMaster();
}

std::string LssSession::infoLine() const { return master_.infoLine(bus1_.baudrate); }

std::vector<std::string> LssSession::reportLines() const {
  std::vector<std::string> lines = master_.resultLines();
  lines.push_back(infoLine());
  return lines;
}

namespace {
const CommandLineOption kLssOptions[] = {
    {"--lss-scan", nullptr, true,
     "run the LSS master once after start-up and print what it found\n"
     "(headless); overrides for that run: --lss-options HEX,\n"
     "--lss-first-node N, --lss-baud KBIT (switches the bit rate)",
     nullptr},
    {"--lss-options", "HEX", false, "the master's options for --lss-scan",
     [](const std::string& v, CommandLine& out, std::string& e) { return ParseHexOption("--lss-options", v, out, e); }},
    {"--lss-first-node", "N", false, "the first node-ID --lss-scan gives",
     [](const std::string& v, CommandLine& out, std::string& e) {
       return ParseDecimalOption("--lss-first-node", v, out, e);
     }},
    {"--lss-baud", "KBIT", false, "the bit rate --lss-scan switches to",
     [](const std::string& v, CommandLine& out, std::string& e) { return ParseDecimalOption("--lss-baud", v, out, e); }},
};
}  // namespace

SubsystemRow LssSubsystemRow() {
  return {"LSS", [](SubsystemContext& c) -> std::unique_ptr<Subsystem> { return std::make_unique<LssSession>(c); },
          kLssOptions, std::size(kLssOptions)};
}

LssMasterOptions LssOptionsForRun(LssMasterOptions configured, const CommandLine& commandLine) {
  if (commandLine.has("--lss-options"))
    configured.masterOptions = static_cast<uint32_t>(commandLine.number("--lss-options"));
  if (commandLine.has("--lss-first-node"))
    configured.wantedFirstNodeId = static_cast<int>(commandLine.number("--lss-first-node"));
  // Giving a rate always sets kLssSwitchBitRate: --lss-baud 250 makes wantedBitRateKbit 250 with
  // that bit OR-ed into whatever --lss-options set.
  if (commandLine.has("--lss-baud")) {
    configured.wantedBitRateKbit = static_cast<int>(commandLine.number("--lss-baud"));
    configured.masterOptions |= kLssSwitchBitRate;
  }
  return configured;
}

void LssSession::addHeadlessJobs(const CommandLine& commandLine, std::vector<HeadlessJob>& jobs) {
  if (!commandLine.has("--lss-scan")) return;
  HeadlessJob job;
  job.name = "LSS scan";
  // The options are fixed when the job is built, from the settings and overrides at that moment.
  job.start = [this, options = LssOptionsForRun(optionsFromSettings(), commandLine)] {
    start(options);
    return true;
  };
  // The job is done once the master stops running, and it counts as failed when the master's step
  // is kStopped.
  job.done = [this] { return !master_.running(); };
  job.failed = [this] { return master_.step() == LssMasterState::kStopped; };
  job.report = [this] {
    for (const std::string& line : reportLines()) messages_.printText(line);
  };
  job.cutShortText = [](const std::string& why) { return "LSS scan still running " + why + ": stopped."; };
  job.stop = [this] { stop(); };
  jobs.push_back(std::move(job));
}

}  // namespace busprobe
