/*
 * Simulates a firmware-update node. Incoming frames go to an SdoEngine, which calls back
 * SDO_USER_DictionaryAccess for each object access. Uploads serve the unit names, the number of
 * further units and the last reply text. Downloads to a command object are read as text and run by
 * execute against that unit's copy of the flash. All units share one reply string, so the reply
 * read back describes whichever unit took the latest command. Every command download counts toward
 * commands_, and silent() compares that count with the setup's limit to drop all later frames.
 */
#include "firmware/canopen_boot_device.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/canopen_types.h"
#include "canopen/sdo_abort_text.h"
#include "firmware/canopen_boot_protocol.h"

namespace busprobe {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "%x" fields as a device firmware's sscanf would take them, but only whole 32-bit numbers.
bool ParseRange(const std::string& command, uint32_t& first, uint32_t& last) {
  unsigned long a = 0, b = 0;
  char tail = 0;
  // The command letter is skipped. The trailing %c matches only when something follows the two
  // numbers, so a count of exactly 2 means only blanks remain. "e 1000 1FFF" gives 0x1000..0x1FFF,
  // while "e 1000 1FFF z" returns false.
  if (std::sscanf(command.c_str() + 1, " %8lx %8lx %c", &a, &b, &tail) != 2) return false;
  first = static_cast<uint32_t>(a);
  last = static_cast<uint32_t>(b);
  return first <= last;
}

}  // namespace

CanopenBootSimDevice::CanopenBootSimDevice(CanopenBootSimSetup setup, Clock& clock,
                                           std::function<bool(CanFrame&)> transmit)
    : setup_(std::move(setup)) {
  // The settings are filled in before the engine is built from them.
  sdoSettings_.serverNodeId = setup_.node;
  sdoSettings_.clientEnable = 0;
  // The client's node must not be the server's: it would listen to the server's own answers.
  sdoSettings_.clientNodeId = setup_.node == 127 ? 126 : setup_.node + 1;
  SdoEngineLinks links;
  links.transmit = std::move(transmit);
  engine_ = std::make_unique<SdoEngine>(sdoSettings_, *this, clock, std::move(links));
  units_.resize(setup_.units.size());
  // Each unit's flash starts erased: flashSize bytes of 0xFF.
  for (size_t i = 0; i < units_.size(); ++i) units_[i].flash.assign(setup_.units[i].flashSize, 0xFF);
}

void CanopenBootSimDevice::receive(const CanFrame& frame) {
  // Once the node is silent, frames are not handed to the engine at all, so nothing is answered.
  if (silent()) return;
  engine_->ProcessFrame(frame);
}

uint8_t CanopenBootSimDevice::flashByte(int unit, uint32_t address) const {
  const CanopenBootSimUnit& u = setup_.units[static_cast<size_t>(unit)];
  const std::vector<uint8_t>& flash = units_[static_cast<size_t>(unit)].flash;
  const uint32_t offset = address - u.flashBase;
  // The offset is unsigned, so an address below flashBase wraps around. The explicit base check
  // rejects it, and any address outside the flash reads as 0xFF.
  return address >= u.flashBase && offset < flash.size() ? flash[offset] : 0xFF;
}

uint32_t CanopenBootSimDevice::flashCrc(int unit, uint32_t first, uint32_t last) const {
  if (!inFlash(unit, first, last)) return 0;
  const uint32_t base = setup_.units[static_cast<size_t>(unit)].flashBase;
  const std::vector<uint8_t>& flash = units_[static_cast<size_t>(unit)].flash;
  // zlib's CRC-32, seeded with the library's initial value. A range outside the flash gives 0.
  uLong crc = ::crc32(0L, Z_NULL, 0);
  return static_cast<uint32_t>(
      ::crc32(crc, flash.data() + (first - base), static_cast<uInt>(last - first + 1)));
}

