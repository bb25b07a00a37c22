/*
 * Drives the CANopen firmware update over SDO: Discover finds the coupler node and fills the
 * device list from the names it reads, then Program and Verify send text commands to the chosen
 * devices and compare their CRC replies with the image. Every transfer goes through
 * RunBlockingTransfer on the SdoClientPort, addressed to node_. The status text, the error flag,
 * the counters and the byte progress are members the window reads, and each change is announced
 * through onProgress. Discover has to run first, because Program and Verify refuse to start while
 * node_ is 0. busy_ keeps a second run from starting inside the first, and Stop only sets abort_,
 * which the loops check between transfers.
 */
#include "firmware/canopen_boot_protocol.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/canopen_types.h"
#include "firmware/text_format.h"

namespace busprobe {
namespace {

constexpr int kDiscoveryMs = 2000;  // a node named by the user
constexpr int kScanStepMs = 100;    // each node while scanning
// The shortest timeout a command gets; sendCommand raises it to the device's "t=" value, capped at
// 600000 ms.
constexpr int kCommandMs = 8000;
// Used for reading the reply object and the device list entries.
constexpr int kReplyMs = 2000;

// "f=" followed by exactly eight hex digits, where the key starts the text or follows a blank.
bool HexAfter(const std::string& text, const char* key, uint32_t& out) {
  // Each occurrence of the key is tried in turn, so a key that sits inside another word does not
  // hide a later valid one.
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    // Only a key at the start of the text or after a blank or a comma counts; in "xf=00001000",
    // for example, the key is skipped.
    if (at > 0 && text[at - 1] != ' ' && text[at - 1] != ',') continue;
    // The value follows the two-character key; every key passed here is two characters long.
    const size_t from = at + 2;
    // There are fewer than eight characters left after this occurrence, so it cannot hold a value.
    if (from + 8 > text.size()) continue;
    uint32_t v = 0;
    bool ok = true;
    for (size_t i = from; i < from + 8 && ok; ++i) {
      const char c = text[i];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                               : -1;
      ok = digit >= 0;
      // A non-hex character clears ok, which ends the loop; the 0 shifted in then has no effect
      // because the value is dropped.
      v = v << 4 | static_cast<uint32_t>(digit < 0 ? 0 : digit);
    }
    // The ninth character must not be a hex digit, so nine digits are rejected, while a blank or
    // the end of the text is accepted; "f=00001000 t=..." gives 0x1000.
    if (ok && (from + 8 == text.size() || !std::isxdigit(static_cast<unsigned char>(text[from + 8])))) {
      out = v;
      return true;
    }
  }
  return false;
}

}  // namespace

// Without a software info structure the article stays -1, so Verify asks no device and
// CanopenBootWanted can match nothing by article number.
CanopenBootImageId CanopenBootImageIdOf(const std::optional<SoftwareInfo>& info) {
  CanopenBootImageId id;
  if (info) {
    id.article = info->softwareArticle;
    id.date = info->compilation;
  }
  return id;
}

uint32_t CanopenBootRangeCrc(const FirmwareImage& image, uint32_t first, uint32_t last) {
  // Starts from zlib's initial value; when the range is reversed, this CRC of no bytes is the
  // result.
  uLong crc = ::crc32(0L, Z_NULL, 0);
  if (last < first) return static_cast<uint32_t>(crc);
  uint8_t chunk[4096];
  // The position is 64-bit, so a range that ends at 0xFFFFFFFF stops instead of wrapping back to
  // 0.
  uint64_t at = first;
  while (at <= last) {
    // Each step takes a full 4096-byte chunk or the bytes left; 0x1000..0x2FFF, for example, takes
    // two steps.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, uint64_t{last} - at + 1));
    image.readBlock(static_cast<uint32_t>(at), chunk, n);
    crc = ::crc32(crc, chunk, static_cast<uInt>(n));
    at += n;
  }
  return static_cast<uint32_t>(crc);
}

bool ParseCanopenBootCrcReply(const std::string& reply, uint32_t& from, uint32_t& to, uint32_t& crc) {
  // The && stops at the first missing key, so the later outputs keep their old values; "f=00001000
  // t=00001FFF r=1A2B3C4D" fills all three.
  return HexAfter(reply, "f=", from) && HexAfter(reply, "t=", to) && HexAfter(reply, "r=", crc);
}

