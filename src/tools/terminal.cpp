/*
 * Runs a text terminal over CAN. onFrame takes text frames on the receive identifier into the rx_
 * ring, optionally acknowledging each, and collects lines that may announce the remote side's
 * emulation. tick, called while the terminal is open, feeds a bounded share of that text to the
 * parser, which writes into the screen; it also moves queued file text into the tx_ ring, sends at
 * most one frame and tells whether to repaint, and takeRedraw then gives the lines. Keystrokes and
 * text reach tx_ as txOptions allow, and each setting change ends in settingsChanged.
 */
#include "tools/terminal.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "tools/tool_text.h"

namespace busprobe {

namespace {

constexpr std::string_view kAnnouncementPrefix = "!remote_keyboard!:";
// A received line shorter than this is no announcement.
constexpr size_t kAnnouncementMinLength = 17;
// Compared in this order: "VT100,NVK" must win over "VT100".
constexpr std::pair<std::string_view, TerminalEmulation> kAnnounced[] = {
    {"VT100,NVK", TerminalEmulation::kNvk}, {"VT100", TerminalEmulation::kVt100},
    {"ANSI", TerminalEmulation::kAnsi},     {"ASCII", TerminalEmulation::kAscii},
    {"VT52", TerminalEmulation::kVt52},
};

}  // namespace

Terminal::Terminal(Clock& clock, Transmit transmit) : clock_(clock), transmit_(std::move(transmit)) {
  applySettings(settings_);
  // The blank screen of the start is no clear a redraw must wait for.
  clearsSeen_ = screen_.clearCount();
}

// Each reopening asks for a full repaint; opening an open terminal changes nothing.
void Terminal::open() {
  if (open_) return;
  open_ = true;
  redrawAll_ = true;
}

void Terminal::close() {
  open_ = false;
}

void Terminal::applySettings(const TerminalSettings& s) {
  settings_ = s;
  // The mode is read back from the parser, so the settings hold the emulation actually set, not
  // the raw int.
  parser_.setEmulation(TerminalEmulationFromInt(s.emulationMode));
  settings_.emulationMode = static_cast<int>(parser_.emulation());
  screen_.setMaxTextLines(s.maxTextLines);
  settingsChanged();
}

void Terminal::setEmulation(TerminalEmulation emulation) {
  parser_.setEmulation(emulation);
  settings_.emulationMode = static_cast<int>(emulation);
  settingsChanged();
}

void Terminal::setReceiveId(int64_t idWord) {
  settings_.canIdRx = idWord;
  settingsChanged();
}

void Terminal::setTransmitId(int64_t idWord) {
  // Any negative identifier means never send.
  settings_.canIdTx = idWord < 0 ? TerminalSettings::kNeverSend : idWord;
  settingsChanged();
}

// Switches between immediate and line sending; the whole word is replaced, so
// kSendImmediately|kAcknowledge becomes plain kSendLines.
void Terminal::chooseSendImmediately() {
  settings_.txOptions = (settings_.txOptions & TerminalSettings::kSendImmediately)
                            ? TerminalSettings::kSendLines
                            : TerminalSettings::kSendImmediately;
  settingsChanged();
}

void Terminal::chooseSendLinesOnEnter() {
  settings_.txOptions = (settings_.txOptions & TerminalSettings::kSendLines)
                            ? TerminalSettings::kSendImmediately
                            : TerminalSettings::kSendLines;
  settingsChanged();
}

// Clears acknowledging as well.
void Terminal::chooseDoNotSend() {
  settings_.txOptions = 0;
  settingsChanged();
}

void Terminal::toggleAcknowledge() {
  settings_.txOptions ^= TerminalSettings::kAcknowledge;
  settingsChanged();
}

void Terminal::setMaxTextLines(int lines) {
  settings_.maxTextLines = std::clamp(lines, TerminalScreen::kLines, 1000);
  screen_.setMaxTextLines(settings_.maxTextLines);
  settingsChanged();
}

void Terminal::setFont(const std::string& name, int size, int style) {
  settings_.fontName = name;
  settings_.fontSize = size;
  settings_.fontStyle = style;
  settingsChanged();
}

void Terminal::setStayOnTop(bool on) {
  settings_.formStyle = on ? 1 : 0;
  settingsChanged();
}

void Terminal::onFrame(const CanFrame& frame) {
  // Relayed buses (a CAN-via-UDP server's 2 and 3) are the same buses, as for every other waiter.
  if (!open_ || frame.rtr != 0 || settings_.canIdRx < 0 ||
      frame.matchingId() != CanFrame::matchingId(static_cast<uint32_t>(settings_.canIdRx)))
    return;
  activity_ = true;
  // Each accepted frame is acknowledged at once with an empty frame on the transmit identifier,
  // before its text is shown.
  if ((settings_.txOptions & TerminalSettings::kAcknowledge) &&
      settings_.canIdTx != TerminalSettings::kNeverSend) {
    CanFrame ack;
    ack.id = static_cast<uint32_t>(settings_.canIdTx);
    ack.length = 0;
    transmit_(ack);
  }
  // A CAN FD frame brings up to 64 characters; all of them are text.
  const size_t n = std::min<size_t>(frame.length, sizeof frame.data);
  rx_.push(frame.data, n);
  collectAnnouncement(frame.data, n);
}

// Lines are built across frames; CR or LF ends one, so the LF of a CRLF ends an empty line that is
// simply cleared. Only lines of at least kAnnouncementMinLength characters are kept and flagged
// for tick; characters past kAnnouncementLength are dropped, but the line still ends normally.
void Terminal::collectAnnouncement(const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const char ch = static_cast<char>(data[i]);
    if (ch == '\r' || ch == '\n') {
      if (lineBuffer_.size() >= kAnnouncementMinLength) {
        announcement_ = lineBuffer_;
        announcementFlagged_ = true;
      }
      lineBuffer_.clear();
    } else if (lineBuffer_.size() < kAnnouncementLength) {
      lineBuffer_.push_back(ch);
    }
  }
}

