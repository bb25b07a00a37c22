/*
 * Maps cursor and function keys to the bytes each emulation sends, picks the Enter sequence, and
 * parses the escape notation of typed text into keystrokes. TerminalKeySequence indexes small
 * tables by the key's enum value, so the tables follow the enum order: left, up, right, down,
 * F1..F12. ParseTerminalTyping walks the text once, appends one keystroke per character or escape,
 * and stops at the first bad escape with its reason.
 */
#include "tools/terminal_keyboard.h"

#include <cctype>
#include <cstdio>

namespace busprobe {

namespace {

// PC keyboard scan codes of the NVK keyboard; 0: the key sends nothing.
constexpr unsigned char kNvkScanCodes[] = {75, 72, 77, 80, 59, 60, 61, 62, 63, 64, 65, 0, 0, 0, 0, 73};
// VT52 keypad: left, up, right, down, then PF1..PF4.
constexpr char kVt52Keys[] = {'D', 'A', 'C', 'B', 'P', 'Q', 'R', 'S'};
// VT100 and ANSI: cursor keys ESC [ x, PF1..PF4 ESC O x.
constexpr char kAnsiCursor[] = {'D', 'A', 'C', 'B'};
constexpr char kAnsiPf[] = {'P', 'Q', 'R', 'S'};

struct KeyName {
  const char* name;
  TerminalKey key;
};
// Names accepted inside \{...}, matched exactly and case-sensitively.
constexpr KeyName kKeyNames[] = {
    {"Left", TerminalKey::kLeft}, {"Up", TerminalKey::kUp},   {"Right", TerminalKey::kRight},
    {"Down", TerminalKey::kDown}, {"F1", TerminalKey::kF1},   {"F2", TerminalKey::kF2},
    {"F3", TerminalKey::kF3},     {"F4", TerminalKey::kF4},   {"F5", TerminalKey::kF5},
    {"F6", TerminalKey::kF6},     {"F7", TerminalKey::kF7},   {"F8", TerminalKey::kF8},
    {"F9", TerminalKey::kF9},     {"F10", TerminalKey::kF10}, {"F11", TerminalKey::kF11},
    {"F12", TerminalKey::kF12},
};

// Returns -1 for a non-hex character, which the \x escape treats as an error.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string TerminalKeySequence(TerminalEmulation emulation, TerminalKey key) {
  const int k = static_cast<int>(key);
  switch (emulation) {
    case TerminalEmulation::kNvk: {
      // Indexed directly by the key value, so this table needs one entry for each of the 16 keys.
      const unsigned char code = kNvkScanCodes[k];
      return code != 0 ? std::string(1, static_cast<char>(code)) : std::string();
    }
    case TerminalEmulation::kVt52:
      // VT52 codes exist only for the four cursor keys and for F1..F4 (sent as PF1..PF4), so F5
      // and above send nothing.
      if (k < static_cast<int>(sizeof kVt52Keys)) return std::string{'\x1b', kVt52Keys[k]};
      return {};
    case TerminalEmulation::kVt100:
    case TerminalEmulation::kAnsi:
      // Keys 0..3 are the cursor keys and 4..7 are F1..F4 as PF1..PF4, e.g. Up (1) gives ESC [ A
      // and F2 (5) gives ESC O Q.
      if (k < 4) return std::string{'\x1b', '[', kAnsiCursor[k]};
      if (k < 8) return std::string{'\x1b', 'O', kAnsiPf[k - 4]};
      return {};
    case TerminalEmulation::kAscii:
      break;
  }
  return {};
}

std::string_view TerminalEnterSequence(TerminalEmulation emulation) {
  return emulation == TerminalEmulation::kNvk ? std::string_view("\r") : std::string_view("\r\n");
}

bool ParseTerminalTyping(std::string_view text, std::vector<TerminalKeystroke>& out, std::string& error) {
  auto character = [&out](char c) {
    TerminalKeystroke k;
    k.ch = c;
    out.push_back(k);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      character(text[i]);
      continue;
    }
    // A backslash needs a following character, so a trailing one is an error rather than a
    // literal.
    if (i + 1 >= text.size()) {
      error = "a lone \\ at the end";
      return false;
    }
    const char e = text[++i];
    switch (e) {
      case 'r':
        character('\r');
        break;
      case 'n':
        character('\n');
        break;
      case 't':
        character('\t');
        break;
      case 'b':
        character('\b');
        break;
      case 'e':
        character('\x1b');
        break;
      case '\\':
      case '"':
        character(e);
        break;
      case 'x': {
        // Both digits must exist and be hexadecimal, e.g. \x1B gives 1*16+11 = 27. i then skips
        // both, so the loop resumes after the second digit.
        const int hi = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        const int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          error = "\\x needs two hexadecimal digits";
          return false;
        }
        character(static_cast<char>(hi * 16 + lo));
        i += 2;
        break;
      }
      case '^': {
        // The character is upper-cased and must lie in '@'..'_', e.g. \^c gives 'C' - '@' = 3 and
        // \^@ gives 0.
        const char c = i + 1 < text.size() ? text[i + 1] : '\0';
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper < '@' || upper > '_') {
          error = "\\^ needs a letter or one of @[\\]^_";
          return false;
        }
        character(static_cast<char>(upper - '@'));
        ++i;
        break;
      }
      case '{': {
        // The search for '}' starts at the '{'. If none is found, the name is empty and matches no
        // key, so the error return comes before npos could be stored in i.
        const size_t close = text.find('}', i);
        const std::string_view name =
            close == std::string_view::npos ? std::string_view() : text.substr(i + 1, close - i - 1);
        bool found = false;
        for (const KeyName& k : kKeyNames) {
          if (name == k.name) {
            TerminalKeystroke stroke;
            stroke.isKey = true;
            stroke.key = k.key;
            out.push_back(stroke);
            found = true;
            break;
          }
        }
        if (!found) {
          error = "unknown key \\{" + std::string(name) + "}";
          return false;
        }
        // i lands on '}', and the loop's ++i moves past it.
        i = close;
        break;
      }
      default: {
        char text2[48];
        std::snprintf(text2, sizeof text2, "unknown escape \\%c", e);
        error = text2;
        return false;
      }
    }
  }
  return true;
}

}  // namespace busprobe
