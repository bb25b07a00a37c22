/*
 * Sets up the CANopen subsystem, which owns a session and a waiting SDO client port and offers
 * both as services. Received frames go to the SDO engine, two tick steps drive timeouts and
 * pending settings, the session's explainer supplies comments for the traffic view, and the script
 * words are registered. Frames are sent through the context's transmit with 0 as its second
 * argument. At start-up the configured local dictionary is loaded quietly; when the server is
 * enabled but the file is missing, two lines say why.
 */
#include "app/canopen_subsystem.h"

#include <sys/stat.h>

#include "app/canopen_session.h"
#include "app/sdo_script_commands.h"
#include "app/sdo_wait_port.h"
#include "app/settings.h"
#include "traffic/traffic_paths.h"

namespace busprobe {

namespace {

class CanopenSubsystem final : public Subsystem {
 public:
  // port_ takes session_ by reference, so session_ must stay declared before port_.
  explicit CanopenSubsystem(SubsystemContext& c)
      : settings_(c.settings),
        messages_(c.messages),
        session_(c.settings.sdo, c.settings.dirs, c.configDir, c.messages, c.clock,
                 [transmit = c.transmit](CanFrame& frame) { return transmit(frame, 0u); }),
        port_(session_, c.services.get<ReceivePath>(), c.clock) {
    c.services.provide(session_);
    c.services.provide<SdoClientPort>(port_);
    c.consumers.install(FrameConsumerSlot::kSdo, [this](const CanFrame& frame) { session_.sdo().ProcessFrame(frame); });
    // The engine keeps its own 100 ms rhythm; the odd phases only ask.
    c.tickSteps.install(TickSlot::kSdoTimeouts, [this](const TickContext& tick) {
      if (tick.phase & 1) session_.sdo().SdoTimeoutTick();
    });
    // Runs on every tick phase, but the session applies settings only when its changed flag is
    // set.
    c.tickSteps.install(TickSlot::kSdoSettings, [this](const TickContext&) { session_.applyChangedSettings(); });
    c.services.get<TrafficPaths>().setCommentProvider(
        [this](const CanFrame& frame, bool received, char* out, size_t capacity) {
          return session_.explainer().commentFor(frame, received, out, capacity);
        });
    RegisterCanopenScriptWords(session_, port_, c.settings.sdo, c.messages, c.services, c.scriptWords);
  }

  void configured() override { session_.applySettings(); }
  void startUp() override {
    const std::string& name = settings_.dirs.myObjectDictionary;
    if (session_.loadLocalDictionary(name, /*quietIfMissing=*/true)) return;
    // Without a dictionary the server still answers, but only with aborts: a new user's first
    // reads of its node fail, and this line says why.
    struct stat st;
    const std::string path = session_.dictionaryPath(name);
    // A file that exists but failed to load gets no message here; the load itself printed any
    // problem text.
    if (settings_.sdo.serverEnable != 0 && (path.empty() || ::lstat(path.c_str(), &st) != 0)) {
      messages_.PrintMessage("SDO server (node %d): no object dictionary, \"%s\" not found.",
                             settings_.sdo.serverNodeId, path.c_str());
      messages_.PrintMessage(
          "         It answers every access with an abort until one is loaded (Tools > SDO Server).");
    }
  }

 private:
  const MainSettings& settings_;
  MessageLog& messages_;
  CanopenSession session_;
  SdoWaitPort port_;
};

}  // namespace

// The row's factory builds the subsystem from the context it is given, under the name "CANopen".
SubsystemRow CanopenSubsystemRow() {
  return {"CANopen", [](SubsystemContext& c) -> std::unique_ptr<Subsystem> { return std::make_unique<CanopenSubsystem>(c); }};
}

}  // namespace busprobe