void Terminal::applyAnnouncement() {
  announcementFlagged_ = false;
  // The first name in kAnnounced that starts the rest wins, so "VT100,NVK" selects kNvk before
  // VT100 is tried; an unknown name leaves the emulation as it is.
  if (announcement_.compare(0, kAnnouncementPrefix.size(), kAnnouncementPrefix) != 0) return;
  const std::string_view rest = std::string_view(announcement_).substr(kAnnouncementPrefix.size());
  for (const auto& [name, emulation] : kAnnounced) {
    if (rest.substr(0, name.size()) == name) {
      setEmulation(emulation);
      return;
    }
  }
}

// Returns true when the window should repaint now.
bool Terminal::tick() {
  if (!open_) return false;
  const bool forced = showReceived();
  // The file being sent tops up the ring as the frames make room.
  if (pendingFileSent_ < pendingFile_.size()) {
    // The ring takes what fits and the rest waits for later ticks; once everything is moved, the
    // buffer and offset are reset so a later file starts from 0.
    const size_t n = std::min(tx_.room(), pendingFile_.size() - pendingFileSent_);
    tx_.push(reinterpret_cast<const uint8_t*>(pendingFile_.data()) + pendingFileSent_, n);
    pendingFileSent_ += n;
    if (pendingFileSent_ == pendingFile_.size()) {
      pendingFile_.clear();
      pendingFileSent_ = 0;
    }
  }
  sendOneFrame();

  const double now = clock_.nowMs();
  if (screen_.clearCount() != clearsSeen_) {
    clearsSeen_ = screen_.clearCount();
    lastClearMs_ = now;
  }
  if (forced) redrawAll_ = true;
  const bool cursorMoved =
      screen_.cursorLine() != lastCursorLine_ || screen_.cursorColumn() != lastCursorColumn_;
  redrawPending_ = redrawPending_ || screen_.changed() || cursorMoved || redrawAll_;
  if (!redrawPending_) return false;
  // A clock that went back counts as time passed.
  const bool quiet = now - lastClearMs_ >= kClearQuietMs || now < lastClearMs_;
  const bool overdue = now - lastRedrawMs_ >= kRedrawAtLeastMs || now < lastRedrawMs_;
  if (!(forced || quiet || overdue)) return false;
  lastRedrawMs_ = now;
  redrawPending_ = false;
  lastCursorLine_ = screen_.cursorLine();
  lastCursorColumn_ = screen_.cursorColumn();
  return true;
}