bool CanopenBootSimDevice::inFlash(int unit, uint32_t first, uint32_t last) const {
  const CanopenBootSimUnit& u = setup_.units[static_cast<size_t>(unit)];
  // The end is compared in 64 bits so that base plus size cannot overflow. With base 0 and size
  // 0x100000, last 0xFFFFF is inside and 0x100000 is not.
  return first <= last && first >= u.flashBase && uint64_t{last} < uint64_t{u.flashBase} + u.flashSize;
}

void CanopenBootSimDevice::serveString(SdoChannel& ch, const std::string& text) {
  ch.dataType = kCoTypeVisibleString;
  // An empty name therefore goes out as four NUL bytes. Longer text is cut to kSdoBufferSize.
  if (text.size() <= 4) {
    // Short strings go expedited, filled up with NULs: an empty segmented upload is no answer.
    uint8_t v[4] = {};
    std::memcpy(v, text.data(), text.size());
    std::memcpy(ch.value, v, 4);
    ch.valueSize = 4;
    ch.blockLength = 0;
    ch.segmentMode = kSdoNoSegments;
    return;
  }
  const size_t n = std::min<size_t>(text.size(), kSdoBufferSize);
  std::memcpy(ch.buffer, text.data(), n);
  ch.blockLength = static_cast<int32_t>(n);
  ch.segmentMode = kSdoSegmentedUpload;
}

int CanopenBootSimDevice::SDO_USER_DictionaryAccess(SdoChannel& ch) {
  // further is the number of units behind the coupler, which are also the valid sub-indices
  // 1..further.
  const int further = static_cast<int>(units_.size()) - 1;
  // On uploads, unknown objects abort and return 0. Known objects return 1 even when an abort code
  // is set, as on the write-only device command objects.
  if (!ch.isDownload) {
    if (ch.index == kFwuCommandObject && ch.subIndex == 0) {
      serveString(ch, setup_.units[0].name);
    } else if (ch.index == kFwuDeviceListObject && ch.subIndex == 0) {
      ch.dataType = kCoTypeUnsigned8;
      ch.setValue32(static_cast<uint32_t>(further));
      ch.blockLength = 0;
      ch.segmentMode = kSdoNoSegments;
    } else if (ch.index == kFwuDeviceListObject && ch.subIndex <= further) {
      serveString(ch, setup_.units[ch.subIndex].name);
    } else if (ch.index == kFwuReplyObject && ch.subIndex == 0) {
      serveString(ch, reply_);
    } else if (ch.index == kFwuDeviceCommandObject && ch.subIndex >= 1 && ch.subIndex <= further) {
      ch.abortCode = kSdoAbortWriteOnly;
    } else {
      ch.abortCode = kSdoAbortNoObject;
      return 0;
    }
    return 1;
  }
  int unit = -1;
  if (ch.index == kFwuCommandObject && ch.subIndex == 0) unit = 0;
  if (ch.index == kFwuDeviceCommandObject && ch.subIndex >= 1 && ch.subIndex <= further) unit = ch.subIndex;
  // Downloads to the device list or the reply object abort as read-only but still return 1, unlike
  // unknown objects.
  if (unit < 0) {
    const bool known = ch.index == kFwuDeviceListObject || ch.index == kFwuReplyObject;
    ch.abortCode = known ? kSdoAbortReadOnly : kSdoAbortNoObject;
    return known ? 1 : 0;
  }
  std::string command;
  // A segmented download arrives in buffer, an expedited one in value; either way the text ends at
  // the first NUL. An expedited size of 0 or above 4 reads all 4 bytes.
  if (ch.blockLength > 0) {
    const size_t n = static_cast<size_t>(std::min<int32_t>(ch.blockLength, kSdoBufferSize));
    command.assign(reinterpret_cast<const char*>(ch.buffer),
                   strnlen(reinterpret_cast<const char*>(ch.buffer), n));
  } else {
    const size_t n = ch.valueSize == 0 || ch.valueSize > 4 ? 4 : ch.valueSize;
    command.assign(reinterpret_cast<const char*>(ch.value),
                   strnlen(reinterpret_cast<const char*>(ch.value), n));
  }
  // Commands are counted before they run, so failing commands also bring the node closer to
  // silence.
  ++commands_;
  units_[static_cast<size_t>(unit)].lastCommand = command;
  if (!execute(unit, command)) ch.abortCode = kFwuCommandFailedAbort;
  return 1;
}

