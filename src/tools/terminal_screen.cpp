/*
 * Keeps the terminal's character grid, cursor, colours and scrolled-off history, changed by the
 * escape parser's calls and read by the window. Text goes in through write, which stores each cell
 * with its colours already swapped for inverse video and puts off the wrap at the last column
 * until more text comes. Reaching the bottom goes through newLine, which moves the top row into
 * the bounded history before shifting the grid up. Every change sets the row's bit in changed_,
 * which takeChangedLines hands over and resets.
 */
#include "tools/terminal_screen.h"

#include <algorithm>
#include <cstring>

namespace busprobe {

const std::array<TerminalRgb, 16> kTerminalPalette = {{
    {0, 0, 0},
    {0, 0, 255},
    {0, 127, 0},
    {0, 192, 192},
    {192, 0, 0},
    {192, 0, 192},
    {255, 255, 0},
    {255, 255, 255},
    {63, 63, 63},
    {63, 63, 255},
    {0, 255, 0},
    {0, 255, 255},
    {255, 0, 0},
    {255, 0, 255},
    {192, 128, 0},
    {192, 192, 192},
}};

TerminalScreen::TerminalScreen() {
  clearScreen();
}

// Copies the text in runs that fit the rest of the current row. Example: at column 78 with 5
// characters, the first run stores 2 and leaves the cursor on column 79 with the wrap pending; the
// second run starts a new line and stores 3, ending on column 3.
void TerminalScreen::write(const uint8_t* text, size_t n) {
  // Inverse video swaps the colours as the text is stored, so the cell keeps what is shown.
  const uint8_t fg = inverse_ ? bg_ : fg_;
  const uint8_t bg = inverse_ ? fg_ : bg_;
  while (n > 0) {
    if (wrapPending_) {
      wrapPending_ = false;
      column_ = 0;
      newLine();
    }
    Line& row = grid_[static_cast<size_t>(line_)];
    const size_t room = static_cast<size_t>(kColumns - column_);
    const size_t take = std::min(room, n);
    TerminalCell* cell = &row[static_cast<size_t>(column_)];
    for (size_t i = 0; i < take; ++i) cell[i] = TerminalCell{text[i], fg, bg};
    // kLines is 25, so each row's bit fits in the 32-bit LineSet.
    changed_ |= 1u << line_;
    text += take;
    n -= take;
    column_ += static_cast<int>(take);
    if (column_ >= kColumns) {
      column_ = kColumns - 1;
      wrapPending_ = true;
    }
  }
}

void TerminalScreen::tab() {
  wrapPending_ = false;
  // Example: from column 13 the next stop is 16, so 3 blanks are written; from 75 the stop is held
  // at 79, so 4 blanks. At 79, next equals column_ and nothing is written. The blanks stop short
  // of column 80, so a tab never sets a pending wrap, and at most 8 are ever needed.
  const int next = std::min((column_ / 8 + 1) * 8, kColumns - 1);
  if (next <= column_) return;
  static const uint8_t kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  write(kBlanks, static_cast<size_t>(next - column_));
}

void TerminalScreen::lineFeed() {
  wrapPending_ = false;
  newLine();
}

void TerminalScreen::backspace() {
  wrapPending_ = false;
  if (column_ > 0) --column_;
}

// Moves down one row, or at the bottom scrolls. A history limit of 0 keeps nothing; at the limit
// the oldest line is dropped first.
void TerminalScreen::newLine() {
  if (line_ < kLines - 1) {
    ++line_;
    return;
  }
  if (historyLimit_ > 0) {
    if (history_.size() >= historyLimit_) history_.pop_front();
    history_.push_back(grid_[0]);
  }
  // The source and destination rows overlap, so the shift needs memmove rather than memcpy.
  std::memmove(&grid_[0], &grid_[1], sizeof(Line) * (kLines - 1));
  fill(kLines - 1, 0, kColumns);
  // Every row has moved, so the whole screen is marked for redrawing.
  changed_ = kAllLines;
}

// Blanks the columns from `from` up to but not including `to`.
void TerminalScreen::fill(int line, int from, int to) {
  // Cleared cells take the current colours, as text written there would.
  const TerminalCell blank{' ', fg_, bg_};
  Line& row = grid_[static_cast<size_t>(line)];
  for (int c = from; c < to; ++c) row[static_cast<size_t>(c)] = blank;
  changed_ |= 1u << line;
}

void TerminalScreen::clearScreen() {
  for (int l = 0; l < kLines; ++l) fill(l, 0, kColumns);
  line_ = column_ = 0;
  wrapPending_ = false;
  ++clears_;
}

void TerminalScreen::clearToEndOfScreen() {
  wrapPending_ = false;
  fill(line_, column_, kColumns);
  for (int l = line_ + 1; l < kLines; ++l) fill(l, 0, kColumns);
}

void TerminalScreen::clearToEndOfLine() {
  wrapPending_ = false;
  fill(line_, column_, kColumns);
}

void TerminalScreen::clearToStartOfLine() {
  wrapPending_ = false;
  // Includes the cell under the cursor, so the end is column_ + 1.
  fill(line_, 0, std::min(column_ + 1, kColumns));
}

void TerminalScreen::clearToStartOfScreen() {
  for (int l = 0; l < line_; ++l) fill(l, 0, kColumns);
  // This call also drops a pending wrap for the whole-screen erase.
  clearToStartOfLine();
}

void TerminalScreen::moveTo(int line, int column) {
  wrapPending_ = false;
  line_ = std::clamp(line, 0, kLines - 1);
  column_ = std::clamp(column, 0, kColumns - 1);
}

void TerminalScreen::resetAttributes() {
  fg_ = kDefaultFg;
  bg_ = kDefaultBg;
  inverse_ = false;
}

// A line of blanks only gives npos and so an empty string.
std::string TerminalScreen::lineText(int i) const {
  const Line& row = line(i);
  std::string text;
  text.reserve(kColumns);
  for (const TerminalCell& c : row) text.push_back(static_cast<char>(c.ch));
  const size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

void TerminalScreen::setMaxTextLines(int lines) {
  // Keeps what is beyond the screen's 25 lines: 500 gives 475 history lines, and 25 or fewer give
  // 0. Lines over a lowered limit are dropped oldest first.
  historyLimit_ = lines > kLines ? static_cast<size_t>(lines - kLines) : 0;
  while (history_.size() > historyLimit_) history_.pop_front();
}

TerminalScreen::LineSet TerminalScreen::takeChangedLines() {
  const LineSet lines = changed_;
  changed_ = 0;
  return lines;
}

}  // namespace busprobe