CanopenBootProtocol::CanopenBootProtocol(SdoClientPort& sdo, std::function<void(const std::string&)> print)
    : sdo_(sdo), print_(std::move(print)) {}

const char* CanopenBootProtocol::tr(const char* english) const {
  return FirmwareTr(translator_, english);
}

void CanopenBootProtocol::setStatus(const std::string& text) {
  statusText_ = text;
  // Every status change reaches the window through the same hook that page progress uses.
  if (onProgress) onProgress();
}

bool CanopenBootProtocol::readString(uint16_t index, uint8_t subIndex, int timeoutMs, std::string& out) {
  SdoChannel& ch = sdo_.client();
  // The data stays in the channel's buffer (names and replies are short); whatever callback
  // another caller left on the channel is put back afterwards.
  SdoDataBlockCallback kept = std::move(ch.dataCallback);
  // With no callback set, the received data stays in the channel.
  ch.dataCallback = nullptr;
  SdoBlockingRequest r;
  r.nodeId = node_;
  r.index = index;
  r.subIndex = subIndex;
  r.dataType = kCoTypeVisibleString;
  r.timeoutMs = timeoutMs;
  const SdoBlockingOutcome outcome = RunBlockingTransfer(sdo_, r);
  ch.dataCallback = std::move(kept);
  // On failure `out` keeps its old contents.
  if (outcome != SdoBlockingOutcome::kDone) return false;
  const char* bytes;
  size_t n;
  // When the channel reports a block length, the text is in the buffer, `position` bytes long
  // (clamped to the buffer size); otherwise it arrived in the value field.
  if (ch.blockLength > 0) {
    bytes = reinterpret_cast<const char*>(ch.buffer);
    n = static_cast<size_t>(std::clamp<int32_t>(ch.position, 0, kSdoBufferSize));
  } else {
    bytes = reinterpret_cast<const char*>(ch.value);
    // A value size of 0 or above 4 is read as all four bytes.
    n = ch.valueSize == 0 || ch.valueSize > 4 ? 4 : ch.valueSize;
  }
  // The text ends at the first NUL, which drops the zero padding of short names.
  out.assign(bytes, strnlen(bytes, n));
  return true;
}

bool CanopenBootProtocol::readByte(uint16_t index, uint8_t subIndex, int timeoutMs, uint8_t& out) {
  SdoBlockingRequest r;
  r.nodeId = node_;
  r.index = index;
  r.subIndex = subIndex;
  r.dataType = kCoTypeUnsigned8;
  r.timeoutMs = timeoutMs;
  if (RunBlockingTransfer(sdo_, r) != SdoBlockingOutcome::kDone) return false;
  const SdoChannel& ch = sdo_.client();
  // The byte is taken from the buffer or the value field, by the same test as in readString.
  out = ch.blockLength > 0 ? ch.buffer[0] : ch.value[0];
  return true;
}

bool CanopenBootProtocol::sendCommand(const CanopenBootDevice& d, const std::string& command, bool quiet) {
  SdoBlockingRequest r;
  r.nodeId = node_;
  // The coupler takes commands at 0x5FE6 sub 0, and device n takes them at 0x5FE5 sub n.
  r.index = d.number == 0 ? kFwuCommandObject : kFwuDeviceCommandObject;
  r.subIndex = static_cast<uint8_t>(d.number == 0 ? 0 : d.number);
  r.dataType = kCoTypeVisibleString;
  r.download = true;
  // The device's timeout is capped at 600000 ms and then raised to at least 8000 ms; "t" missing
  // (-1) gives 8000, 20000 stays 20000, 900000 becomes 600000.
  r.timeoutMs = static_cast<int>(std::max<long>(kCommandMs, std::min<long>(d.timeoutMs, 600000)));
  // A command longer than four bytes goes as a block that points into `command`, which stays valid
  // because the transfer blocks until it is done.
  if (command.size() > 4) {
    r.block = reinterpret_cast<const uint8_t*>(command.data());
    r.blockLength = static_cast<int32_t>(command.size());
  } else {
    std::memcpy(r.value, command.data(), command.size());
    // An empty command is still sent with a size of 1.
    r.valueSize = static_cast<uint8_t>(command.empty() ? 1 : command.size());
  }
  // Once Stop was called no transfer is made and the command counts as failed, so a stopped run
  // ends at its next command.
  const bool ok = !abort_ && RunBlockingTransfer(sdo_, r) == SdoBlockingOutcome::kDone;
  if (!quiet || !ok)
    print(FirmwareTrText(translator_, ok ? "FWU : Sent \"%s\"" : "FWU : Failed to send \"%s\"",
                         command.c_str()));
  return ok;
}

