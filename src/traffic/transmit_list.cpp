/*
 * Parses and formats the text fields of transmit entries, checks an entry and turns it into a
 * CanFrame, and keeps the table rows with their periodic schedule and send counters. Every send,
 * single or periodic, goes through sendRow, which skips an entry that TransmitEntryProblem rejects
 * and counts the result of the caller's Send. The caller drives the timing: nextDueMs gives the
 * earliest due time, and runDue sends what is due at the nowMs it is given. read and write map the
 * rows to numbered keys of one configuration section. Periodic state is never stored, so loaded
 * rows start switched off.
 */
#include "traffic/transmit_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/ini_file.h"

namespace busprobe {

namespace {

constexpr char kSection[] = "TransmitList";

// Returns -1 for anything that is not a hex digit, so callers test for a negative value rather
// than catching an error.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Any kind other than fd or remote is written as "classic". read maps unknown texts back to
// classic in the same way.
const char* KindKey(TransmitKind kind) {
  return kind == TransmitKind::kFd ? "fd" : kind == TransmitKind::kRemote ? "remote" : "classic";
}

// Numbered configuration keys, e.g. Key("Data", 3) gives "Data3".
std::string Key(const char* name, size_t i) {
  return name + std::to_string(i);
}

}  // namespace

// Bytes go into a local vector, and out is assigned only on success, so a failed parse leaves the
// caller's data unchanged. Empty or blank-only text succeeds with no bytes.
bool ParseDataBytes(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  std::vector<uint8_t> bytes;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == ',' || c == '\t') {
      ++i;
      continue;
    }
    const int hi = HexDigit(c);
    if (hi < 0) {
      // Quotes up to four characters from the bad position, so the user sees where parsing
      // stopped.
      error = "not a hexadecimal byte: \"" + text.substr(i, 4) + "\"";
      return false;
    }
    int value = hi;
    ++i;
    // Takes a second digit if there is one: "1 23" gives 01 23, while "5" alone is 05.
    if (i < text.size() && HexDigit(text[i]) >= 0) {
      value = value * 16 + HexDigit(text[i]);
      ++i;
    }
    // A third digit in a row is an error rather than the start of the next byte, so "123" is
    // rejected and not read as 12 03.
    if (i < text.size() && HexDigit(text[i]) >= 0) {
      error = "bytes are two hexadecimal digits each, separated by blanks";
      return false;
    }
    // The check comes before the push, so exactly 64 bytes pass and the 65th fails.
    if (bytes.size() == 64) {
      error = "more than 64 data bytes";
      return false;
    }
    bytes.push_back(static_cast<uint8_t>(value));
  }
  out = std::move(bytes);
  return true;
}

std::string DataBytesText(const std::vector<uint8_t>& data) {
  std::string text;
  char byte[4];
  for (uint8_t b : data) {
    std::snprintf(byte, sizeof byte, "%02X", b);
    if (!text.empty()) text += ' ';
    text += byte;
  }
  return text;
}

bool ParseIdentifier(const std::string& text, uint32_t& out) {
  std::string t = text;
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  while (!t.empty() && t.back() == ' ') t.pop_back();
  // The prefix is stripped only when something follows it. "0x" alone stays as it is and then
  // fails on the 'x'.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
  // Eight hex digits are the most a uint32_t can take without overflow. Anything above 29 bits is
  // rejected after the loop.
  if (t.empty() || t.size() > 8) return false;
  uint32_t value = 0;
  for (char c : t) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  if (value > CanFrame::kIdMask) return false;
  out = value;
  return true;
}

