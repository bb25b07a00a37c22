/*
 * Turns received bytes into TerminalScreen calls through a small state machine whose state
 * survives between feed calls, so a sequence split across frames continues where it stopped. feed
 * writes runs of printable bytes to the screen in one call and hands other bytes to control. After
 * ESC, escape picks the next state: two address bytes for ESC Y, one colour digit for ESC b or ESC
 * c, or CSI parameters for ESC [. csiFinal and selectGraphicRendition then act on those
 * parameters. Stored emulation numbers and names are mapped here too.
 */
#include "tools/terminal_parser.h"

#include <algorithm>

namespace busprobe {

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kCtrlR = 18;
// The ANSI colours 0..7 (black, red, green, yellow, blue, magenta, cyan, white) as indices.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// "0".."9", "a".."f", "A".."F" give 0..15; any other character its low four bits.
int ColourDigit(uint8_t ch) {
  // E.g. 'B' gives 11, and 'x' (0x78) gives its low bits, 8.
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return ch & 15;
}

// A code below blank gives 0.
int AddressCode(uint8_t ch) {
  // ESC Y addresses are offset by blank (32), e.g. '!' (33) gives 1.
  return ch < 32 ? 0 : ch - 32;
}

bool Printable(uint8_t ch) {
  // Everything from blank upward except DEL counts, so bytes 128..255 go to the screen as text,
  // not to control.
  return ch >= 32 && ch != 127;
}

}  // namespace

TerminalEmulation TerminalEmulationFromInt(int value) {
  // Any value outside 1..5 falls back to NVK.
  return value >= 1 && value <= 5 ? static_cast<TerminalEmulation>(value) : TerminalEmulation::kNvk;
}

const char* TerminalEmulationName(TerminalEmulation emulation) {
  switch (emulation) {
    case TerminalEmulation::kVt52:
      return "VT52";
    case TerminalEmulation::kVt100:
      return "VT100";
    case TerminalEmulation::kAscii:
      return "ASCII";
    case TerminalEmulation::kAnsi:
      return "ANSI";
    case TerminalEmulation::kNvk:
      break;
  }
  return "VT100,NVK";
}

bool TerminalParser::feed(const uint8_t* text, size_t n) {
  // Reset on each call, so the result reports only a Ctrl-R within this batch.
  redraw_ = false;
  // Read once per call. In ASCII mode ESC is not special and reaches control, which puts it on the
  // screen.
  const bool escapes = readsEscapes();
  size_t i = 0;
  while (i < n) {
    if (state_ == State::kText) {
      size_t run = i;
      while (run < n && Printable(text[run])) ++run;
      if (run > i) {
        screen_.write(text + i, run - i);
        i = run;
        continue;
      }
      const uint8_t ch = text[i++];
      if (ch == kEsc && escapes)
        state_ = State::kEscape;
      else
        control(ch);
      continue;
    }
    const uint8_t ch = text[i];
    switch (state_) {
      case State::kEscape:
        state_ = State::kText;
        // When escape rejects the character, i is not advanced, so the loop reads it again as
        // text.
        if (escape(ch)) ++i;
        break;
      case State::kCursorLine:
        // The line is kept until the column byte arrives, because moveTo needs both at once.
        cursorLine_ = AddressCode(ch);
        state_ = State::kCursorColumn;
        ++i;
        break;
      case State::kCursorColumn:
        screen_.moveTo(cursorLine_, AddressCode(ch));
        state_ = State::kText;
        ++i;
        break;
      case State::kForeground:
        screen_.setForeground(ColourDigit(ch));
        state_ = State::kText;
        ++i;
        break;
      case State::kBackground:
        screen_.setBackground(ColourDigit(ch));
        state_ = State::kText;
        ++i;
        break;
      case State::kCsi:
        ++i;
        // Digits add onto the current parameter, capped at 9999. Digits beyond the fifth parameter
        // are dropped. E.g. ESC [ 12;5 H gives 12 and 5.
        if (ch >= '0' && ch <= '9') {
          if (parameterCount_ == 0) parameterCount_ = 1;
          if (parameterCount_ <= kMaxParameters) {
            int& p = parameters_[parameterCount_ - 1];
            p = std::min(p * 10 + (ch - '0'), 9999);
          }
        } else if (ch == ';') {
          // A leading ';' opens parameter 1 as 0 and then starts parameter 2, so ESC [ ;5 H reads
          // 0 and 5, and the 0 later counts as missing.
          if (parameterCount_ == 0) parameterCount_ = 1;
          ++parameterCount_;
          if (parameterCount_ <= kMaxParameters) parameters_[parameterCount_ - 1] = 0;
        } else if (ch >= 0x20 && ch <= 0x3F) {
          // Private markers and intermediates ("?", ">", " "): the sequence means nothing here.
          privateParameters_ = true;
        } else {
          // Any other byte ends the sequence. A sequence that carried a private marker or
          // intermediate ends with no effect.
          state_ = State::kText;
          if (!privateParameters_) csiFinal(ch);
        }
        break;
      case State::kText:
        break;
    }
  }
  return redraw_;
}