bool Terminal::showReceived() {
  // While paused nothing is taken; received text keeps collecting in rx_.
  if (paused_) return false;
  if (announcementFlagged_) applyAnnouncement();
  bool forced = false;
  uint8_t chunk[1024];
  // At most kCharactersPerTick characters a tick, read in pieces of up to 1024 bytes, so a flood
  // of text is spread over ticks.
  size_t left = kCharactersPerTick;
  while (left > 0) {
    const size_t n = rx_.pop(chunk, std::min(left, sizeof chunk));
    if (n == 0) break;
    left -= n;
    forced |= parser_.feed(chunk, n);
  }
  if (forced) redrawAll_ = true;
  return forced;
}

TerminalScreen::LineSet Terminal::takeRedraw() {
  // Changed lines are taken even when all lines are repainted, so the screen's record starts empty
  // again.
  TerminalScreen::LineSet lines = screen_.takeChangedLines();
  if (redrawAll_) lines = TerminalScreen::kAllLines;
  redrawAll_ = false;
  return lines;
}

bool Terminal::takeActivity() {
  const bool a = activity_;
  activity_ = false;
  return a;
}

void Terminal::sendOneFrame() {
  if (settings_.canIdTx == TerminalSettings::kNeverSend || tx_.empty()) return;
  CanFrame frame;
  frame.id = static_cast<uint32_t>(settings_.canIdTx);
  // Up to 8 bytes per classic frame; the rest stays in tx_ for later ticks.
  frame.length = static_cast<uint8_t>(tx_.pop(frame.data, 8));
  transmit_(frame);
}

bool Terminal::pushText(std::string_view text) {
  // True only when the ring took every byte.
  return tx_.push(reinterpret_cast<const uint8_t*>(text.data()), text.size()) == text.size();
}

void Terminal::keyPress(char ch) {
  const int options = settings_.txOptions;
  if (options & TerminalSettings::kSendImmediately) {
    // Immediate mode: Enter sends the emulation's enter sequence, any other character its byte.
    if (ch == '\r')
      pushText(TerminalEnterSequence(parser_.emulation()));
    else
      tx_.push(static_cast<uint8_t>(ch));
    return;
  }
  if (!(options & TerminalSettings::kSendLines)) return;
  // Line mode: the text is edited on the screen and Enter sends the caret's line.
  if (ch == '\r') {
    sendEnterLine();
  } else if (ch == '\b') {
    screen_.backspace();
    screen_.put(' ');
    screen_.backspace();
  } else if (static_cast<uint8_t>(ch) >= 32 && ch != 127) {
    screen_.put(static_cast<uint8_t>(ch));
  }
}

void Terminal::sendEnterLine() {
  // Sends the whole caret line as the screen holds it, cut to kEnterLineLength, then moves the
  // caret to a new line on the screen.
  std::string line = screen_.lineText(screen_.cursorLine());
  if (line.size() > kEnterLineLength) line.resize(kEnterLineLength);
  pushText(line);
  pushText("\r\n");
  screen_.carriageReturn();
  screen_.lineFeed();
}

void Terminal::keyDown(TerminalKey key) {
  if (!(settings_.txOptions & TerminalSettings::kSendImmediately)) return;
  pushText(TerminalKeySequence(parser_.emulation(), key));
}

void Terminal::type(const std::vector<TerminalKeystroke>& keys) {
  for (const TerminalKeystroke& k : keys) {
    if (k.isKey)
      keyDown(k.key);
    else
      keyPress(k.ch);
  }
}

bool Terminal::sendText(std::string_view text) {
  // CR, LF and CRLF each become CRLF: "a\nb\r\nc\r" gives "a\r\nb\r\nc\r\n", while LF followed by
  // CR stays two line ends.
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '\r' || ch == '\n') {
      out += "\r\n";
      if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(ch);
    }
  }
  return pushText(out);
}

