// The escape parser against the screen: each row is a received stream and what the screen must
// show after it. Every row is also fed cut in two at every byte, and byte by byte, since frames
// and ticks may cut a sequence anywhere.
#include "tools/terminal_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/terminal_dump.h"
#include "tools/terminal_screen.h"

namespace busprobe {
namespace {

// One received stream and the screen it must leave; line and column count from 0. Colours are the
// screen's own numbers, in which the rows show red as 4, yellow 6, blue 1 and white 7, with 7 on 0
// as the default.
struct ParserRow {
  const char* name;
  TerminalEmulation emulation;
  std::string input;
  int line, column;  // the cursor afterwards
  int checkLine;     // the screen line to compare
  std::string text;  // its text, trailing blanks removed
  int colourColumn;  // a cell whose colours are checked (-1: none)
  int fg, bg;
};

// A std::string, so rows can join it with +, and so that a following hex letter, as in ESC b c, is
// not swallowed into the escape the way "\x1bbc" would be.
const std::string kEsc = "\x1b";

std::vector<ParserRow> Rows() {
  using E = TerminalEmulation;
  return {
      {"text CR LF", E::kNvk, "Hi\r\n", 1, 0, 0, "Hi", 0, 7, 0},
      {"tab to eight", E::kNvk, "a\tb", 0, 9, 0, "a       b", -1, 0, 0},
      {"wrap at column 80", E::kNvk, std::string(80, 'x') + "y", 1, 1, 1, "y", -1, 0, 0},
      // The wrap waits for the next character: a full line and CR LF take one screen line, a
      // full bottom line does not scroll, and a tab never wraps.
      {"80 and CR LF take one line", E::kNvk, std::string(80, 'z') + "\r\nnext", 1, 4, 1, "next", -1, 0, 0},
      {"80 on the bottom line stay", E::kAnsi, kEsc + "[25;1H" + std::string(80, 'b'), 24, 79, 24,
       std::string(80, 'b'), -1, 0, 0},
      {"tab stops at the last column", E::kNvk, std::string(75, 'w') + "\t\tQ", 0, 79, 0,
       std::string(75, 'w') + "    Q", -1, 0, 0},
      {"backspace overwrites", E::kNvk, "ab\bc", 0, 2, 0, "ac", -1, 0, 0},
      {"bell and NUL show nothing", E::kNvk, std::string("a\a", 2) + std::string(1, '\0') + "b", 0, 2, 0,
       "ab", -1, 0, 0},
      {"ESC Y addresses", E::kVt52, kEsc + "Y" + char(32 + 5) + char(32 + 10) + "Z", 5, 11, 5,
       std::string(10, ' ') + "Z", 10, 7, 0},
      {"ESC Y clamps and codes below blank", E::kVt52, kEsc + "Y" + char(32 + 99) + char(5) + "Q", 24, 1, 24,
       "Q", -1, 0, 0},
      {"ANSI colours 31;47", E::kVt100, kEsc + "[31;47mR", 0, 1, 0, "R", 0, 4, 7},
      {"ANSI all eight", E::kAnsi, kEsc + "[33;44mY", 0, 1, 0, "Y", 0, 6, 1},
      {"SGR 0 resets", E::kNvk, kEsc + "[32;41m" + kEsc + "[0mN", 0, 1, 0, "N", 0, 7, 0},
      {"SGR 7 inverse", E::kNvk, kEsc + "[36;7mI", 0, 1, 0, "I", 0, 0, 3},
      {"five parameters, last wins", E::kNvk, kEsc + "[31;32;33;34;35mM", 0, 1, 0, "M", 0, 5, 0},
      {"unknown CSI final has no effect", E::kNvk, kEsc + "[31xT", 0, 1, 0, "T", 0, 7, 0},
      {"private CSI is ignored", E::kNvk, kEsc + "[?25lP", 0, 1, 0, "P", 0, 7, 0},
      {"ESC b and c hex digits", E::kVt52, kEsc + "bc" + kEsc + "cA" + "h", 0, 1, 0, "h", 0, 12, 10},
      {"ESC b other character low bits", E::kVt52, kEsc + "b" + "r" + "h", 0, 1, 0, "h", 0, 2, 0},
      {"ESC q and p", E::kVt52, kEsc + "qa" + kEsc + "pb", 0, 2, 0, "ab", 1, 7, 0},
      {"ESC q colours", E::kVt52, kEsc + "qa", 0, 1, 0, "a", 0, 0, 7},
      {"unknown escape shows <ESC>", E::kNvk, kEsc + "xz", 0, 7, 0, "<ESC>xz", -1, 0, 0},
      {"y and z ignored", E::kNvk, kEsc + "y" + kEsc + "zk", 0, 1, 0, "k", -1, 0, 0},
      {"ESC E clears and homes", E::kVt52, "junk" + kEsc + "Eok", 0, 2, 0, "ok", -1, 0, 0},
      {"ESC H homes", E::kVt52, "abc" + kEsc + "HX", 0, 1, 0, "Xbc", -1, 0, 0},
      {"ESC K clears to end of line", E::kVt52, "abcdef\rab" + kEsc + "K", 0, 2, 0, "ab", -1, 0, 0},
      {"ESC J clears to end of screen", E::kVt52, "abc\r\ndef" + kEsc + "H" + kEsc + "C" + kEsc + "J", 0, 1,
       1, "", -1, 0, 0},
      {"CSI cursor position", E::kVt100, kEsc + "[3;7H*", 2, 7, 2, "      *", -1, 0, 0},
      {"CSI moves", E::kAnsi, kEsc + "[5B" + kEsc + "[3C" + kEsc + "[2A" + kEsc + "[1D+", 3, 3, 3, "  +", -1,
       0, 0},
      {"CSI 2J keeps the cursor", E::kAnsi, "abc" + kEsc + "[2J", 0, 3, 0, "", -1, 0, 0},
      {"ASCII shows ESC as a character", E::kAscii, kEsc + "[31mA", 0, 6, 0, "\x1b[31mA", 4, 7, 0},
      {"scroll at the bottom", E::kNvk, std::string(25, '\n') + "last", 24, 4, 24, "last", -1, 0, 0},
  };
}

// Checks the cursor, one line's text and, when asked, one cell's colours; SCOPED_TRACE tags each
// failure with the row name and how it was fed.
void Check(const ParserRow& row, const TerminalScreen& screen, const std::string& how) {
  SCOPED_TRACE(std::string(row.name) + " (" + how + ")");
  EXPECT_EQ(screen.cursorLine(), row.line);
  EXPECT_EQ(screen.cursorColumn(), row.column);
  EXPECT_EQ(screen.lineText(row.checkLine), row.text);
  if (row.colourColumn >= 0) {
    EXPECT_EQ(screen.cell(row.checkLine, row.colourColumn).fg, row.fg);
    EXPECT_EQ(screen.cell(row.checkLine, row.colourColumn).bg, row.bg);
  }
}

// The split feeds are compared with the whole feed's complete dump, so every cell, colour and the
// cursor must match, not just the checked line. ASSERT ends the test at the first failing cut
// rather than repeating the same failure for later cuts.
TEST(TerminalParser, SequencesWholeCutAtEveryByteAndByteByByte) {
  for (const ParserRow& row : Rows()) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(row.input.data());
    TerminalScreen whole;
    TerminalParser p(whole);
    p.setEmulation(row.emulation);
    p.feed(bytes, row.input.size());
    Check(row, whole, "whole");
    const std::string expected = TerminalScreenDump(whole);
    for (size_t cut = 1; cut < row.input.size(); ++cut) {
      TerminalScreen s;
      TerminalParser q(s);
      q.setEmulation(row.emulation);
      q.feed(bytes, cut);
      q.feed(bytes + cut, row.input.size() - cut);
      ASSERT_EQ(TerminalScreenDump(s), expected) << row.name << " cut at " << cut;
    }
    TerminalScreen s;
    TerminalParser q(s);
    q.setEmulation(row.emulation);
    for (size_t i = 0; i < row.input.size(); ++i) q.feed(bytes + i, 1);
    EXPECT_EQ(TerminalScreenDump(s), expected) << row.name << " byte by byte";
  }
}

// feed returns true when a chunk held Ctrl-R (18), which draws nothing. A chunk ending inside ESC
// [ returns false and leaves the parser mid-sequence, so the next chunk's 42m gives 'c' at column
// 2 background 2.
TEST(TerminalParser, CtrlRAsksForARedrawAndAnIncompleteSequenceWaits) {
  TerminalScreen s;
  TerminalParser p(s);
  const uint8_t ctrlR[] = {'a', 18, 'b'};
  EXPECT_TRUE(p.feed(ctrlR, 3));
  EXPECT_EQ(s.lineText(0), "ab");
  const uint8_t part[] = {27, '['};
  EXPECT_FALSE(p.feed(part, 2));
  EXPECT_TRUE(p.inSequence());
  const uint8_t rest[] = {'4', '2', 'm', 'c'};
  p.feed(rest, 4);
  EXPECT_EQ(s.cell(0, 2).bg, 2);
}

// A line number of 100000 nines clamps to the bottom line, 24, and the parser still reaches the H
// after 100000 separators.
TEST(TerminalParser, EndlessSequenceAndHugeNumbersStayBounded) {
  TerminalScreen s;
  TerminalParser p(s);
  std::string flood = "\x1b[";
  flood += std::string(100000, '9') + ";" + std::string(100000, ';') + "H@";
  p.feed(reinterpret_cast<const uint8_t*>(flood.data()), flood.size());
  EXPECT_EQ(s.cursorLine(), 24);
  EXPECT_EQ(s.cursorColumn(), 1);  // the second parameter is missing: column 1
  EXPECT_EQ(s.cell(24, 0).ch, '@');
}

TEST(TerminalScreen, HistoryKeepsScrolledLinesUpToMaxTextLines) {
  TerminalScreen s;
  s.setMaxTextLines(100);
  TerminalParser p(s);
  for (int i = 0; i < 200; ++i) {
    const std::string line = "line " + std::to_string(i) + "\r\n";
    p.feed(reinterpret_cast<const uint8_t*>(line.data()), line.size());
  }
  ASSERT_EQ(s.history().size(), 75u);
  EXPECT_EQ(s.history().back()[0].ch, 'l');
  EXPECT_EQ(s.lineText(23), "line 199");
  s.setMaxTextLines(25);
  EXPECT_TRUE(s.history().empty());
}

// The dump is 25 text lines, one cursor line (line, then column) and 25 colour lines, 51 in all.
// The byte 0xE9 appears as its two UTF-8 bytes and the control byte 0x01 as '.'. Each colour cell
// takes two digits, fg then bg, so 80 cells make 160 characters: the first three cells are 47 and
// the rest 70.
TEST(TerminalDump, LayoutOfTextCursorAndColours) {
  TerminalScreen s;
  TerminalParser p(s);
  const std::string in = "\x1b[31;47mA\xe9\x01";
  p.feed(reinterpret_cast<const uint8_t*>(in.data()), in.size());
  const std::string dump = TerminalScreenDump(s);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < dump.size()) {
    const size_t end = dump.find('\n', pos);
    lines.push_back(dump.substr(pos, end - pos));
    pos = end + 1;
  }
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines[0], "A\xc3\xa9." + std::string(77, ' '));
  EXPECT_EQ(lines[24], std::string(80, ' '));
  EXPECT_EQ(lines[25], "cursor 0 3");
  EXPECT_EQ(lines[26].substr(0, 8), "47474770");
  EXPECT_EQ(lines[26].size(), 160u);
  std::string plain;
  for (int i = 0; i < 80; ++i) plain += "70";
  EXPECT_EQ(lines[50], plain);
}

}  // namespace
}  // namespace busprobe
