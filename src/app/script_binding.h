// The script program's view of the application: program lines from the command file, the clock,
// the send path, the receive history (indexed by identifier, so canrx does not scan 4096 frames),
// display switches and the messages window. The script words of other subsystems are in the
// extension table it carries; the subsystems fill it when they are made.
#pragma once

#include <functional>
#include <unordered_map>

#include "app/command_file.h"
#include "app/messages.h"
#include "app/subsystem.h"
#include "base/translator.h"
#include "interp/interp_settings.h"
#include "interp/script_program.h"
#include "traffic/audio_output.h"
#include "traffic/receive_history.h"
#include "traffic/traffic_settings.h"

namespace busprobe {

class BusControllers;
class ScriptSession;
class TrafficDisplay;
class TrafficPaths;
class Ucan;

// What the binding reaches in the application.
struct ScriptBindingParts {
  Clock& clock;
  Ucan& ucan;  // the CAN clock scripts read
  MessageLog& messages;
  TransmitPath transmit;
  const ReceiveHistory& history;
  CommandFile& file;
  BusControllers& controllers;
  CanDisplaySettings& display;
  const InterpreterSettings& interp;
  TrafficDisplay& trafficDisplay;
  TrafficPaths& traffic;
  AudioOutput* audio;
  const ScriptExtensions& extensions;
  const Translator& translator;
};

class ScriptBinding final : public ScriptHost {
 public:
  explicit ScriptBinding(ScriptBindingParts parts) : p_(std::move(parts)), tone_(p_.audio) {}

  // The receive pump hands over every frame it appends to the history, in order.
  void noteReceived(const CanFrame& frame);
  // The sound command's tone sweep, stepped by the tick.
  void tickTone() { tone_.tick(); }
  // Where "showProgramLine" goes (the session is made after the binding).
  void setSession(ScriptSession* session) { session_ = session; }
  // Where print goes before the messages window: true when the route took the text (the user
  // screen while it is open).
  using PrintRoute = std::function<bool(std::string_view text, bool lineFeed)>;
  void setPrintRoute(PrintRoute route) { printRoute_ = std::move(route); }

  // ScriptEnvironment
  double nowMs() const override;
  void message(std::string_view text) override;
  const ScriptExtensions* extensions() const override { return &p_.extensions; }
  bool findReceivedFrame(uint32_t id, double referenceTimeSec, CanFrame& out) override;
  int32_t receivedCount(uint32_t id) override;

  // ScriptHost
  int lineCount() override;
  bool readLine(int index, std::string_view& out) override;
  void sleepMs(double ms) override;
  void waitUntilMs(double targetMs) override;
  void printOutput(std::string_view text, bool lineFeed) override;
  bool transmit(CanFrame& frame) override;
  bool resetController() override;
  bool findReceivedSince(const FrameWaitPattern& pattern, double sinceSec, CanFrame& out) override;
  void setIdsShownAsText(const int32_t ids[4]) override;
  void setReceiveDisplayFrozen(bool frozen) override;
  void resetStatistics() override;
  void playSound(double freqHz, int durationMs, int modulation) override;
  void showProgramLine(int line) override;
  const Translator* translator() const override { return &p_.translator; }

 private:
  struct IdEntry {
    uint64_t sequence = 0;  // number of the newest frame with this id word
    int32_t count = 0;
  };
  const CanFrame* historyFrameBySequence(uint64_t sequence) const;

  ScriptBindingParts p_;
  std::unordered_map<uint32_t, IdEntry> byId_;  // keyed by CanFrame::matchingId
  uint64_t received_ = 0;                       // frames noted so far; the next one gets this sequence number
  TonePlayer tone_;
  ScriptSession* session_ = nullptr;
  PrintRoute printRoute_;
};

}  // namespace busprobe