bool CanopenBootProtocol::readReply(std::string& out) {
  return readString(kFwuReplyObject, 0, kReplyMs, out);
}

bool CanopenBootProtocol::Discover(int startNode, bool scan) {
  if (busy_) return false;
  busy_ = true;
  abort_ = false;
  error_ = false;
  devices_.clear();
  // A start node outside 1..127 is replaced by 1.
  const int first = startNode >= 1 && startNode <= 127 ? startNode : 1;
  int node = first;
  std::string name;
  bool found = false;
  // With `scan` up to 127 nodes are tried, wrapping from 127 to 1; a start at 126 tries 126, 127,
  // 1, ... 125. Without it, one node is tried with the 2 s timeout.
  for (int tried = 0; tried < (scan ? 127 : 1) && !abort_ && !found; ++tried) {
    node_ = node;
    found = readString(kFwuCommandObject, 0, scan ? kScanStepMs : kDiscoveryMs, name);
    if (!found) node = node % 127 + 1;
  }
  if (!found) {
    // A node_ of 0 makes Program and Verify refuse to start.
    node_ = 0;
    error_ = true;
    setStatus(scan ? std::string(tr("FWU : no device answered on nodes 1..127"))
                   : FirmwareTrText(translator_, "FWU : no device answered on node %d", first));
    print(statusText_);
    busy_ = false;
    return false;
  }
  print(FirmwareTrText(translator_, "FWU dev[0] : \"%s\"", name.c_str()));
  devices_.push_back(ParseCanopenBootDevice(0, name));
  uint8_t further = 0;
  // If the count cannot be read, the list holds the coupler alone.
  if (readByte(kFwuDeviceListObject, 0, kReplyMs, further)) {
    // At most 19 further devices are read; a count of 25 reads subs 1..19.
    const int count = std::min<int>(further, kCanopenBootMaxDevices - 1);
    for (int i = 1; i <= count && !abort_; ++i) {
      // A name that cannot be read is skipped, so device numbers can have gaps and need not equal
      // the device's index in devices_.
      if (!readString(kFwuDeviceListObject, static_cast<uint8_t>(i), kReplyMs, name)) continue;
      print(FirmwareTrText(translator_, "FWU dev[%d] : \"%s\"", i, name.c_str()));
      devices_.push_back(ParseCanopenBootDevice(i, name));
    }
  }
  setStatus(
      FirmwareTrText(translator_, "FWU : node %d, %d device(s)", node_, static_cast<int>(devices_.size())));
  busy_ = false;
  return true;
}

bool CanopenBootProtocol::failDevice(CanopenBootDevice& d, bool readTheReply) {
  d.mark = kBootMarkError;
  error_ = true;
  setStatus(tr("Error - see message list"));
  std::string reply;
  // After a failed command the device's reply is read and printed as the reason, except after
  // Stop.
  if (readTheReply && !abort_ && readReply(reply))
    print(FirmwareTrText(translator_, "FWU : aborted, \"%s\"", reply.c_str()));
  // It always returns false, so callers can return its result directly.
  return false;
}

bool CanopenBootProtocol::checkCrc(CanopenBootDevice& d, const FirmwareImage& image,
                                   const std::optional<SoftwareInfo>& info) {
  const uint32_t mirror = info ? info->mirror : 0;
  const uint32_t first = image.lowest();
  const uint32_t last = image.highest();
  char command[32];
  setStatus(tr("Verifying"));
  // len4Crc limits the checked range from the image's first address; first 0x1000 with len4Crc
  // 0x800 checks up to 0x17FF, and without it the check runs to the highest address.
  const uint32_t crcLast = info && info->len4Crc > 0 ? first + info->len4Crc - 1 : last;
  // The device gets mirrored addresses; a mirror of 0x08000000 sends "c 08001000 080017FF".
  std::snprintf(command, sizeof command, "c %08lX %08lX", static_cast<unsigned long>(first + mirror),
                static_cast<unsigned long>(crcLast + mirror));
  if (!sendCommand(d, command)) return failDevice(d, true);
  setStatus(tr("Calculating CRC"));
  std::string reply;
  if (!readReply(reply)) return failDevice(d, false);
  uint32_t from = 0, to = 0, crc = 0;
  const bool parsed = ParseCanopenBootCrcReply(reply, from, to, crc);
  // The local CRC uses the image's own addresses, without the mirror.
  const uint32_t expected = CanopenBootRangeCrc(image, first, crcLast);
  // A CRC over another range than the one asked for proves nothing about this image.
  if (!parsed || from != first + mirror || to != crcLast + mirror || crc != expected) {
    print(FirmwareTrText(translator_, "FWU : Bad CRC for range %08lX..%08lX : received %08lX, expected %08lX",
                         static_cast<unsigned long>(from), static_cast<unsigned long>(to),
                         static_cast<unsigned long>(crc), static_cast<unsigned long>(expected)));
    return failDevice(d, false);
  }
  print(FirmwareTrText(translator_, "FWU : Rcvd \"%s\" (CRC:ok)", reply.c_str()));
  return true;
}