bool CanopenBootSimDevice::execute(int unit, const std::string& command) {
  const CanopenBootSimUnit& u = setup_.units[static_cast<size_t>(unit)];
  Unit& state = units_[static_cast<size_t>(unit)];
  char text[96];
  uint32_t first = 0, last = 0;
  // An empty command gets the letter NUL and falls through to the unknown-command reply.
  const char letter = command.empty() ? '\0' : command[0];
  switch (letter) {
    case 'p':
    case 'e':
    case 'c':
      // p, e and c share the range check; after it, p only replies "p: ok".
      if (!ParseRange(command, first, last) || !inFlash(unit, first, last)) {
        setReply(letter + std::string(": range outside flash"));
        return false;
      }
      if (letter == 'e') {
        std::fill(state.flash.begin() + (first - u.flashBase), state.flash.begin() + (last - u.flashBase) + 1,
                  uint8_t{0xFF});
      }
      if (letter == 'c') {
        uint32_t crc = flashCrc(unit, first, last);
        // Flipping one bit makes the verify reply differ from flashCrc. For "c 0 FF" the reply is
        // "f=00000000 t=000000FF r=" followed by the CRC in eight hex digits.
        if (u.wrongCrc) crc ^= 0x00010000;
        std::snprintf(text, sizeof text, "f=%08lX t=%08lX r=%08lX", static_cast<unsigned long>(first),
                      static_cast<unsigned long>(last), static_cast<unsigned long>(crc));
        setReply(text);
      } else {
        setReply(letter + std::string(": ok"));
      }
      return true;
    case 'w': {
      unsigned long address = 0;
      int used = 0;
      // %n is not counted in sscanf's result, so a result of 1 means the address was read, and
      // used marks where the hex data begins. "w 1000 A5FF" gives address 0x1000 and the two bytes
      // "A5FF".
      if (std::sscanf(command.c_str(), "w %8lx %n", &address, &used) != 1 || used <= 0) {
        setReply("w: bad command");
        return false;
      }
      const std::string hex = command.substr(static_cast<size_t>(used));
      const size_t count = hex.size() / 2;
      if (hex.size() % 2 != 0 || count == 0 ||
          !inFlash(unit, static_cast<uint32_t>(address), static_cast<uint32_t>(address + count - 1))) {
        setReply("w: bad page");
        return false;
      }
      // The write counter advances before the injected fault and before the hex digits are
      // checked, so every write that passes the range check counts as a page.
      const long page = state.writes++;
      if (page == u.failWriteAtPage) {
        std::snprintf(text, sizeof text, "w: programming failed at %08lX", address);
        setReply(text);
        return false;
      }
      for (size_t i = 0; i < count; ++i) {
        const int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
        // A bad digit stops the write, with the earlier bytes already programmed.
        if (hi < 0 || lo < 0) {
          setReply("w: bad hex digit");
          return false;
        }
        // Flash programming only clears bits.
        state.flash[address - u.flashBase + i] &= static_cast<uint8_t>(hi << 4 | lo);
      }
      setReply("w: ok");
      return true;
    }
    case 'x':
      // A refused reboot does not count in reboots.
      if (u.refuseReboot) {
        setReply("x: no valid application");
        return false;
      }
      ++state.reboots;
      setReply("x: rebooting");
      return true;
    default:
      setReply("unknown command");
      return false;
  }
}

}  // namespace busprobe
