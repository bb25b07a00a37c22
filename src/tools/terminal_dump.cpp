/*
 * Renders a terminal screen as text for a headless run and writes it to a file. TerminalScreenDump
 * walks all lines twice, first for characters and then for colour digits, with the cursor line in
 * between. WriteTerminalScreenDump passes that text to WriteFileAtomically and turns a nonzero
 * error number into its strerror text.
 */
#include "tools/terminal_dump.h"

#include <cstdio>
#include <cstring>

#include "base/atomic_file.h"

namespace busprobe {

std::string TerminalScreenDump(const TerminalScreen& screen) {
  std::string out;
  // Per line: up to 2 bytes per cell of text, 2 hex digits per cell, and two newlines. The 32
  // extra bytes cover the cursor line.
  out.reserve(TerminalScreen::kLines * (TerminalScreen::kColumns * 4 + 2) + 32);
  for (int l = 0; l < TerminalScreen::kLines; ++l) {
    for (const TerminalCell& c : screen.line(l)) {
      if (c.ch >= 0x20 && c.ch < 0x7F) {
        out.push_back(static_cast<char>(c.ch));
      } else if (c.ch >= 0xA0) {
        // Two UTF-8 bytes, e.g. 0xE9 gives 0xC0|3 = 0xC3 and then 0x80|0x29 = 0xA9.
        out.push_back(static_cast<char>(0xC0 | (c.ch >> 6)));
        out.push_back(static_cast<char>(0x80 | (c.ch & 0x3F)));
      } else {
        out.push_back('.');
      }
    }
    out.push_back('\n');
  }
  char cursor[48];
  std::snprintf(cursor, sizeof cursor, "cursor %d %d\n", screen.cursorLine(), screen.cursorColumn());
  out += cursor;
  static const char kHex[] = "0123456789ABCDEF";
  for (int l = 0; l < TerminalScreen::kLines; ++l) {
    for (const TerminalCell& c : screen.line(l)) {
      out.push_back(kHex[c.fg & 15]);
      out.push_back(kHex[c.bg & 15]);
    }
    out.push_back('\n');
  }
  return out;
}

bool WriteTerminalScreenDump(const TerminalScreen& screen, const std::string& path, std::string& error) {
  const int err = WriteFileAtomically(path, TerminalScreenDump(screen));
  if (err == 0) return true;
  error = std::strerror(err);
  return false;
}

}  // namespace busprobe