void TerminalParser::control(uint8_t ch) {
  switch (ch) {
    case '\t':
      screen_.tab();
      break;
    case '\r':
      screen_.carriageReturn();
      break;
    case '\n':
      screen_.lineFeed();
      break;
    case '\b':
      screen_.backspace();
      break;
    case kCtrlR:
      // Ctrl-R only sets the flag that feed returns and leaves the screen unchanged.
      redraw_ = true;
      break;
    case 0:  // padding
    case 7:  // the bell has no glyph
      break;
    default:
      // Other controls, and ESC in ASCII mode, are shown as characters.
      screen_.put(ch);
      break;
  }
}

bool TerminalParser::escape(uint8_t ch) {
  switch (ch) {
    case 'E':
      screen_.clearScreen();
      return true;
    case 'H':
      screen_.home();
      return true;
    case 'J':
      screen_.clearToEndOfScreen();
      return true;
    case 'K':
      screen_.clearToEndOfLine();
      return true;
    case 'A':
      screen_.moveTo(screen_.cursorLine() - 1, screen_.cursorColumn());
      return true;
    case 'B':
      screen_.moveTo(screen_.cursorLine() + 1, screen_.cursorColumn());
      return true;
    case 'C':
      screen_.moveTo(screen_.cursorLine(), screen_.cursorColumn() + 1);
      return true;
    case 'D':
      screen_.moveTo(screen_.cursorLine(), screen_.cursorColumn() - 1);
      return true;
    case 'Y':
      // Only the state changes here. The next two bytes are the line and the column.
      state_ = State::kCursorLine;
      return true;
    case '[':
      state_ = State::kCsi;
      parameterCount_ = 0;
      privateParameters_ = false;
      // Parameters must be zeroed at each ESC [ because digits accumulate onto the stored value.
      std::fill(std::begin(parameters_), std::end(parameters_), 0);
      return true;
    case 'b':
      state_ = State::kForeground;
      return true;
    case 'c':
      state_ = State::kBackground;
      return true;
    case 'p':
      screen_.setForeground(7);
      screen_.setBackground(0);
      return true;
    case 'q':
      screen_.setForeground(0);
      screen_.setBackground(7);
      return true;
    case 'y':
    case 'z':
      // ESC y and ESC z are consumed and ignored.
      return true;
    default:
      break;
  }
  // An unknown sequence is shown, and its character is then read as text.
  static const uint8_t kShown[] = {'<', 'E', 'S', 'C', '>'};
  screen_.write(kShown, sizeof kShown);
  return false;
}

int TerminalParser::parameter(int i, int missing) const {
  // Zero counts as missing, so ESC [ 0 A moves one line, the same as ESC [ A.
  if (i >= parameterCount_ || i >= kMaxParameters) return missing;
  const int p = parameters_[i];
  return p == 0 ? missing : p;
}

void TerminalParser::csiFinal(uint8_t ch) {
  // The cursor is read before acting, so relative moves and the restore after J 2 use the position
  // from before the sequence.
  const int line = screen_.cursorLine(), column = screen_.cursorColumn();
  switch (ch) {
    case 'm':
      selectGraphicRendition();
      break;
    case 'H':
    case 'f':
      screen_.moveTo(parameter(0, 1) - 1, parameter(1, 1) - 1);
      break;
    case 'A':
      screen_.moveTo(line - parameter(0, 1), column);
      break;
    case 'B':
      screen_.moveTo(line + parameter(0, 1), column);
      break;
    case 'C':
      screen_.moveTo(line, column + parameter(0, 1));
      break;
    case 'D':
      screen_.moveTo(line, column - parameter(0, 1));
      break;
    case 'J':
      switch (parameter(0, 0)) {
        case 0:
          screen_.clearToEndOfScreen();
          break;
        case 1:
          screen_.clearToStartOfScreen();
          break;
        case 2: {
          screen_.clearScreen();
          screen_.moveTo(line, column);  // erasing the display leaves the cursor where it was
          break;
        }
        default:
          break;
      }
      break;
    case 'K':
      switch (parameter(0, 0)) {
        case 0:
          screen_.clearToEndOfLine();
          break;
        case 1:
          screen_.clearToStartOfLine();
          break;
        case 2:
          // EL 2 clears the whole line as its two halves.
          screen_.clearToStartOfLine();
          screen_.clearToEndOfLine();
          break;
        default:
          break;
      }
      break;
    default:  // other final characters end the sequence without effect
      break;
  }
}

void TerminalParser::selectGraphicRendition() {
  // ESC [ m with no digits reads one zero parameter, which resets attributes. Parameters past five
  // are ignored.
  const int count = parameterCount_ == 0 ? 1 : std::min(parameterCount_, kMaxParameters);
  for (int i = 0; i < count; ++i) {
    const int p = parameters_[i];
    if (p == 0) {
      screen_.resetAttributes();
    } else if (p == 7) {
      screen_.setInverse(true);
    } else if (p == 27) {
      screen_.setInverse(false);
    } else if (p >= 30 && p <= 37) {
      // E.g. 31 maps through kAnsiColour to index 4.
      screen_.setForeground(kAnsiColour[p - 30]);
    } else if (p == 39) {
      screen_.setForeground(TerminalScreen::kDefaultFg);
    } else if (p >= 40 && p <= 47) {
      screen_.setBackground(kAnsiColour[p - 40]);
    } else if (p == 49) {
      screen_.setBackground(TerminalScreen::kDefaultBg);
    }
  }
}

}  // namespace busprobe
