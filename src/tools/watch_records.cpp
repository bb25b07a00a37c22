/*
 * Implements the watch records' helpers: the curve colour table, the text layout of scales and the
 * interval, and byte-length cutting that respects UTF-8. It also parses typed numbers, copies an
 * edited table into the records and moves a record to another number. ApplyWatchTable runs each
 * row through CutWatchText and ParseWatchNumber and reports whether sampling must start a new run.
 * MoveWatchRecord rotates the array with MoveEntry and marks every row whose number changed.
 */
#include "tools/watch_records.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace busprobe {

const std::array<uint32_t, kWatchCount> kWatchColours = {0x3F3FFF, 0x00FF00, 0xFF3F3F, 0xFF00CF, 0x00CFFF,
                                                         0xCFCF00, 0x00AFAF, 0x0000AF, 0x00AF00, 0xBF0000,
                                                         0xBF009F, 0x009FCF, 0xAFAF00, 0x00CFCF, 0x7F7F7F};

std::string FormatScaleValue(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", v);
  std::string s = text;
  const size_t dot = s.find('.');
  if (dot == std::string::npos) return s;
  while (s.size() > dot + 2 && s.back() == '0') s.pop_back();
  // "-0.0" for a tiny negative value reads as noise in a table of scales.
  if (s == "-0.0") s = "0.0";
  return s;
}

std::string CutWatchText(std::string_view text, size_t maxLen) {
  if (text.size() <= maxLen) return std::string(text);
  size_t n = maxLen;
  // Back off continuation bytes so the cut falls before a whole character.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n));
}

bool ParseWatchNumber(std::string_view text, double& out) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty() || text.size() > 64) return false;
  // Hexadecimal floats, "inf" and "nan" are what strtod takes but no user means in a scale.
  for (char ch : text)
    if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+' || ch == 'e' || ch == 'E'))
      return false;
  const std::string s(text);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  // Anything left unparsed fails, e.g. "1.2.3" stops at the second dot and "1e" stops at the e.
  if (end != s.c_str() + s.size()) return false;
  // ERANGE with a magnitude above 1 is an overflow; an underflow leaves a tiny value, which is
  // kept as parsed.
  if (errno == ERANGE && std::fabs(v) > 1.0) {
    out = 0.0;
    return true;
  }
  out = (std::fabs(v) >= DBL_MAX) ? 0.0 : v;
  return true;
}

bool ApplyWatchTable(const WatchTableEdit& edit, WatchRecords& records, double& intervalSec) {
  bool restart = false;
  for (int i = 0; i < kWatchCount; ++i) {
    const WatchTableRow& row = edit.rows[static_cast<size_t>(i)];
    WatchRecord& r = records[static_cast<size_t>(i)];
    // The copy is compared after the edit; changed is not part of operator==, so only name,
    // expression and scale count.
    const WatchRecord before = r;
    r.name = CutWatchText(row.name, kWatchNameLength);
    r.expression = CutWatchText(row.expression, kWatchExpressionLength);
    double v = 0;
    if (ParseWatchNumber(row.scaleMin, v)) r.scaleMin = v;
    if (ParseWatchNumber(row.scaleMax, v)) r.scaleMax = v;
    if (!(r == before)) r.changed = true;
    // Emptying or filling a name also switches sampling, so it restarts like an expression change;
    // a scale change only marks the row.
    if (r.expression != before.expression || r.sampled() != before.sampled()) restart = true;
  }
  double interval = 0;
  // An interval equal to the current one neither replaces it nor restarts.
  if (ParseWatchNumber(edit.interval, interval) && interval >= kMinSamplingInterval &&
      interval <= kMaxSamplingInterval && interval != intervalSec) {
    intervalSec = interval;
    restart = true;
  }
  return restart;
}

int NumberAfterMove(int n, int from, int to) {
  if (n == from) return to;
  // E.g. a move from 2 to 5: entry 2 goes to 5, entries 3..5 close up to 2..4, and the others
  // stay.
  if (from < to && n > from && n <= to) return n - 1;
  if (to < from && n >= to && n < from) return n + 1;
  return n;
}

bool MoveWatchRecord(WatchRecords& records, int from, int to) {
  if (from < 0 || from >= kWatchCount || to < 0 || to >= kWatchCount || from == to) return false;
  MoveEntry(records, from, to);
  // Only the numbers between from and to, both included, changed their place.
  for (int n = std::min(from, to); n <= std::max(from, to); ++n)
    records[static_cast<size_t>(n)].changed = true;
  return true;
}

}  // namespace busprobe
