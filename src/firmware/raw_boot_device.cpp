/*
 * Plays the bootloader's side of the raw-CAN exchange against a flash model built from the
 * geometry table. receive() sends command frames to command(), stores data frames into the open
 * write block and answers each with "DD", and lets the host's acknowledgements drive the read
 * stream. Every answer goes through send() into the out_/due_ queues with the time it falls due,
 * and popDue() releases it once the clock gets there. A write runs DS, data, CS, PP, PS; a read
 * runs RS, US, then one frame per "DD" and a closing "CS".
 */
#include "firmware/raw_boot_device.h"

#include <algorithm>
#include <cstring>

#include "firmware/flash_geometry.h"

namespace busprobe {
namespace {

// Compares only the two command letters in bytes 0 and 1; the value bytes are left to the caller.
bool Is(const CanFrame& f, const char* letters) {
  return f.data[0] == static_cast<uint8_t>(letters[0]) && f.data[1] == static_cast<uint8_t>(letters[1]);
}

}  // namespace

// Without a geometry for these codes the device has no sectors: every sector command is refused or
// ignored, and flashByte reads 0xFF everywhere.
RawBootSimDevice::RawBootSimDevice(RawBootDeviceSetup setup) : setup_(setup) {
  FlashGeometry g;
  if (!LookupFlashGeometry(setup_.deviceCode, setup_.cpuCode, g)) return;
  for (int k = 0; k < g.sectorCount(); ++k) {
    Sector s;
    s.address = g.sectorAddress(k);
    s.size = g.sectorSizes[static_cast<std::size_t>(k)];
    s.bytes.assign(s.size, 0xFF);
    sectors_.push_back(std::move(s));
  }
}

uint8_t RawBootSimDevice::flashByte(uint32_t address) const {
  for (const Sector& s : sectors_)
    if (address >= s.address && address - s.address < s.size) return s.bytes[address - s.address];
  return 0xFF;
}

// The device buffer ("SB" KiB) capped at the sector size: with 8 KiB, a 64 KiB sector has eight
// 8192-byte blocks and a 4 KiB sector has one block of 4096. The index is not checked here.
uint32_t RawBootSimDevice::blockSize(int sector) const {
  const uint32_t size = sectors_[static_cast<std::size_t>(sector)].size;
  return std::min(size, static_cast<uint32_t>(setup_.bufferKiB) << 10);
}

// Example: with the last queued answer due at 50 ms, a frame sent at 10 ms is also due at 50 ms,
// so an erase delay holds back every answer queued behind it.
void RawBootSimDevice::send(const CanFrame& frame, double atMs) {
  // Answers leave in the order they become due; a later one never overtakes an earlier one.
  const double at = due_.empty() ? atMs : std::max(atMs, due_.back());
  out_.push_back(frame);
  due_.push_back(at);
}

void RawBootSimDevice::answer(uint32_t id, const char letters[2], uint16_t value, double atMs, int length) {
  CanFrame f = RawBootCommand(id, letters, value);
  f.length = static_cast<uint8_t>(length);
  send(f, atMs);
}

bool RawBootSimDevice::nextDue(double& atMs) const {
  if (due_.empty()) return false;
  atMs = due_.front();
  return true;
}

bool RawBootSimDevice::popDue(double nowMs, CanFrame& out) {
  if (due_.empty() || due_.front() > nowMs) return false;
  out = out_.front();
  out_.pop_front();
  due_.pop_front();
  ++framesSent_;
  return true;
}

void RawBootSimDevice::receive(const CanFrame& f, double now) {
  ++framesReceived_;
  // framesReceived_ is counted before this test, so with silentAfterFrames = 5 frames one to five
  // are handled, and every later one is counted but ignored.
  if (setup_.silentAfterFrames >= 0 && framesReceived_ > setup_.silentAfterFrames) return;
  const uint32_t id = f.identifier();
  if (id == kRawBootCommandId && f.length >= 4) {
    command(f, now);
  } else if (id == kRawBootDataId && f.length == 8 && writeSector_ >= 0) {
    // number counts data frames over the device's life and picks the injected faults; frame is the
    // index within the current block, which "DD" echoes and which DS restarts by clearing the
    // buffer.
    const long number = dataFrames_++;
    const uint32_t frame = static_cast<uint32_t>(writeBuffer_.size() / 8);
    uint8_t bytes[8];
    std::memcpy(bytes, f.data, 8);
    // The byte changes before it is stored and summed, so the block sum no longer matches the
    // host's and its "CS" gets "CE".
    if (number == setup_.garbledDataFrame) bytes[0] ^= 0x10;
    for (uint8_t b : bytes) {
      writeBuffer_.push_back(b);
      writeSum_ += b;
    }
    if (number != setup_.noAckForDataFrame) answer(kRawBootAnswerId, "DD", static_cast<uint16_t>(frame), now);
  } else if (id == kRawBootAckId && f.length >= 4 && reading_) {
    if (Is(f, "DD")) {
      sendNextReadFrame(now);
    } else if (Is(f, "CS")) {
      reading_ = false;
    }
  }
}

void RawBootSimDevice::sendNextReadFrame(double now) {
  if (readPosition_ >= readBuffer_.size()) {
    uint32_t sum = 0;
    for (uint8_t b : readBuffer_) sum += b;
    answer(kRawBootIdleId, "CS", static_cast<uint16_t>(sum), now);
    return;
  }
  CanFrame f;
  f.id = kRawBootDeviceDataId;
  f.length = 8;
  std::memcpy(f.data, readBuffer_.data() + readPosition_, 8);
  readPosition_ += 8;
  send(f, now);
}

// For DS, PP, PS and RS the value holds the block in the high byte and the sector in the low byte:
// 0x0203 is block 2 of sector 3. SS and ES take the whole value as the sector.
void RawBootSimDevice::command(const CanFrame& f, double now) {
  const uint16_t value = RawBootValue(f);
  const int sector = value & 0xFF;
  const int block = value >> 8;
  if (Is(f, "ID") && f.data[2] == 'L' && f.data[3] == 'E') {
    answer(kRawBootAnswerId, "ID", 0, now);
  } else if (Is(f, "VE")) {
    answer(kRawBootAnswerId, "VE", static_cast<uint16_t>(setup_.version), now);
  } else if (Is(f, "CP")) {
    answer(kRawBootAnswerId, "CP", static_cast<uint16_t>(setup_.cpuCode), now);
  } else if (Is(f, "BS")) {
    answer(kRawBootAnswerId, "BS", static_cast<uint16_t>(setup_.bootSector), now);
  } else if (Is(f, "DC")) {
    answer(kRawBootAnswerId, "DC", static_cast<uint16_t>(setup_.deviceCode), now);
  } else if (Is(f, "SB")) {
    answer(kRawBootAnswerId, "SB", static_cast<uint16_t>(setup_.bufferKiB), now);
  } else if (Is(f, "A1")) {
    answer(kRawBootAnswerId, "A1", 100, now);
  } else if (Is(f, "A2")) {
    answer(kRawBootAnswerId, "A2", 200, now);
  } else if (Is(f, "BN")) {
    answer(kRawBootAnswerId, "BN", static_cast<uint16_t>(setup_.bootloaderArticle), now);
  } else if (Is(f, "SD")) {
    if (value == 0) answer(kRawBootAnswerId, "SD", 0, now);  // one chip only: others stay silent
  } else if (Is(f, "SS")) {
    if (!validSector(value)) return;
    const Sector& s = sectors_[value];
    // Size in KiB in bits 0-14, with bit 15 set while the sector is protected: a locked 8 KiB boot
    // sector answers 0x8008, a free 64 KiB sector 0x0040.
    const uint16_t kib = static_cast<uint16_t>((s.size >> 10) | (isProtected(value) ? 0x8000 : 0));
    CanFrame a = RawBootCommand(kRawBootAnswerId, "SS", kib);
    // Bytes 4-7 carry the sector address, least significant byte first.
    if (setup_.sendsAddresses) {
      a.length = 8;
      for (int i = 0; i < 4; ++i) a.data[4 + i] = static_cast<uint8_t>(s.address >> (8 * i));
    }
    send(a, now);
  } else if (Is(f, "M1")) {
    // The access code arrives in two halves: for 0x5AA5C33C, "M1" carries 0x5AA5 and "M2" carries
    // 0xC33C. A wrong "M2" gets no answer and locks the device again.
    accessHigh_ = value;
    answer(kRawBootAnswerId, "M1", value, now);
  } else if (Is(f, "M2")) {
    unlocked_ = (uint32_t{accessHigh_} << 16 | value) == setup_.accessCode;
    if (unlocked_) answer(kRawBootAnswerId, "M2", value, now);
  } else if (Is(f, "ES")) {
    const bool ok = validSector(value) && !isProtected(value) && value != setup_.failingEraseSector;
    if (ok) std::fill(sectors_[value].bytes.begin(), sectors_[value].bytes.end(), 0xFF);
    answer(kRawBootAnswerId, ok ? "ES" : "EF", value, now + setup_.eraseDelayMs);
  } else if (Is(f, "DS")) {
    // The block offset must lie inside the sector; the product is taken in 64 bits, so a large
    // block number cannot wrap back into range. A refusal answers 0xFFFF.
    if (!validSector(sector) || isProtected(sector) ||
        uint64_t{static_cast<uint32_t>(block)} * blockSize(sector) >= sectors_[sector].size) {
      answer(kRawBootAnswerId, "DS", 0xFFFF, now);
      return;
    }
    // A buffer that takes the whole sector replaces it: the sector is erased on the way.
    if (blockSize(sector) >= sectors_[sector].size) {
      std::fill(sectors_[sector].bytes.begin(), sectors_[sector].bytes.end(), 0xFF);
    }
    // Opening a block drops the data, the sum and the confirmations of any earlier block, so a
    // "CS" or "PP" sent before this "DS" cannot program it.
    writeSector_ = sector;
    writeBlock_ = block;
    writeBuffer_.clear();
    writeSum_ = 0;
    sumConfirmed_ = false;
    programAllowed_ = false;
    answer(kRawBootAnswerId, "DS", value, now);
  } else if (Is(f, "CS")) {
    sumConfirmed_ = writeSector_ >= 0 && static_cast<uint16_t>(writeSum_) == value;
    answer(kRawBootAnswerId, sumConfirmed_ ? "CS" : "CE", value, now);
  } else if (Is(f, "PP")) {
    programAllowed_ = sumConfirmed_ && sector == writeSector_ && block == writeBlock_;
    if (programAllowed_) answer(kRawBootAnswerId, "PP", value, now);
  } else if (Is(f, "PS")) {
    if (!programAllowed_) {
      answer(kRawBootAnswerId, "PE", value, now);
      return;
    }
    // Flash cells only go from 1 to 0: data over unerased cells comes out wrong.
    Sector& s = sectors_[static_cast<std::size_t>(writeSector_)];
    // Bytes past the end of the sector are dropped. Sector bytes beyond the received data stay as
    // they were.
    const std::size_t offset = static_cast<std::size_t>(writeBlock_) * blockSize(writeSector_);
    for (std::size_t i = 0; i < writeBuffer_.size() && offset + i < s.size; ++i)
      s.bytes[offset + i] &= writeBuffer_[i];
    writeSector_ = -1;
    programAllowed_ = false;
    answer(kRawBootAnswerId, "PS", value, now + setup_.programDelayMs);
  } else if (Is(f, "RS")) {
    if (!validSector(sector) ||
        uint64_t{static_cast<uint32_t>(block)} * blockSize(sector) >= sectors_[sector].size)
      return;
    const Sector& s = sectors_[static_cast<std::size_t>(sector)];
    const uint32_t size = blockSize(sector);
    const uint32_t offset = static_cast<uint32_t>(block) * size;
    readBuffer_.assign(s.bytes.begin() + offset, s.bytes.begin() + std::min(offset + size, s.size));
    const int64_t first = int64_t{s.address} + offset;
    // The test is done in 64 bits, so the default of -1 never matches. Example: misreadAddress
    // 0x1005 in a block starting at 0x1000 inverts readBuffer_[5].
    if (setup_.misreadAddress >= first &&
        setup_.misreadAddress < first + static_cast<int64_t>(readBuffer_.size()))
      readBuffer_[static_cast<std::size_t>(setup_.misreadAddress - s.address - offset)] ^= 0xFF;
    readPosition_ = 0;
    reading_ = false;
    answer(kRawBootAnswerId, "RS", value, now + setup_.readReadyDelayMs);
  } else if (Is(f, "US")) {
    answer(kRawBootAnswerId, "US", value, now);
    reading_ = true;
    sendNextReadFrame(now);
  } else if (Is(f, "GO")) {
    // started() needs two "GO" commands, which is the number StartUserProgram sends.
    ++goCount_;
  }
}

bool SimulatedRawBootLink::TransmitFrame(const CanFrame& frame) {
  ++sent;
  if (logSent) sentLog.push_back(frame);
  if (deviceConnected) device_.receive(frame, clock_.nowMs());
  return true;
}

void SimulatedRawBootLink::deliverDue() {
  CanFrame f;
  while (device_.popDue(clock_.nowMs(), f))
    if (protocol_ != nullptr) protocol_->ProcessReceivedFrame(f);
}

// onWait runs first, so a test can set an abort there. If an answer falls due by untilMs, the
// clock jumps to it (never backwards) and the call returns after delivering it, so the caller can
// look at its inbox; otherwise the clock jumps to untilMs. Example: now 0, an answer due at 30,
// untilMs 100: the clock moves to 30.
void SimulatedRawBootLink::WaitForFrames(double untilMs) {
  if (onWait) onWait();
  double due = 0;
  if (device_.nextDue(due) && due <= untilMs) {
    if (due > clock_.nowMs()) clock_.set(due);
    deliverDue();
    return;
  }
  if (untilMs > clock_.nowMs()) clock_.set(untilMs);
}

}  // namespace busprobe
