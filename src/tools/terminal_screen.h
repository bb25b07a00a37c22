// The text terminal's screen: a grid of 25 lines by 80 columns, each cell a character byte with a
// foreground and a background colour index (0..15), the cursor, the colours new text gets, and
// the lines scrolled off the top (kept up to the "MaxTextLines" setting, so the window can show
// and copy what scrolled away). The escape parser writes into it; the window and the headless
// screen dump read it. It also tells which lines changed since the window last drew them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>

namespace busprobe {

struct TerminalRgb {
  uint8_t red, green, blue;
};

// The display colours of the 16 colour indices.
extern const std::array<TerminalRgb, 16> kTerminalPalette;

struct TerminalCell {
  uint8_t ch = ' ';
  uint8_t fg = 7;
  uint8_t bg = 0;
  bool operator==(const TerminalCell&) const = default;
};

class TerminalScreen {
 public:
  static constexpr int kLines = 25;
  static constexpr int kColumns = 80;
  static constexpr uint8_t kDefaultFg = 7;
  static constexpr uint8_t kDefaultBg = 0;
  using Line = std::array<TerminalCell, kColumns>;
  // One bit per screen line.
  using LineSet = uint32_t;
  static constexpr LineSet kAllLines = (1u << kLines) - 1;

  TerminalScreen();

  // --- what the escape parser does
  // Printable text at the cursor with the current colours. A character written into the last
  // column leaves the cursor there; the line wraps only when the next character comes, so a line
  // of exactly 80 characters followed by CR LF takes one screen line, not two, and one on the
  // bottom line does not scroll before anything follows it.
  void write(const uint8_t* text, size_t n);
  void put(uint8_t ch) { write(&ch, 1); }
  // Blanks up to the next multiple of 8; the last stop is the last column (a tab never wraps).
  void tab();
  void carriageReturn() {
    column_ = 0;
    wrapPending_ = false;
  }
  void lineFeed();
  void backspace();
  void clearScreen();  // and cursor home
  void home() { moveTo(0, 0); }
  void clearToEndOfScreen();
  void clearToEndOfLine();
  void clearToStartOfLine();
  void clearToStartOfScreen();
  // Clamped to the screen.
  void moveTo(int line, int column);
  void setForeground(int index) { fg_ = static_cast<uint8_t>(index & 15); }
  void setBackground(int index) { bg_ = static_cast<uint8_t>(index & 15); }
  void setInverse(bool on) { inverse_ = on; }
  // Colours back to 7 on 0, inverse off.
  void resetAttributes();

  // --- what the window and the dump read
  const Line& line(int i) const { return grid_[static_cast<size_t>(i)]; }
  const TerminalCell& cell(int line, int column) const {
    return grid_[static_cast<size_t>(line)][static_cast<size_t>(column)];
  }
  int cursorLine() const { return line_; }
  int cursorColumn() const { return column_; }
  uint8_t foreground() const { return fg_; }
  uint8_t background() const { return bg_; }
  bool inverse() const { return inverse_; }
  // The text of a screen line without trailing blanks.
  std::string lineText(int i) const;

  // Lines scrolled off the top, oldest first; at most historyLimit().
  const std::deque<Line>& history() const { return history_; }
  size_t historyLimit() const { return historyLimit_; }
  // "MaxTextLines": the screen's 25 lines and the history together (25 keeps no history).
  void setMaxTextLines(int lines);

  // Lines changed since the last call, and whether the whole screen moved (a scroll or a clear).
  LineSet takeChangedLines();
  bool changed() const { return changed_ != 0; }
  // How often the screen was cleared: the redraw throttle waits a little after each clear.
  uint64_t clearCount() const { return clears_; }

 private:
  void newLine();
  void fill(int line, int from, int to);

  std::array<Line, kLines> grid_;
  std::deque<Line> history_;
  size_t historyLimit_ = 500 - kLines;
  int line_ = 0, column_ = 0;
  // The last column was written: the next character goes to the start of the next line. Every
  // cursor move, erase and control character forgets it.
  bool wrapPending_ = false;
  uint8_t fg_ = kDefaultFg, bg_ = kDefaultBg;
  bool inverse_ = false;
  LineSet changed_ = kAllLines;
  uint64_t clears_ = 0;
};

}  // namespace busprobe
