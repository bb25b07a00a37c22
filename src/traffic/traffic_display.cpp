/*
 * Implements the pane commands on top of the DisplayState shared through TrafficPaths and the
 * display settings, and derives the header texts from them. Each command changes that state and
 * then calls refreshHeaders. refreshHeaders builds a fresh TrafficHeaders copy and fires the
 * headers callback only when the copy differs from the stored one. List notifications work the
 * same way: each list's modification count is compared with the one last reported.
 */
#include "traffic/traffic_display.h"

#include <cmath>

#include "base/translated_format.h"
#include "traffic/log_player.h"
#include "traffic/logger.h"

namespace busprobe {

TrafficDisplay::TrafficDisplay(TrafficPaths& paths, CanDisplaySettings& settings, Clock& clock)
    : paths_(paths), settings_(settings), clock_(clock) {}

// Starts from the stored headers, so parts not asked for keep their last values. An empty title or
// status text forces its part to be rebuilt anyway, which fills both on the first call.
void TrafficDisplay::refreshHeaders(bool titles, bool status) {
  TrafficHeaders h = headers_;
  const DisplayState& d = paths_.display();
  const CanDisplaySettings& s = settings_;
  if (titles || h.rxTitle.empty()) {
    const Translator* t = paths_.translator();
    h.rxTitle = std::string(s.rxTxCombined ? "Rx+Tx" : "Rx") +
                (d.rxDisplayStopped ? TranslatedText(t, " (stopped)") : "");
    h.txTitle = d.txDisplayStopped ? TranslatedText(t, "Tx (stopped)") : "Tx";
    h.rxButton = d.rxDisplayStopped ? "Run" : "Stop";
    h.txButton = d.txDisplayStopped ? "Run" : "Stop";
    h.pauseMenuText = TranslatedText(t, d.txDisplayStopped ? "&Paused" : "&Pause !");
    const auto typeLabel = [t](int type) {
      return TranslatedText(t, type == kListHistory  ? "history"
                               : type == kListSorted ? "sorted"
                                                     : "?list_type?");
    };
    h.rxListTypeLabel = typeLabel(s.rxListType);
    h.txListTypeLabel = typeLabel(s.txListType);
  }
  h.rxCount = "N=" + std::to_string(paths_.statistics().receivedTotal());
  h.txCount = "N=" + std::to_string(paths_.statistics().sentTotal());
  if (status || h.statusText.empty()) {
    h.statusText = TranslatedText(paths_.translator(), sdoBusy_           ? "SDO busy"
                                                       : waitLoopRunning_ ? "processing"
                                                                          : "-");
    // Even seconds show the player, odd ones the recorder, so both blink when both run.
    const int64_t second = static_cast<int64_t>(std::floor(clock_.nowMs() / 1000.0));
    // Example: nowMs 5300 gives second 5, which is odd, so the lamp shows the recorder: red while
    // a log is open, grey otherwise. At nowMs 6100 it shows the player instead: green, yellow or
    // grey.
    if (second % 2 == 0) {
      const PlayerState p = player_ ? player_->state() : PlayerState::kStopped;
      h.loggerLampRgb = p == PlayerState::kPlaying     ? 0x00FF00u
                        : p == PlayerState::kRewinding ? 0xFFFF00u
                                                       : 0xA0A0A4u;
    } else {
      h.loggerLampRgb = logger_ && logger_->isOpen() ? 0xFF0000u : 0xA0A0A4u;
    }
  }
  // Unchanged headers return without notifying, so a refresh on every tick causes no redraw.
  if (h == headers_) return;
  headers_ = std::move(h);
  if (headersChanged_) headersChanged_();
}

void TrafficDisplay::notifyChangedLists() {
  notifyIfChanged(TrafficPaths::kRxList);
  notifyIfChanged(TrafficPaths::kTxList);
}

void TrafficDisplay::notifyIfChanged(int listNumber) {
  const FrameList& list = listNumber == TrafficPaths::kRxList ? paths_.rxList() : paths_.txList();
  // Counts are kept per list number in a three-slot array. A list is therefore reported once
  // however many changes happened since it was last told.
  if (list.modifications() == notifiedModifications_[listNumber]) return;
  notifiedModifications_[listNumber] = list.modifications();
  if (listChanged_) listChanged_(listNumber);
}

// Sets the flags only and does not refresh the headers; togglePause refreshes after calling this.
void TrafficDisplay::setBothStopped(bool stopped) {
  paths_.display().rxDisplayStopped = stopped;
  paths_.display().txDisplayStopped = stopped;
}

void TrafficDisplay::setRxStopped(bool stopped) {
  paths_.display().rxDisplayStopped = stopped;
  refreshHeaders(true, false);
}

void TrafficDisplay::toggleRxStopped() {
  setRxStopped(!paths_.display().rxDisplayStopped);
}

void TrafficDisplay::toggleTxStopped() {
  paths_.display().txDisplayStopped = !paths_.display().txDisplayStopped;
  refreshHeaders(true, false);
}

void TrafficDisplay::togglePause() {
  // Both panes follow the negated Tx state: with Rx stopped and Tx running, a press stops both.
  setBothStopped(!paths_.display().txDisplayStopped);
  refreshHeaders(true, false);
}

void TrafficDisplay::setRxTxCombined(bool on) {
  settings_.rxTxCombined = on ? 1 : 0;
  refreshHeaders(true, false);
}

void TrafficDisplay::setListType(int listNumber, int type) {
  if (listNumber == TrafficPaths::kRxList) settings_.rxListType = type;
  if (listNumber == TrafficPaths::kTxList) settings_.txListType = type;
  refreshHeaders(true, false);
}

bool TrafficDisplay::toggleListType(int listNumber) {
  // A wait loop of the interpreter may be walking the list: the label clicks leave it alone.
  if (waitLoopRunning_) return false;
  const int current = listNumber == TrafficPaths::kRxList ? settings_.rxListType : settings_.txListType;
  // Anything but sorted, an unknown type too, becomes sorted.
  setListType(listNumber, current == kListSorted ? kListHistory : kListSorted);
  return true;
}

void TrafficDisplay::EraseList(int listNumber) {
  // Other list numbers are ignored. After erasing, notifyIfChanged tells the window at once if the
  // list's modification count moved.
  if (listNumber != TrafficPaths::kRxList && listNumber != TrafficPaths::kTxList) return;
  paths_.EraseList(listNumber);
  notifyIfChanged(listNumber);
}

}  // namespace busprobe