std::string TransmitEntryProblem(const TransmitEntry& e) {
  if (e.bus < 0 || e.bus > 1) return "the bus is CAN1 or CAN2";
  if (e.identifier > CanFrame::kIdMask) return "the identifier has more than 29 bits";
  // Rejects, for example, 0x800 without the extended flag, rather than quietly turning it into an
  // extended identifier.
  if (!e.extended && e.identifier > 0x7FF) return "a standard identifier is at most 7FF (choose extended)";
  if (e.kind == TransmitKind::kRemote) {
    if (e.remoteLength < 0 || e.remoteLength > 8) return "a remote frame asks for 0 to 8 bytes";
  } else if (e.data.size() > (e.kind == TransmitKind::kFd ? 64u : 8u)) {
    return "a classic frame carries at most 8 bytes (choose FD for more)";
  }
  if (e.periodMs < TransmitList::kMinPeriodMs || e.periodMs > TransmitList::kMaxPeriodMs)
    return "the period is 1 to 3600000 ms";
  return {};
}

CanFrame TransmitEntryFrame(const TransmitEntry& e) {
  CanFrame f;
  // The identifier is masked to 29 bits even though TransmitEntryProblem already rejects larger
  // ones. The extended flag is ORed in above those bits.
  f.id = (e.identifier & CanFrame::kIdMask) | (e.extended ? CanFrame::kExtended : 0u);
  f.setBus(e.bus);
  if (e.kind == TransmitKind::kRemote) {
    f.rtr = 1;
    // The clamp repeats the 0..8 range check, so a remote frame never asks for more than 8 bytes.
    f.length = static_cast<uint8_t>(std::clamp(e.remoteLength, 0, 8));
    return f;
  }
  const size_t n = std::min<size_t>(e.data.size(), 64);
  std::copy_n(e.data.begin(), n, f.data);
  f.length = static_cast<uint8_t>(n);
  if (e.kind == TransmitKind::kFd) {
    f.fdFlags = CanFrame::kFdf | CanFrame::kBrs;
    // The length is rounded up after the copy, so the bytes between the data and the rounded
    // length are whatever the CanFrame already held there.
    f.length = static_cast<uint8_t>(CanRoundUpFdLength(f.length));
  }
  return f;
}

bool TransmitList::add(const TransmitEntry& entry) {
  // Refuses the 65th row (kMaxEntries is 64). add does not check the entry; an invalid one can be
  // stored, and sendRow then refuses to send it.
  if (rows_.size() >= kMaxEntries) return false;
  rows_.push_back(Row{entry});
  return true;
}

void TransmitList::remove(size_t i) {
  if (i < rows_.size()) rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
}

void TransmitList::update(size_t i, const TransmitEntry& entry, double nowMs) {
  if (i >= rows_.size()) return;
  Row& row = rows_[i];
  const bool newPeriod = row.entry.periodMs != entry.periodMs;
  row.entry = entry;
  // With an unchanged period the grid is kept; with a new one the row is due at once, at nowMs.
  if (row.periodic && newPeriod) row.nextMs = nowMs;
  // A frame that cannot go out any more stops rather than failing on every period.
  if (!TransmitEntryProblem(entry).empty()) row.periodic = false;
}

bool TransmitList::sendRow(Row& row, const Send& send) {
  // An invalid entry is neither sent nor counted as failed. Only a refusal from the send path
  // counts as a failure.
  if (!TransmitEntryProblem(row.entry).empty()) return false;
  CanFrame frame = TransmitEntryFrame(row.entry);
  const bool ok = send(frame);
  // Picks the counter by reference and increments it.
  ++(ok ? row.sent : row.failed);
  return ok;
}

bool TransmitList::sendOnce(size_t i, const Send& send) {
  return i < rows_.size() && sendRow(rows_[i], send);
}

void TransmitList::setPeriodic(size_t i, bool on, double nowMs) {
  if (i >= rows_.size()) return;
  Row& row = rows_[i];
  // An invalid entry cannot be switched on, so it never fails on every period.
  if (on && !TransmitEntryProblem(row.entry).empty()) on = false;
  // Only a switch from off to on restarts the grid. Switching on a row that is already periodic
  // keeps its next due time.
  if (on && !row.periodic) row.nextMs = nowMs;
  row.periodic = on;
}

void TransmitList::stopAll() {
  for (Row& row : rows_) row.periodic = false;
}

