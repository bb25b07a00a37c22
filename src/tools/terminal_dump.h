// The screen dump of a headless run: 25 lines of exactly 80 characters, the line
// "cursor LINE COLUMN" (0-based), then 25 lines of 160 hexadecimal digits, for each cell its
// foreground then its background colour index. Characters 0x20..0x7E stand as they are, 0xA0..0xFF
// as their Latin-1 characters (UTF-8), every other byte as '.', so each cell is one character.
#pragma once

#include <string>

#include "tools/terminal_screen.h"

namespace busprobe {

std::string TerminalScreenDump(const TerminalScreen& screen);
// Writes the dump; false with the reason.
bool WriteTerminalScreenDump(const TerminalScreen& screen, const std::string& path, std::string& error);

}  // namespace busprobe
