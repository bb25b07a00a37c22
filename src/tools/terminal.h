// The CAN text terminal: two identifiers become a character stream in each direction. Data bytes
// of frames received with the receive identifier wait in the receive ring; the terminal's tick
// (every 50 ms) shows them on the screen through the escape parser, switches the emulation when a
// device announces one ("!remote_keyboard!:VT52"), and sends one frame of up to 8 characters of
// the transmit ring with the transmit identifier. Typed keys, pasted text, the selection and text
// files go into the transmit ring; the connect line asks a remote terminal server (an NVK-View
// device) to take this terminal as its keyboard and display.
//
// The terminal takes frames and runs its tick only while it is open (its window is, or a headless
// run asked for it). It says when the window should redraw: as soon as something changed, but not
// within 100 ms after a screen clear (a device that clears and redraws would flicker), and at
// least every 500 ms while changes wait. Called on the user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "can/can_frame.h"
#include "tools/terminal_keyboard.h"
#include "tools/terminal_parser.h"
#include "tools/terminal_ring.h"
#include "tools/terminal_screen.h"
#include "tools/terminal_settings.h"

namespace busprobe {

class Translator;

class Terminal {
 public:
  static constexpr size_t kReceiveRingSize = 8192;
  static constexpr size_t kTransmitRingSize = 32768;
  static constexpr size_t kCharactersPerTick = 8192;
  static constexpr size_t kAnnouncementLength = 83;
  static constexpr double kClearQuietMs = 100;
  static constexpr double kRedrawAtLeastMs = 500;
  // A text file is sent in lines of at most this many characters, each followed by CR LF.
  static constexpr size_t kFileLineLength = 253;
  // Files beyond this size are refused (at 160 characters a second they would take hours).
  static constexpr size_t kMaxFileSize = 1 << 20;
  // Enter in line mode sends at most this much of the caret line.
  static constexpr size_t kEnterLineLength = 250;

  // The common send path: true when the frame went out.
  using Transmit = std::function<bool(CanFrame& frame)>;

  Terminal(Clock& clock, Transmit transmit);
  // The file result lines and the greeting of connect() are made in this translator's language.
  void setTranslator(const Translator* translator) { translator_ = translator; }

  // --- life
  void open();
  void close();
  bool isOpen() const { return open_; }

  // --- the road of a received frame and the tick
  void onFrame(const CanFrame& frame);
  // The 50 ms tick; true when the window should redraw now (takeRedraw says what).
  bool tick();
  // Up to a tick's worth of received characters onto the screen unless paused (the tick's first
  // step, and the last one at shutdown); true when Ctrl-R asked for a full redraw.
  bool showReceived();

  // --- settings (the window's menus change them through these)
  const TerminalSettings& settings() const { return settings_; }
  void applySettings(const TerminalSettings& s);
  TerminalEmulation emulation() const { return parser_.emulation(); }
  void setEmulation(TerminalEmulation emulation);
  void setReceiveId(int64_t idWord);
  void setTransmitId(int64_t idWord);  // TerminalSettings::kNeverSend: never send
  // The transmit-option items of the settings menu.
  void chooseSendImmediately();
  void chooseSendLinesOnEnter();
  void chooseDoNotSend();
  void toggleAcknowledge();
  void setMaxTextLines(int lines);
  void setFont(const std::string& name, int size, int style);
  void setStayOnTop(bool on);
  // Bumped by every change of the settings (the window refreshes its edits and menus).
  uint64_t settingsVersion() const { return settingsVersion_; }

  // --- what the user does
  // A typed character (Enter is '\r').
  void keyPress(char ch);
  // A cursor or function key.
  void keyDown(TerminalKey key);
  // Keystrokes as the script's TerminalType gives them.
  void type(const std::vector<TerminalKeystroke>& keys);
  // Pasted or selected text: line ends become CR LF. False when some did not fit the ring.
  bool sendText(std::string_view text);
  // Queues a text file's lines; the result line says what happened (for the messages window).
  bool sendTextFile(const std::string& path, std::string& result);
  // "Erase text window": screen and history blank, cursor home.
  void erase();
  void connect();
  void disconnect();
  void setPaused(bool paused) { paused_ = paused; }
  bool paused() const { return paused_; }
  // The caption of the connect item, which follows the emulation.
  const char* connectCaption() const;

  // --- what the window and the dump read
  const TerminalScreen& screen() const { return screen_; }
  // The lines to draw since the last call (all after Ctrl-R or a throttled wait).
  TerminalScreen::LineSet takeRedraw();
  // A frame with the receive identifier came since the last call.
  bool takeActivity();
  uint64_t receiveDropped() const { return rx_.dropped(); }
  uint64_t transmitDropped() const { return tx_.dropped(); }
  size_t transmitPending() const { return tx_.size() + (pendingFile_.size() - pendingFileSent_); }
  size_t receivePending() const { return rx_.size(); }

  // For tests and the connect line: the generator's state.
  void seedRandom(uint64_t seed) { random_ = seed != 0 ? seed : 1; }

 private:
  void collectAnnouncement(const uint8_t* data, size_t n);
  void applyAnnouncement();
  void sendOneFrame();
  void sendEnterLine();
  void settingsChanged() { ++settingsVersion_; }
  uint64_t nextRandom();
  bool pushText(std::string_view text);

  const char* tr(const char* english) const;

  Clock& clock_;
  const Translator* translator_ = nullptr;
  Transmit transmit_;
  TerminalSettings settings_;
  TerminalScreen screen_;
  TerminalParser parser_{screen_};
  TerminalRing<kReceiveRingSize> rx_;
  TerminalRing<kTransmitRingSize> tx_;
  // The current received line, and the last line long enough to be an announcement.
  std::string lineBuffer_;
  std::string announcement_;
  bool announcementFlagged_ = false;
  // A text file being sent: its bytes go to the transmit ring as room frees.
  std::string pendingFile_;
  size_t pendingFileSent_ = 0;

  bool open_ = false;
  bool paused_ = false;
  bool activity_ = false;
  uint64_t settingsVersion_ = 0;
  // The redraw throttle.
  bool redrawAll_ = true;
  bool redrawPending_ = false;
  uint64_t clearsSeen_ = 0;
  double lastClearMs_ = -1e18;
  double lastRedrawMs_ = -1e18;
  int lastCursorLine_ = -1, lastCursorColumn_ = -1;
  uint64_t random_ = 0x9E3779B97F4A7C15ull;
};

}  // namespace busprobe
