// What a key sends in each emulation: the characters of typed keys and the byte sequences of the
// cursor and function keys. The NVK keyboard emulation sends the PC keyboard's scan codes.
// Also reads the typing notation of the script word TerminalType (escapes for control keys).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/terminal_parser.h"

namespace busprobe {

enum class TerminalKey : int {
  kLeft,
  kUp,
  kRight,
  kDown,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
};

// The bytes a cursor or function key sends in the emulation; empty when it sends nothing there.
std::string TerminalKeySequence(TerminalEmulation emulation, TerminalKey key);
// What Enter sends when characters go out as typed: CR LF, or CR alone to an NVK device.
std::string_view TerminalEnterSequence(TerminalEmulation emulation);

// One step of typed input: a character (Enter is '\r') or a key.
struct TerminalKeystroke {
  bool isKey = false;
  char ch = 0;
  TerminalKey key = TerminalKey::kLeft;
};

// Reads the typing notation: text as it stands, and the escapes \r (Enter), \n, \t, \b, \e (ESC),
// \\, \", \xHH (any byte), \^X (Ctrl-X: \^C is 3) and \{Up}, \{Down}, \{Left}, \{Right},
// \{F1}..\{F12}. False with the reason for an escape it does not know.
bool ParseTerminalTyping(std::string_view text, std::vector<TerminalKeystroke>& out, std::string& error);

}  // namespace busprobe