bool CanopenBootProtocol::programDevice(CanopenBootDevice& d, const FirmwareImage& image,
                                        const std::optional<SoftwareInfo>& info) {
  print(FirmwareTrText(translator_, "FWU : Programming device[%d] ...", d.number));
  // Checked before anything is erased: a device erased and then never written is worse off than
  // one left alone.
  if (d.pageSize < kFwuMinPageSize || d.pageSize > kFwuMaxPageSize) {
    print(FirmwareTrText(translator_, "FWU : illegal page size (%d). Aborted", static_cast<int>(d.pageSize)));
    return failDevice(d, false);
  }
  const uint32_t mirror = info ? info->mirror : 0;
  const uint32_t first = image.lowest();
  const uint32_t last = image.highest();
  // Builds "p", "e" or "c"-style commands: the letter and two mirrored 8-digit addresses.
  const auto range = [&](char letter, uint32_t a, uint32_t b) {
    char text[32];
    std::snprintf(text, sizeof text, "%c %08lX %08lX", letter, static_cast<unsigned long>(a + mirror),
                  static_cast<unsigned long>(b + mirror));
    return std::string(text);
  };
  setStatus(tr("Preparing"));
  // Prepare comes before erase, and a failure at either step stops this device before any page is
  // written.
  if (!sendCommand(d, range('p', first, last))) return failDevice(d, true);
  setStatus(tr("Erasing"));
  if (!sendCommand(d, range('e', first, last))) return failDevice(d, true);

  setStatus(tr("Writing"));
  static const char kHex[] = "0123456789ABCDEF";
  const uint32_t page = static_cast<uint32_t>(d.pageSize);
  uint8_t bytes[kFwuMaxPageSize];
  std::string command;
  // Writing starts at the first address rounded down to a multiple of 64 and goes in whole pages
  // until the page start passes the last address; first 0x1010 with page 256 writes 0x1000,
  // 0x1100, and so on. The 64-bit counter keeps the last step from wrapping.
  for (uint64_t at = first & ~uint32_t{63}; at <= last; at += page) {
    if (abort_) return failDevice(d, false);
    const uint32_t address = static_cast<uint32_t>(at);
    image.readBlock(address, bytes, page);
    char head[16];
    std::snprintf(head, sizeof head, "w %08lX ", static_cast<unsigned long>(address + mirror));
    command.assign(head);
    // Each byte becomes two uppercase hex digits, so a 256-byte page makes a command of 11 + 512
    // characters.
    for (uint32_t i = 0; i < page; ++i) {
      command.push_back(kHex[bytes[i] >> 4]);
      command.push_back(kHex[bytes[i] & 15]);
    }
    if (!sendCommand(d, command)) return failDevice(d, true);
    // Whole pages are counted, the same way Program computes bytesTotal_.
    bytesDone_ += page;
    if (onProgress) onProgress();
  }

  // A CRC mismatch after writing leaves the error mark from failDevice, and no reboot is sent.
  if (!checkCrc(d, image, info)) return false;

  setStatus(tr("Trying to re-boot..."));
  if (sendCommand(d, "x")) {
    print(tr("FWU : Target re-boots with 'new' firmware"));
    setStatus(tr("Exiting and rebooting with new firmware"));
    return true;
  }
  std::string reply;
  // When the reboot command fails, the device's reply, if there is one, is printed as the reason.
  if (readReply(reply))
    print(FirmwareTrText(translator_, "FWU : Can't re-boot, \"%s\"", reply.c_str()));
  else
    print(tr("FWU : Target refuses to re-boot with 'new' firmware !"));
  return failDevice(d, false);
}

