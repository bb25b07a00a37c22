/*
 * Implements the string-backed script host. setText splits its own copy of the text into line
 * views, and receive keeps a rolling history of at most 4096 frames that the lookup methods search
 * by matching ID or wait pattern. Sent frames, print output and messages are appended until
 * keepLimit, then quietly dropped.
 */
#include "interp/text_script_host.h"

namespace busprobe {

TextScriptHost::TextScriptHost(Clock& clock) : clock_(clock) {
  extensionTable.addBusComponent("baudrate", [](int, ScriptCursor&) { return ScriptValue::integer(500); });
  // Captures this; the count stops growing once sent reaches keepLimit.
  extensionTable.addBusComponent("nTxFrames", [this](int, ScriptCursor&) {
    return ScriptValue::integer(static_cast<int32_t>(sent.size()));
  });
}

void TextScriptHost::setText(std::string_view text) {
  text_.assign(text);
  lines_.clear();
  std::size_t start = 0;
  while (start < text_.size()) {
    std::size_t end = text_.find('\n', start);
    if (end == std::string::npos) end = text_.size();
    std::size_t stop = end;
    // Strips the CR of a CRLF ending, so "a\r\nb\n" gives "a" and "b"; a final newline adds no
    // empty line.
    if (stop > start && text_[stop - 1] == '\r') --stop;
    // Views point into text_ and stay valid until the next setText.
    lines_.emplace_back(text_.data() + start, stop - start);
    start = end + 1;
  }
}

void TextScriptHost::receive(const CanFrame& frame) {
  // Drops the oldest frame when full.
  if (history.size() >= 4096) history.erase(history.begin());
  history.push_back(frame);
}

void TextScriptHost::message(std::string_view text) {
  if (messages.size() < keepLimit) messages.emplace_back(text);
}

void TextScriptHost::printOutput(std::string_view text, bool /*lineFeed*/) {
  if (output.size() < keepLimit) output.emplace_back(text);
}

bool TextScriptHost::findReceivedFrame(uint32_t id, double referenceTimeSec, CanFrame& out) {
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    // Timestamps are milliseconds and the reference is seconds. Scanning newest first, it stops at
    // the first older frame; zero searches everything.
    if (referenceTimeSec != 0 && it->timestamp * 0.001 < referenceTimeSec) break;
    if (it->matchingId() == CanFrame::matchingId(id)) {
      out = *it;
      return true;
    }
  }
  return false;
}

int32_t TextScriptHost::receivedCount(uint32_t id) {
  int32_t n = 0;
  for (const CanFrame& f : history) n += f.matchingId() == CanFrame::matchingId(id) ? 1 : 0;
  return n;
}

bool TextScriptHost::readLine(int index, std::string_view& out) {
  if (index < 0 || static_cast<std::size_t>(index) >= lines_.size()) return false;
  out = lines_[static_cast<std::size_t>(index)];
  if (out.size() > kMaxScriptLineChars) out = out.substr(0, kMaxScriptLineChars);
  return true;
}

bool TextScriptHost::transmit(CanFrame& frame) {
  if (sent.size() < keepLimit) sent.push_back({frame, clock_.nowMs()});
  return true;
}

bool TextScriptHost::findReceivedSince(const FrameWaitPattern& pattern, double sinceSec, CanFrame& out) {
  for (const CanFrame& f : history) {
    // Scans oldest first, so the earliest match at or after sinceSec wins.
    if (f.timestamp * 0.001 >= sinceSec && pattern.matches(f)) {
      out = f;
      return true;
    }
  }
  return false;
}

void TextScriptHost::setIdsShownAsText(const int32_t ids[4]) {
  for (int k = 0; k < 4; ++k) idsAsText[k] = ids[k];
}

}  // namespace busprobe