double TransmitList::nextDueMs() const {
  double next = kNever;
  for (const Row& row : rows_)
    if (row.periodic) next = std::min(next, row.nextMs);
  return next;
}

int TransmitList::runDue(double nowMs, const Send& send) {
  int sent = 0;
  for (Row& row : rows_) {
    if (!row.periodic || row.nextMs > nowMs) continue;
    // The row's time advances even when the send fails, so a failing frame is retried one period
    // later rather than on every call.
    if (sendRow(row, send)) ++sent;
    // The next send stays on the grid that started when the frame was switched on. A loop that
    // was held up for several periods sends once now and skips the sends it missed.
    const double period = row.entry.periodMs;
    row.nextMs += period;
    // Example: period 100, nextMs 1000, nowMs 1350. After the send nextMs is 1100, which is still
    // due, so floor(250/100 + 1) = 3 periods are added and nextMs becomes 1400. If nowMs were
    // exactly 1100, one period would be added, giving 1200.
    if (row.nextMs <= nowMs) row.nextMs += std::floor((nowMs - row.nextMs) / period + 1) * period;
  }
  return sent;
}

void TransmitList::read(const IniFile& ini) {
  rows_.clear();
  // A negative or excessive Count is clamped to 0..64, so a damaged file never creates more rows
  // than add would allow.
  const int count = std::clamp(ini.getInt(kSection, "Count", 0), 0, static_cast<int>(kMaxEntries));
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    TransmitEntry e;
    e.name = ini.getString(kSection, Key("Name", i), "");
    // The file stores buses as 1 and 2. Out-of-range values are clamped onto CAN1 or CAN2 before
    // the conversion to 0-based.
    e.bus = std::clamp(ini.getInt(kSection, Key("Bus", i), 1), 1, 2) - 1;
    uint32_t id = 0;
    // An unreadable identifier keeps the TransmitEntry default instead of failing the whole row.
    if (ParseIdentifier(ini.getString(kSection, Key("Id", i), "100"), id)) e.identifier = id;
    e.extended = ini.getInt(kSection, Key("Extended", i), 0) != 0;
    const std::string kind = ini.getString(kSection, Key("Kind", i), "classic");
    e.kind = kind == "fd"       ? TransmitKind::kFd
             : kind == "remote" ? TransmitKind::kRemote
                                : TransmitKind::kClassic;
    std::string error;
    // The parse error is ignored on purpose: with bad data text the entry keeps its empty data.
    ParseDataBytes(ini.getString(kSection, Key("Data", i), ""), e.data, error);
    e.remoteLength = std::clamp(ini.getInt(kSection, Key("RemoteLength", i), 0), 0, 8);
    e.periodMs = std::clamp(ini.getInt(kSection, Key("Period_ms", i), 100), kMinPeriodMs, kMaxPeriodMs);
    // Row{e} starts with periodic off and zero counters, whatever was running when the file was
    // written.
    rows_.push_back(Row{e});
  }
}

void TransmitList::write(IniFile& ini) const {
  ini.setInt(kSection, "Count", static_cast<int>(rows_.size()));
  char id[16];
  for (size_t i = 0; i < rows_.size(); ++i) {
    const TransmitEntry& e = rows_[i].entry;
    ini.setString(kSection, Key("Name", i), e.name);
    ini.setInt(kSection, Key("Bus", i), e.bus + 1);
    // Written as bare hex without "0x"; ParseIdentifier reads it back as hex, so the round trip is
    // exact.
    std::snprintf(id, sizeof id, "%X", static_cast<unsigned>(e.identifier));
    ini.setString(kSection, Key("Id", i), id);
    ini.setInt(kSection, Key("Extended", i), e.extended ? 1 : 0);
    ini.setString(kSection, Key("Kind", i), KindKey(e.kind));
    ini.setString(kSection, Key("Data", i), DataBytesText(e.data));
    ini.setInt(kSection, Key("RemoteLength", i), e.remoteLength);
    ini.setInt(kSection, Key("Period_ms", i), e.periodMs);
  }
}

}  // namespace busprobe