bool CanopenBootProtocol::Program(const FirmwareImage& image, int current) {
  if (busy_ || sdo_.sdoAccessBusy() || sdo_.client().busy() || node_ == 0) {
    // It sets the status without calling onProgress and leaves the counters from the last run.
    statusText_ = tr("Cannot start programming");
    return false;
  }
  busy_ = true;
  abort_ = false;
  error_ = false;
  programmed_ = 0;
  errors_ = 0;
  bytesDone_ = 0;
  bytesTotal_ = 0;
  const std::optional<SoftwareInfo> info = FindSoftwareInfo(image);
  const CanopenBootImageId id = CanopenBootImageIdOf(info);
  std::vector<size_t> order;
  const size_t n = devices_.size();
  // A `current` outside the list starts at device 0.
  const size_t start = current >= 0 && static_cast<size_t>(current) < n ? static_cast<size_t>(current) : 0;
  // An empty image leaves the order empty. The order wraps round: with 4 devices and current 2 it
  // is 2, 3, 0, 1.
  for (size_t k = 0; k < n && !image.empty(); ++k) {
    const size_t i = (start + k) % n;
    if (!CanopenBootWanted(devices_[i], id)) continue;
    order.push_back(i);
    const long page = devices_[i].pageSize;
    if (page >= kFwuMinPageSize && page <= kFwuMaxPageSize) {
      // This matches the write loop: from the 64-aligned first address to the highest, rounded up
      // to whole pages; lowest 0x1010, highest 0x10FF and page 64 give 256 bytes. A device with an
      // illegal page size adds nothing, since it fails before writing.
      const uint64_t span = uint64_t{image.highest()} + 1 - (image.lowest() & ~uint32_t{63});
      bytesTotal_ += (span + static_cast<uint64_t>(page) - 1) / static_cast<uint64_t>(page) *
                     static_cast<uint64_t>(page);
    }
  }
  for (size_t i : order) {
    if (abort_) break;
    CanopenBootDevice& d = devices_[i];
    // A forced mark is used up by this run: it ends as "flashed" on success or as the error mark
    // from failDevice.
    if (d.mark == kBootMarkForce) d.mark = kBootMarkNone;
    if (programDevice(d, image, info)) {
      d.mark = kBootMarkFlashed;
      ++programmed_;
    } else {
      ++errors_;
    }
  }
  if (programmed_ + errors_ == 0)
    setStatus(tr("Nothing programmed, nothing to do."));
  else
    setStatus(FirmwareTrText(translator_, "%d device[s] programmed, %d error[s]", programmed_, errors_));
  error_ = errors_ > 0;
  busy_ = false;
  // Stop makes the result false even when no device failed.
  return errors_ == 0 && !abort_;
}

bool CanopenBootProtocol::Verify(const FirmwareImage& image) {
  // Unlike Program, an empty image is refused here too.
  if (busy_ || sdo_.sdoAccessBusy() || sdo_.client().busy() || node_ == 0 || image.empty()) {
    statusText_ = tr("Cannot start verifying");
    return false;
  }
  busy_ = true;
  abort_ = false;
  error_ = false;
  programmed_ = 0;
  errors_ = 0;
  const std::optional<SoftwareInfo> info = FindSoftwareInfo(image);
  const CanopenBootImageId id = CanopenBootImageIdOf(info);
  int verified = 0;
  for (CanopenBootDevice& d : devices_) {
    if (abort_) break;
    // Only a device that could hold this image is asked; "don't update" keeps it out here too.
    if (id.article < 0 || d.articleNumber != id.article || d.mark == kBootMarkDontUpdate) continue;
    print(FirmwareTrText(translator_, "FWU : Verifying device[%d] ...", d.number));
    if (checkCrc(d, image, info))
      ++verified;
    else
      ++errors_;
  }
  if (verified + errors_ == 0)
    setStatus(tr("Nothing verified, no device of this article number."));
  else
    setStatus(FirmwareTrText(translator_, "%d device[s] verified, %d error[s]", verified, errors_));
  error_ = errors_ > 0;
  busy_ = false;
  // Nothing verified counts as failure, as does Stop.
  return errors_ == 0 && verified > 0 && !abort_;
}

}  // namespace busprobe