const char* Terminal::tr(const char* english) const {
  return ToolTr(translator_, english);
}

// Reads the whole file, splits it at LF, drops a CR before each LF and queues every line with CRLF
// in pendingFile_ for tick to feed out, behind any file still being sent. A final newline adds no
// empty line; empty lines inside still send CRLF.
bool Terminal::sendTextFile(const std::string& path, std::string& result) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result = ToolText(translator_, "Cannot open \"%s\" .", path.c_str());
    return false;
  }
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (content.size() > kMaxFileSize) {
    result = ToolText(translator_, "\"%s\" is too large to send through the terminal.", path.c_str());
    return false;
  }
  std::string out;
  size_t lines = 0;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    std::string_view line(content.data() + pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A longer line goes out in pieces, none of it lost.
    do {
      const std::string_view piece = line.substr(0, kFileLineLength);
      out.append(piece);
      out += "\r\n";
      ++lines;
      line.remove_prefix(piece.size());
    } while (!line.empty());
    pos = end + 1;
  }
  pendingFile_.append(out);
  result = ToolText(translator_, "Sending \"%s\" through the terminal: %zu lines.", path.c_str(), lines);
  return true;
}

void Terminal::erase() {
  screen_.clearScreen();
  screen_.setMaxTextLines(0);
  screen_.setMaxTextLines(settings_.maxTextLines);
  parser_.reset();
  redrawAll_ = true;
}

// random_ must not be 0, or the shifts keep it at 0; connect makes sure it is not.
uint64_t Terminal::nextRandom() {
  // xorshift64*: the connect line only needs characters that vary.
  random_ ^= random_ >> 12;
  random_ ^= random_ << 25;
  random_ ^= random_ >> 27;
  return random_ * 0x2545F4914F6CDD1Dull;
}

void Terminal::connect() {
  // The connect settings replace the user's: NVK emulation, immediate sending, receive 0x7F1 and
  // transmit 0x7F0.
  TerminalSettings s = settings_;
  s.emulationMode = static_cast<int>(TerminalEmulation::kNvk);
  s.txOptions = TerminalSettings::kSendImmediately;
  s.canIdRx = 0x7F1;
  s.canIdTx = 0x7F0;
  applySettings(s);
  erase();
  const std::string_view greeting =
      tr("Trying to connect...\r\n When connected, press CTRL-S\r\n to enter the system menu.\r\n");
  // Fed to the local parser, so the greeting appears on the screen and is not sent.
  parser_.feed(reinterpret_cast<const uint8_t*>(greeting.data()), greeting.size());
  // Mixed with the clock in microseconds, so each connect line differs.
  random_ ^= static_cast<uint64_t>(clock_.nowMs() * 1000.0);
  if (random_ == 0) random_ = 1;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08lX", static_cast<unsigned long>(nextRandom() >> 32));
  std::string line = "xx";
  line += hex;
  // The line is "xx", 8 hex digits from the upper half of a random word, 240 letters from a to w,
  // then the marker and CRLF.
  for (int i = 0; i < 240; ++i) line.push_back(static_cast<char>('a' + nextRandom() % 23));
  line += "!remote_keyboard!\r\n";
  pushText(line);
}

void Terminal::disconnect() {
  pushText(std::string_view("\x1b\xfe", 2));
}

const char* Terminal::connectCaption() const {
  switch (parser_.emulation()) {
    case TerminalEmulation::kVt52:
      return "Remote VT52 terminal server";
    case TerminalEmulation::kVt100:
      return "Remote VT100 terminal server";
    case TerminalEmulation::kAscii:
      return "Remote Plain 'ASCII' terminal server";
    case TerminalEmulation::kAnsi:
      return "Remote 'ANSI' terminal server";
    case TerminalEmulation::kNvk:
      return "NVK-View / remote control";
  }
  // Reached for a value that is none of the enumerators.
  return "Any remote terminal server";
}

}  // namespace busprobe
