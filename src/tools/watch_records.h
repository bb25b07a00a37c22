// The watch list's definitions: 15 records of name, expression and scale, shared by the table of
// the watch window, the script words def_watch and scope, and the configuration; the same 15
// records are the plotter's channels. Also the texts the table shows and the parsing of what a
// user typed into it ("Apply"). No Qt.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace busprobe {

inline constexpr int kWatchCount = 15;
// Lengths: the table and the configuration keep names of 16 characters; `def_watch n.name` may
// give 19. Expressions: 80 in the table and the configuration, 79 from def_watch and scope, 76
// from `def_watch n.expr`.
inline constexpr size_t kWatchNameLength = 16;
inline constexpr size_t kWatchLongNameLength = 19;
inline constexpr size_t kWatchExpressionLength = 80;
inline constexpr size_t kWatchScriptExpressionLength = 79;
inline constexpr size_t kWatchExprComponentLength = 76;

struct WatchRecord {
  std::string name;
  std::string expression;
  double scaleMin = 0.0;
  double scaleMax = 100.0;
  bool changed = false;  // the table row is due for a rewrite

  // Sampled only with a name and an expression; drawn only with a range as well.
  bool sampled() const { return !name.empty() && !expression.empty(); }
  bool drawn() const { return sampled() && scaleMax - scaleMin > 0; }
  bool operator==(const WatchRecord& o) const {
    return name == o.name && expression == o.expression && scaleMin == o.scaleMin && scaleMax == o.scaleMax;
  }
};

using WatchRecords = std::array<WatchRecord, kWatchCount>;

// Curve colours by watch number, RGB written as 0xBBGGRR.
extern const std::array<uint32_t, kWatchCount> kWatchColours;

// "###0.0##": at least one decimal, at most three.
std::string FormatScaleValue(double v);
// The interval field, "#0.0##" (the same layout).
inline std::string FormatInterval(double seconds) {
  return FormatScaleValue(seconds);
}

// Text cut to `maxLen` bytes without splitting a UTF-8 sequence.
std::string CutWatchText(std::string_view text, size_t maxLen);

// A decimal float typed into the table or an edit field, blanks around it allowed. False for
// anything else (the previous value stays); a value at the floating-point overflow limit becomes
// 0, as does one that overflows.
bool ParseWatchNumber(std::string_view text, double& out);

// One row of the table as typed, and the interval field: "Apply" copies them into the records.
struct WatchTableRow {
  std::string name, expression, scaleMin, scaleMax;
};
struct WatchTableEdit {
  std::array<WatchTableRow, kWatchCount> rows;
  std::string interval;
};
// Copies the rows into the records (name and expression cut to their lengths; a scale that does
// not parse keeps its value) and takes the interval when it parses and lies in 0.001..30. True
// when anything changed that the samples depend on (an expression or the interval).
bool ApplyWatchTable(const WatchTableEdit& edit, WatchRecords& records, double& intervalSec);

// Moving a table row: the entry at `from` goes to place `to` and the entries between close up
// behind it, so "move up" and "move down" swap neighbours. Both must lie in 0..N-1.
template <typename T, size_t N>
void MoveEntry(std::array<T, N>& entries, int from, int to) {
  const auto at = [&entries](int n) { return entries.begin() + n; };
  if (from < to)
    std::rotate(at(from), at(from + 1), at(to + 1));
  else if (to < from)
    std::rotate(at(to), at(from), at(from + 1));
}
// Where the entry that stood at `n` stands after that move.
int NumberAfterMove(int n, int from, int to);
// Moves watch `from` to number `to` (the "Nr" column renumbers): the record with its name,
// expression and scale; every record that changed its number is marked `changed`. False, and
// nothing moved, when either number lies outside 0..14 or they are equal.
bool MoveWatchRecord(WatchRecords& records, int from, int to);

inline constexpr double kMinSamplingInterval = 0.001;
inline constexpr double kMaxSamplingInterval = 30.0;
inline constexpr double kDefaultSamplingInterval = 0.1;

}  // namespace busprobe
