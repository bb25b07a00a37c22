/*
 * Loads and saves the dictionary scanner's settings, parses and prints its excluded index ranges,
 * and steps a scan through indexes and sub-indexes. Reading and writing go through one visitor
 * template, so both use the same keys and defaults. A scan calls start(), then alternates
 * nextObject() with recordResult() for that read's outcome until nextObject() returns false;
 * finalStatusText() then reports the counts gathered along the way.
 */
#include "canopen/dictionary_scanner.h"

#include <algorithm>
#include <cstdio>

#include "base/ini_file.h"
#include "base/number_lex.h"
#include "base/settings_keys.h"
#include "base/translated_format.h"
#include "canopen/sdo_abort_text.h"

namespace busprobe {
namespace {

constexpr int kLastIndex = 0xFFFF;
constexpr uint32_t kAbortNoSubIndex = 0x06090011;

// The reader and the writer both walk this list. Each slot of s.excluded gets its own numbered
// ExcludeFrom/ExcludeTo pair, with 0 as the default.
template <class S, class V>
void VisitDictionaryScan(S& s, V& v) {
  const DictionaryScanSettings d;
  const char* sec = "CANopenODScanner";
  v.integer(sec, "ScanFrom", s.scanFrom, d.scanFrom);
  v.integer(sec, "ScanTo", s.scanTo, d.scanTo);
  for (size_t i = 0; i < s.excluded.size(); ++i) {
    v.integer(sec, IndexedKey("ExcludeFrom", i), s.excluded[i].first, 0);
    v.integer(sec, IndexedKey("ExcludeTo", i), s.excluded[i].last, 0);
  }
  v.integer(sec, "Options", s.options, d.options);
}

// Values outside 0..0xFFFF fall back, so a stored -1 or 0x10000 becomes the default.
int ClampedIndex(int value, int fallback) {
  return value >= 0 && value <= kLastIndex ? value : fallback;
}

void SkipBlanks(std::string_view text, size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
}

// Hexadecimal digits at `pos`, after an optional "0x"; false when there are none. Values past
// 0xFFFF are taken as 0xFFFF: no index lies beyond.
bool ScanHexIndex(std::string_view text, size_t& pos, int& value) {
  // pos moves past the digits only when there are some. For example, "0x1A2B3" yields 0xFFFF.
  pos += HexPrefixLength(text.substr(pos), false);
  const char* p = text.data() + pos;
  uint64_t v = 0;
  const int digits = ScanDigits(p, text.data() + text.size(), 16, 8, v);
  if (digits == 0) return false;
  pos = static_cast<size_t>(p - text.data());
  value = v > kLastIndex ? kLastIndex : static_cast<int>(v);
  return true;
}

// Blanks, then a hex digit, must come first; otherwise the range is returned as constructed.
// "2000-20FF" gives 0x2000..0x20FF, while "2000-" or "2000-zz" gives 0x2000 alone.
DictionaryScanRange ParseExcludedEntry(std::string_view entry) {
  DictionaryScanRange range;
  size_t pos = 0;
  SkipBlanks(entry, pos);
  if (pos >= entry.size() || HexDigitValue(entry[pos]) < 0) return range;
  if (!ScanHexIndex(entry, pos, range.first)) return range;
  range.last = range.first;
  SkipBlanks(entry, pos);
  if (pos < entry.size() && entry[pos] == '-') {
    ++pos;
    SkipBlanks(entry, pos);
    int last = range.first;
    if (ScanHexIndex(entry, pos, last)) range.last = last;
  }
  return range;
}

}  // namespace

bool DictionaryScanRange::contains(int index) const {
  // A slot whose last index lies below its first (a hand-edited file) is its first index alone.
  return !empty() && index >= first && index <= std::max(first, last);
}

void ReadDictionaryScanSettings(const IniFile& ini, DictionaryScanSettings& s) {
  SettingsReader r(ini);
  VisitDictionaryScan(s, r);
  const DictionaryScanSettings d;
  // Clamping happens after reading, so out-of-range numbers from a hand-edited file become
  // defaults, or 0 for exclusion slots.
  s.scanFrom = ClampedIndex(s.scanFrom, d.scanFrom);
  s.scanTo = ClampedIndex(s.scanTo, d.scanTo);
  for (DictionaryScanRange& range : s.excluded) {
    range.first = ClampedIndex(range.first, 0);
    range.last = ClampedIndex(range.last, 0);
  }
}

void WriteDictionaryScanSettings(IniFile& ini, const DictionaryScanSettings& s) {
  SettingsWriter w(ini);
  VisitDictionaryScan(s, w);
}

// Each comma-separated field fills the next slot; fields beyond the last slot are dropped and
// unfilled slots stay default. For example, "1000, 2000-20FF" fills slots 0 and 1.
DictionaryScanExclusions ParseExcludedRanges(std::string_view text) {
  DictionaryScanExclusions out{};
  size_t start = 0;
  for (size_t slot = 0; slot < out.size() && start <= text.size(); ++slot) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    out[slot] = ParseExcludedEntry(text.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

std::string ExcludedRangesText(const DictionaryScanExclusions& excluded) {
  std::string text;
  for (const DictionaryScanRange& range : excluded) {
    if (range.empty()) continue;
    char buf[32];
    // An inverted or single-index range prints as its first index, which matches how contains()
    // treats it.
    if (range.last > range.first)
      std::snprintf(buf, sizeof buf, "0x%04X-0x%04X", static_cast<unsigned>(range.first),
                    static_cast<unsigned>(range.last));
    else
      std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(range.first));
    if (!text.empty()) text += ", ";
    text += buf;
  }
  return text;
}

int ParseScanIndex(std::string_view text, int fallback) {
  size_t pos = 0;
  SkipBlanks(text, pos);
  int value = fallback;
  return ScanHexIndex(text, pos, value) ? value : fallback;
}

void DictionaryScanner::start(const DictionaryScanSettings& settings) {
  settings_ = settings;
  index_ = -1;
  subIndex_ = kIndexDone;
  objectsRead_ = 0;
  accessErrors_ = 0;
  progress_.clear();
  lastError_.clear();
}

// The loop repeats until no range moves `next`, because jumping past one range can land inside
// another. With exclusions 0x1000-0x1FFF and 0x2000, starting from 0x0FFF gives 0x1000, then
// 0x2000, then 0x2001. The result can be 0x10000, past every index.
int DictionaryScanner::NextIndex(int current, const DictionaryScanSettings& settings) {
  int next = std::max(current + 1, settings.scanFrom);
  for (bool moved = true; moved && next <= kLastIndex;) {
    moved = false;
    for (const DictionaryScanRange& range : settings.excluded) {
      if (!range.contains(next)) continue;
      next = std::max(range.first, range.last) + 1;
      moved = true;
    }
  }
  return next;
}

// An absence code means the object is not there, rather than an access error.
bool DictionaryScanner::IsAbsenceCode(uint32_t abortCode) {
  return (abortCode & 0xFFFF0000u) == 0x06020000u || abortCode == kAbortNoSubIndex;
}

// kIndexDone means the current index is finished, and start() sets it so the first call moves to
// the first index. The call returns false once the next index passes scanTo; index_ keeps its last
// value.
bool DictionaryScanner::nextObject(uint16_t& index, uint8_t& subIndex) {
  if (subIndex_ >= kIndexDone) {
    const int next = NextIndex(index_, settings_);
    if (next > settings_.scanTo || next > kLastIndex) return false;
    index_ = next;
    subIndex_ = 0;
  }
  index = static_cast<uint16_t>(index_);
  subIndex = static_cast<uint8_t>(subIndex_);
  progress_ = FormatTranslated(translator_, "Reading  0x%04lX.%02lX", static_cast<unsigned long>(index),
                               static_cast<unsigned long>(subIndex));
  return true;
}

// A successful read advances to the next sub-index of the same index, and any failure ends that
// index. Absence codes end it quietly. Other aborts are counted and described, and they stop the
// scan only when stopOnError() is set. `sub` keeps the failed sub-index for the message.
bool DictionaryScanner::recordResult(bool ok, uint32_t abortCode) {
  if (ok) {
    ++objectsRead_;
    ++subIndex_;
    return true;
  }
  const int sub = subIndex_;
  subIndex_ = kIndexDone;
  if (IsAbsenceCode(abortCode)) return true;
  ++accessErrors_;
  lastError_ = FormatTranslated(translator_, "Obj 0x%04lX.%02lX: abort code=0x%08lX=%s",
                                static_cast<unsigned long>(index_), static_cast<unsigned long>(sub),
                                static_cast<unsigned long>(abortCode),
                                TranslatedText(translator_, SdoAbortText(abortCode).data()));
  return !settings_.stopOnError();
}

std::string DictionaryScanner::finalStatusText() const {
  return FormatTranslated(translator_, "Finished reading OD,  %d objects accessed,  %d access error(s) .",
                          objectsRead_, accessErrors_);
}

}  // namespace busprobe
