#include "app/script_binding.h"

#include <algorithm>

#include "app/bus_controllers.h"
#include "app/script_session.h"
#include "can/ucan.h"
#include "traffic/traffic_display.h"
#include "traffic/traffic_paths.h"

namespace busprobe {

namespace {
// The id index forgets identifiers that have left the history once it holds this many, so a flood
// of distinct extended identifiers cannot grow it without bound.
constexpr std::size_t kIdIndexLimit = 4 * ReceiveHistory::kSize;
}  // namespace

void ScriptBinding::noteReceived(const CanFrame& frame) {
  IdEntry& e = byId_[frame.matchingId()];
  e.sequence = received_++;
  ++e.count;
  if (byId_.size() > kIdIndexLimit) {
    for (auto it = byId_.begin(); it != byId_.end();) {
      it = historyFrameBySequence(it->second.sequence) == nullptr ? byId_.erase(it) : std::next(it);
    }
  }
}

const CanFrame* ScriptBinding::historyFrameBySequence(uint64_t sequence) const {
  if (sequence >= received_) return nullptr;
  const uint64_t back = received_ - 1 - sequence;
  if (back >= p_.history.count()) return nullptr;
  return &p_.history.frame(static_cast<size_t>(back));
}

// Scripts read the common CAN clock, the time base of received frames' timestamps, so that `t`,
// wcan's reference time and the receive history agree (with CAN-via-UDP it is the server's clock).
double ScriptBinding::nowMs() const {
  return p_.ucan.clockMs();
}

void ScriptBinding::message(std::string_view text) {
  p_.messages.printText(text);
}

bool ScriptBinding::findReceivedFrame(uint32_t id, double referenceTimeSec, CanFrame& out) {
  const uint32_t key = CanFrame::matchingId(id);
  const auto it = byId_.find(key);
  if (it == byId_.end()) return false;
  const CanFrame* f = historyFrameBySequence(it->second.sequence);
  if (f == nullptr || f->matchingId() != key) return false;
  if (referenceTimeSec != 0 && f->timestamp * 0.001 < referenceTimeSec) return false;
  out = *f;
  return true;
}

int32_t ScriptBinding::receivedCount(uint32_t id) {
  const auto it = byId_.find(CanFrame::matchingId(id));
  return it == byId_.end() ? 0 : it->second.count;
}

int ScriptBinding::lineCount() {
  return p_.file.lineCount();
}

bool ScriptBinding::readLine(int index, std::string_view& out) {
  if (!p_.file.line(index, out)) return false;
  if (out.size() > kMaxScriptLineChars) out = out.substr(0, kMaxScriptLineChars);
  return true;
}

void ScriptBinding::sleepMs(double ms) {
  p_.clock.sleepMs(ms);
}

void ScriptBinding::waitUntilMs(double targetMs) {
  // The target is on the CAN clock; the wait runs on the local clock it is derived from.
  p_.clock.waitUntilMs(p_.clock.nowMs() + (targetMs - nowMs()));
}

void ScriptBinding::printOutput(std::string_view text, bool lineFeed) {
  if (printRoute_ && printRoute_(text, lineFeed)) return;
  p_.messages.printText(text);
}

bool ScriptBinding::transmit(CanFrame& frame) {
  return p_.transmit(frame, 0u);
}

bool ScriptBinding::resetController() {
  return p_.controllers.reinit(0);
}

bool ScriptBinding::findReceivedSince(const FrameWaitPattern& pattern, double sinceSec,
                                                   CanFrame& out) {
  // Newest to oldest while the frames are recent enough; the oldest match is the one that would
  // have ended the wait first.
  bool found = false;
  for (size_t back = 0; back < p_.history.count(); ++back) {
    const CanFrame& f = p_.history.frame(back);
    if (f.timestamp * 0.001 < sinceSec) break;
    if (pattern.matches(f)) {
      out = f;
      found = true;
    }
  }
  return found;
}

void ScriptBinding::setIdsShownAsText(const int32_t ids[4]) {
  for (int k = 0; k < 4; ++k) p_.display.showIdAsText[static_cast<size_t>(k)] = ids[k];
}

void ScriptBinding::setReceiveDisplayFrozen(bool frozen) {
  p_.trafficDisplay.setRxStopped(frozen);
}

void ScriptBinding::resetStatistics() {
  p_.traffic.ResetMessageCounters();
}

void ScriptBinding::playSound(double freqHz, int durationMs, int modulation) {
  if (p_.interp.soundEnabled == 0) return;
  tone_.play(static_cast<int>(freqHz), durationMs, modulation);
}

void ScriptBinding::showProgramLine(int line) {
  if (session_) session_->showLine(line);
}

}  // namespace busprobe
