// The terminal's escape parser: turns the received character stream into screen operations for
// the emulation in use. A sequence may be cut anywhere (between frames, between ticks): the
// parser keeps its state and goes on with the next characters. It keeps no text of its own, so an
// endless sequence costs nothing. Plain text goes to the screen in runs, which is what makes a
// fast sender cheap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/terminal_screen.h"

namespace busprobe {

// The "EmulationMode" values.
enum class TerminalEmulation : int { kVt52 = 1, kVt100 = 2, kAscii = 3, kAnsi = 4, kNvk = 5 };

// A stored value that is none of the modes reads as the default (NVK keyboard).
TerminalEmulation TerminalEmulationFromInt(int value);
// "VT52", "VT100", "ASCII", "ANSI", "VT100,NVK": the names devices announce.
const char* TerminalEmulationName(TerminalEmulation emulation);

class TerminalParser {
 public:
  explicit TerminalParser(TerminalScreen& screen) : screen_(screen) {}

  void setEmulation(TerminalEmulation emulation) { emulation_ = emulation; }
  TerminalEmulation emulation() const { return emulation_; }
  // Everything but plain ASCII reads escape sequences.
  bool readsEscapes() const { return emulation_ != TerminalEmulation::kAscii; }

  // Feeds received characters; returns true when one of them (Ctrl-R) asked for a full redraw.
  bool feed(const uint8_t* text, size_t n);
  // Forgets a sequence begun (the screen was erased by the user).
  void reset() { state_ = State::kText; }
  bool inSequence() const { return state_ != State::kText; }

 private:
  enum class State : uint8_t { kText, kEscape, kCursorLine, kCursorColumn, kForeground, kBackground, kCsi };
  static constexpr int kMaxParameters = 5;

  void control(uint8_t ch);
  // ESC and one character: true when the character was taken.
  bool escape(uint8_t ch);
  void csiFinal(uint8_t ch);
  void selectGraphicRendition();
  int parameter(int i, int missing) const;

  TerminalScreen& screen_;
  TerminalEmulation emulation_ = TerminalEmulation::kNvk;
  State state_ = State::kText;
  int cursorLine_ = 0;
  int parameters_[kMaxParameters] = {};
  int parameterCount_ = 0;  // parameters begun (the one being read included)
  bool privateParameters_ = false;
  bool redraw_ = false;
};

}  // namespace busprobe
