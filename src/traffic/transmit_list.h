// The transmit list: a table of frames the user keeps at hand, each with a name, its bus,
// identifier, kind (standard or extended; classic, CAN FD or remote), data and a period. A frame
// goes out once on request, or periodically while its periodic switch is on, always through the
// common send path. Periodic frames keep their period on a fixed grid from the moment they were
// switched on: a late run of the loop neither shifts the later sends nor makes up for missed ones
// with a burst. The table lives in section "TransmitList" of the configuration; periodic
// switches always start off, so that starting the program never puts frames on a bus by itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "can/can_frame.h"

namespace busprobe {

class IniFile;

enum class TransmitKind : int { kClassic, kFd, kRemote };

struct TransmitEntry {
  std::string name;
  int bus = 0;  // 0: CAN1, 1: CAN2
  uint32_t identifier = 0x100;
  bool extended = false;
  TransmitKind kind = TransmitKind::kClassic;
  std::vector<uint8_t> data;  // a remote frame: its length only (remoteLength)
  int remoteLength = 0;
  int periodMs = 100;

  bool operator==(const TransmitEntry&) const = default;
};

// Checks an entry as the send path would need it; empty when fine, else the reason.
std::string TransmitEntryProblem(const TransmitEntry& entry);
// The frame an entry stands for (FD frames with bit-rate switch, their length rounded up to
// a valid FD length).
CanFrame TransmitEntryFrame(const TransmitEntry& entry);

// "11 22 A3" (blanks or commas between bytes; two hex digits each, or one): false with the reason
// for anything else or more than 64 bytes.
bool ParseDataBytes(const std::string& text, std::vector<uint8_t>& out, std::string& error);
std::string DataBytesText(const std::vector<uint8_t>& data);
// "123" or "0x123" (hexadecimal, as everywhere in the program); false when not a number of at
// most 29 bits.
bool ParseIdentifier(const std::string& text, uint32_t& out);

class TransmitList {
 public:
  static constexpr size_t kMaxEntries = 64;
  static constexpr int kMinPeriodMs = 1;
  static constexpr int kMaxPeriodMs = 3600000;
  static constexpr double kNever = 1e300;

  // The common send path: true when sent.
  using Send = std::function<bool(CanFrame&)>;

  size_t size() const { return rows_.size(); }
  const TransmitEntry& entry(size_t i) const { return rows_[i].entry; }
  // False when the table is full.
  bool add(const TransmitEntry& entry);
  void remove(size_t i);
  // Changes an entry; a periodic one keeps its grid unless its period changed (then it starts
  // again from nowMs).
  void update(size_t i, const TransmitEntry& entry, double nowMs);

  // Sends the entry once; false when it is not valid or the send path refused it.
  bool sendOnce(size_t i, const Send& send);
  // Periodic sending on or off; switched on, the first frame is due at once.
  void setPeriodic(size_t i, bool on, double nowMs);
  bool periodic(size_t i) const { return rows_[i].periodic; }
  void stopAll();
  uint64_t sentCount(size_t i) const { return rows_[i].sent; }
  uint64_t failedCount(size_t i) const { return rows_[i].failed; }

  // When the next periodic frame is due (kNever: none).
  double nextDueMs() const;
  // Sends every periodic frame that is due; returns how many went out.
  int runDue(double nowMs, const Send& send);

  // Section "TransmitList".
  void read(const IniFile& ini);
  void write(IniFile& ini) const;

 private:
  struct Row {
    TransmitEntry entry;
    bool periodic = false;
    double nextMs = 0;
    uint64_t sent = 0;
    uint64_t failed = 0;
  };
  bool sendRow(Row& row, const Send& send);
  std::vector<Row> rows_;
};

}  // namespace busprobe
