/*
 * Reads, edits and writes INI-style configuration text while keeping every untouched line exactly
 * as it was. parse splits the text at CR, LF or CRLF. classify marks each line as a section
 * header, a key line or anything else, and records where the name and value lie in the raw text.
 * addLine files the lines under sections, indexing keys and section names in lower case. Lookups
 * go through find, where the first of duplicate keys wins and duplicate sections are searched in
 * file order. The setters all lead into setRaw, which rewrites a key line in place or inserts a
 * new one.
 */
#include "base/ini_file.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "base/atomic_file.h"
#include "base/guarded_file.h"
#include "base/translated_format.h"

namespace busprobe {

namespace {

// A configuration file this large is not one we wrote; reading it whole could exhaust memory.
constexpr std::size_t kMaxFileSize = 64 * 1024 * 1024;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Positions of `s` with the blanks at both ends removed, as [begin, end).
void Trim(std::string_view s, size_t& begin, size_t& end) {
  while (begin < end && IsBlank(s[begin])) ++begin;
  while (end > begin && IsBlank(s[end - 1])) --end;
}

bool HasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

// An empty string counts as untrimmed, so empty names are refused too.
bool IsTrimmed(std::string_view s) {
  return !s.empty() && !IsBlank(s.front()) && !IsBlank(s.back());
}

bool ValidSection(std::string_view s) {
  return IsTrimmed(s) && !HasLineBreak(s) && s.find(']') == std::string_view::npos;
}

// A name that classify would read back differently is refused. A key holding "=" would split
// there. One starting with "[", ";" or "#" would read as a header or a comment. Surrounding blanks
// would be trimmed away.
bool ValidKey(std::string_view k) {
  return IsTrimmed(k) && !HasLineBreak(k) && k.find('=') == std::string_view::npos && k.front() != '[' &&
         k.front() != ';' && k.front() != '#';
}

// Exactly one pair of quotes is stripped: "\"\"" gives an empty value, and a lone '"' stays.
std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  return v;
}

// Only ASCII letters are folded, so lookups ignore case for those alone.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

std::string ErrnoText(int err) {
  return std::generic_category().message(err);
}

// The reason is translated only when it is one of ReadRegularFile's fixed texts.
std::string ReadError(const Translator* translator, const std::string& path, const std::string& reason) {
  return FormatTranslated(translator, "Could not read configuration file \"%s\": %s", path.c_str(),
                          TranslatedReadReason(translator, reason).c_str());
}

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

// Offsets point into raw, so the name and value are never copied out. Comments are not stripped
// from values: "rate = 5 ; x" gives the key "rate" with the value "5 ; x". Likewise, "  [ Net ]  "
// gives the section "Net".
IniFile::Line IniFile::classify(std::string raw, std::string eol) {
  Line line;
  line.raw = std::move(raw);
  line.eol = std::move(eol);
  const std::string_view s = line.raw;
  size_t begin = 0, end = s.size();
  Trim(s, begin, end);
  if (begin == end || s[begin] == ';' || s[begin] == '#') return line;
  if (s[begin] == '[') {
    const size_t close = s.rfind(']');
    if (close == std::string_view::npos || close < begin) return line;  // garbage, kept as is
    size_t nb = begin + 1, ne = close;
    Trim(s, nb, ne);
    line.kind = Kind::kSection;
    line.nameBegin = nb;
    line.nameLen = ne - nb;
    return line;
  }
  // The first "=" splits the line: "a=b=c" gives the key "a" and the value "b=c". "=x" becomes a
  // key line with an empty name, which find never matches.
  const size_t eq = s.find('=', begin);
  if (eq == std::string_view::npos) return line;
  size_t kb = begin, ke = eq, vb = eq + 1, ve = end;
  Trim(s, kb, ke);
  Trim(s, vb, ve);
  line.kind = Kind::kKey;
  line.nameBegin = kb;
  line.nameLen = ke - kb;
  line.valueBegin = vb;
  line.valueLen = ve - vb;
  return line;
}

void IniFile::addLine(Line line) {
  // A header starts a new section. Headers with the same lower-case name collect in one index
  // list, in file order.
  if (line.kind == Kind::kSection) {
    Section sec;
    sec.hasHeader = true;
    sec.header = std::move(line);
    sectionIndex_[Lower(sec.header.name())].push_back(sections_.size());
    sections_.push_back(std::move(sec));
    return;
  }
  Section& sec = sections_.back();
  if (line.kind == Kind::kKey) {
    sec.keys.emplace(Lower(line.name()), sec.lines.size());  // the first one stays
    // keyEnd stays one past the section's last key line, and setRaw inserts new keys there.
    sec.keyEnd = sec.lines.size() + 1;
  }
  sec.lines.push_back(std::move(line));
}

IniFile IniFile::parse(std::string_view text) {
  IniFile ini;
  bool eolSeen = false;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t brk = text.find_first_of("\r\n", pos);
    if (brk == std::string_view::npos) {
      // The last line without a break gets an empty eol, so text() adds none. A text ending in a
      // break yields no empty final line, because the loop stops at the end.
      ini.addLine(classify(std::string(text.substr(pos)), ""));
      break;
    }
    size_t eolLen = 1;
    // A lone "\r" also counts as a break.
    if (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n') eolLen = 2;
    std::string eol(text.substr(brk, eolLen));
    // The file's first line break becomes eol_, which is used for every line added later.
    if (!eolSeen) ini.eol_ = eol;
    eolSeen = true;
    ini.addLine(classify(std::string(text.substr(pos, brk - pos)), std::move(eol)));
    pos = brk + eolLen;
  }
  return ini;
}

std::string IniFile::text() const {
  // Concatenating raw text and eol gives the parsed text back exactly, with edited or added lines
  // in their places.
  std::string out;
  for (const Section& sec : sections_) {
    if (sec.hasHeader) out.append(sec.header.raw).append(sec.header.eol);
    for (const Line& l : sec.lines) out.append(l.raw).append(l.eol);
  }
  return out;
}

IniFile::LoadResult IniFile::load(const std::string& path, std::string* error, const Translator* translator) {
  *this = IniFile();
  std::string data, reason;
  switch (ReadRegularFile(path, kMaxFileSize, data, &reason)) {
    case GuardedReadStatus::kOk:
      *this = parse(data);
      return LoadResult::kOk;
    case GuardedReadStatus::kMissing:
      // A missing file sets no error text.
      return LoadResult::kMissing;
    case GuardedReadStatus::kCannotOpen:
      SetError(error, ReadError(translator, path, reason));
      return LoadResult::kFailed;
    case GuardedReadStatus::kRefused:
      break;
  }
  SetError(error, ReadError(translator, path, reason));
  return LoadResult::kRefused;
}

bool IniFile::save(const std::string& path, std::string* error, const Translator* translator) const {
  // A nonzero result is an errno code, and a read-only file system gets its own message.
  if (const int err = WriteFileAtomically(path, text()); err != 0) {
    if (err == EROFS) {
      SetError(error,
               FormatTranslated(translator, "Configuration file \"%s\" is read-only: settings not saved.",
                                path.c_str()));
      return false;
    }
    SetError(error, FormatTranslated(translator, "Could not write configuration file \"%s\": %s",
                                     path.c_str(), ErrnoText(err).c_str()));
    return false;
  }
  return true;
}

std::optional<IniFile::Position> IniFile::find(std::string_view section, std::string_view key) const {
  // An empty key is never found.
  if (key.empty()) return std::nullopt;
  const std::string lowerKey = Lower(key);
  auto search = [&](size_t index) -> std::optional<Position> {
    const auto it = sections_[index].keys.find(lowerKey);
    if (it == sections_[index].keys.end()) return std::nullopt;
    return Position{index, it->second};
  };
  // Keys ahead of the first header belong to the unnamed section.
  if (section.empty()) {
    if (auto p = search(0)) return p;
  }
  // When section is empty, headers written as "[]" or "[ ]" are also indexed under "" and are
  // searched after the unnamed section.
  const auto found = sectionIndex_.find(Lower(section));
  if (found == sectionIndex_.end()) return std::nullopt;
  for (size_t index : found->second) {
    if (auto p = search(index)) return p;
  }
  return std::nullopt;
}

bool IniFile::has(std::string_view section, std::string_view key) const {
  return find(section, key).has_value();
}

std::string IniFile::getString(std::string_view section, std::string_view key, std::string_view def) const {
  const auto p = find(section, key);
  if (!p) return std::string(def);
  const Line& l = sections_[p->section].lines[p->line];
  // The value was already trimmed by classify; one pair of surrounding quotes is then removed.
  return std::string(Unquote(std::string_view(l.raw).substr(l.valueBegin, l.valueLen)));
}

int IniFile::getInt(std::string_view section, std::string_view key, int def) const {
  const std::string v = getString(section, key, "");
  size_t i = 0;
  bool negative = false;
  // Blanks are not skipped here, but the value was trimmed on parsing.
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  const size_t firstDigit = i;
  // Kept one beyond INT_MAX's magnitude so that INT_MIN itself still reads exactly.
  constexpr int64_t kLimit = static_cast<int64_t>(INT_MAX) + 1;
  int64_t magnitude = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (v[i] - '0');
    if (magnitude > kLimit) magnitude = kLimit;
  }
  // With no digits, as in "", "abc" or "-", the default is returned. Trailing text is ignored:
  // "12ms" reads 12. For "-99999999999", the magnitude stops at kLimit and gives INT_MIN;
  // "99999999999" gives INT_MAX.
  if (i == firstDigit) return def;
  if (negative) return static_cast<int>(-magnitude);
  return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

double IniFile::getDouble(std::string_view section, std::string_view key, double def) const {
  const std::string v = getString(section, key, "");
  const char* first = v.data();
  const char* last = v.data() + v.size();
  // from_chars takes no leading "+". It is skipped only when a digit or "." follows, so "+" and
  // "+-1" still fail.
  if (first != last && *first == '+' && first + 1 != last &&
      (first[1] == '.' || (first[1] >= '0' && first[1] <= '9')))
    ++first;
  double d = 0.0;
  const auto r = std::from_chars(first, last, d);
  // The text after the number is not checked, so "1.5s" reads 1.5. Out-of-range, "inf" and "nan"
  // values give the default.
  if (r.ec != std::errc() || !std::isfinite(d)) return def;
  return d;
}

bool IniFile::setRaw(std::string_view section, std::string_view key, std::string_view encodedValue) {
  if (!ValidSection(section) || !ValidKey(key)) return false;
  if (const auto p = find(section, key)) {
    Line& l = sections_[p->section].lines[p->line];
    // The key keeps the spelling the file had; only the value and what followed it change.
    std::string raw = l.raw.substr(0, l.nameBegin + l.nameLen) + "=" + std::string(encodedValue);
    // Reclassifying recomputes the offsets, and the line keeps its own break.
    l = classify(std::move(raw), std::move(l.eol));
    return true;
  }
  Line keyLine = classify(std::string(key) + "=" + std::string(encodedValue), eol_);
  const auto found = sectionIndex_.find(Lower(section));
  if (found != sectionIndex_.end()) {
    // Of duplicate sections, the first one gets the new key.
    Section& sec = sections_[found->second.front()];
    // After the section's last key, so that comments and blank lines ahead of the next section
    // stay with that section.
    const size_t insertAt = sec.keyEnd++;
    Line& before = insertAt == 0 ? sec.header : sec.lines[insertAt - 1];
    if (before.eol.empty()) before.eol = eol_;  // it was the file's last line
    sec.keys.emplace(Lower(key), insertAt);
    sec.lines.insert(sec.lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(keyLine));
    return true;
  }
  Section& last = sections_.back();
  // lastLine is null only when the last section has neither a header nor lines, as in an empty
  // file; no blank line is added then.
  Line* lastLine = !last.lines.empty() ? &last.lines.back() : (last.hasHeader ? &last.header : nullptr);
  if (lastLine) {
    if (lastLine->eol.empty()) lastLine->eol = eol_;
    // A blank line ahead of a new section, as people write them.
    size_t b = 0, e = lastLine->raw.size();
    Trim(lastLine->raw, b, e);
    if (b != e) addLine(classify("", eol_));
  }
  // addLine indexes the new header, so later calls find the section.
  addLine(classify("[" + std::string(section) + "]", eol_));
  addLine(std::move(keyLine));
  return true;
}

bool IniFile::setString(std::string_view section, std::string_view key, std::string_view value) {
  const size_t brk = value.find_first_of("\r\n");
  // The value is cut at its first line break, so it cannot add lines: "a\nb" stores "a".
  if (brk != std::string_view::npos) value = value.substr(0, brk);
  // A value is quoted when parsing would change it. Leading or trailing blanks would be trimmed,
  // and a value already wrapped in quotes would lose them in getString. For example, " x" is
  // stored as "\" x\"".
  const bool quote = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                                        (value.size() >= 2 && value.front() == '"' && value.back() == '"'));
  if (!quote) return setRaw(section, key, value);
  return setRaw(section, key, "\"" + std::string(value) + "\"");
}

bool IniFile::setInt(std::string_view section, std::string_view key, int value) {
  return setRaw(section, key, std::to_string(value));
}

bool IniFile::setDouble(std::string_view section, std::string_view key, double value) {
  char buf[64];
  // The shortest text that reads back as the same double.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return setRaw(section, key, std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

bool IniFile::setDoubleFixed(std::string_view section, std::string_view key, double value, int width,
                             int decimals) {
  decimals = decimals < 0 ? 0 : (decimals > 17 ? 17 : decimals);
  // Room for the 309 integer digits of the largest double, sign, point and decimals.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  std::string text(buf, static_cast<size_t>(r.ptr - buf));
  // Padding goes before the number. For example, 1.5 with width 6 and decimals 2 is written as "
  // 1.50". classify trims that padding off the value, so getDouble still reads 1.5.
  if (width > 0 && text.size() < static_cast<size_t>(width))
    text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  return setRaw(section, key, text);
}

}  // namespace busprobe
