/*
 * Keeps the updater's sparse image as up to 64 pages held in sorted order. Each page is one heap
 * block of 64 KiB of data followed by 64 KiB of flags. find locates a page by binary search over
 * the used prefix, with lastHit_ short-cutting repeated lookups in one page, and take adds a page
 * by shifting higher pages up to keep the order. The store calls mark bytes loaded and widen the
 * lowest/highest range, while writeByte, write32 and setFlags leave the range alone. Reads and the
 * CRC treat addresses without a page as 0xFF data with zero flags.
 */
#include "firmware/firmware_image.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace busprobe {

namespace {

// The low 16 bits are the byte's offset inside its page and BaseOf clears them, so 0x12345 lies at
// offset 0x2345 of the page based at 0x10000.
constexpr uint32_t kOffsetMask = kFirmwarePageSize - 1;

uint32_t BaseOf(uint32_t address) {
  return address & ~kOffsetMask;
}

// Fed to the CRC for addresses without a page; a constant, read only.
constexpr std::array<uint8_t, 4096> MakeErased() {
  std::array<uint8_t, 4096> a{};
  for (auto& b : a) b = 0xFF;
  return a;
}
constexpr std::array<uint8_t, 4096> kErased = MakeErased();

}  // namespace

// zlib takes a uInt length, so the buffer is fed in chunks of at most 1 GiB; an empty buffer gives
// the initial CRC, 0.
uint32_t FirmwareCrc32(const uint8_t* data, std::size_t size) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  while (size > 0) {
    const uInt n = static_cast<uInt>(std::min<std::size_t>(size, 0x40000000));
    crc = ::crc32(crc, data, n);
    data += n;
    size -= n;
  }
  return static_cast<uint32_t>(crc);
}

FirmwareImage::FirmwareImage() = default;

void FirmwareImage::reset() {
  for (Page& p : pages_) {
    p.base = kFreePageBase;
    p.bytes.reset();
  }
  used_ = 0;
  // find trusts lastHit_ only while it is below used_, so with used_ at 0 the cache always misses.
  lastHit_ = 0;
  resetRange();
  start_.reset();
}

void FirmwareImage::resetRange() {
  lowest_ = 0xFFFFFFFF;
  highest_ = 0;
}

void FirmwareImage::widenRange(uint32_t address) {
  lowest_ = std::min(lowest_, address);
  highest_ = std::max(highest_, address);
}

int FirmwareImage::find(uint32_t address) const {
  const uint32_t base = BaseOf(address);
  if (lastHit_ < used_ && pages_[static_cast<std::size_t>(lastHit_)].base == base) return lastHit_;
  // Used pages sit sorted in front of the free ones.
  const auto end = pages_.begin() + used_;
  const auto it =
      std::lower_bound(pages_.begin(), end, base, [](const Page& p, uint32_t b) { return p.base < b; });
  // Gives -1 both when the base lies beyond every used page and when the slot found belongs to a
  // higher page.
  if (it == end || it->base != base) return -1;
  lastHit_ = static_cast<int>(it - pages_.begin());
  return lastHit_;
}

int FirmwareImage::take(uint32_t address) {
  const int found = find(address);
  if (found >= 0) return found;
  // All 64 pages already hold other addresses, so the caller drops the byte.
  if (used_ == kFirmwarePageCount) return -1;
  const uint32_t base = BaseOf(address);
  Page page;
  page.base = base;
  page.bytes = std::make_unique<uint8_t[]>(2 * kFirmwarePageSize);
  // New data reads as erased flash (0xFF) with no flag set, matching what readByte and readFlags
  // report for an address without a page.
  std::memset(page.bytes.get(), 0xFF, kFirmwarePageSize);
  std::memset(page.bytes.get() + kFirmwarePageSize, 0, kFirmwarePageSize);
  int at = used_;
  // This is an insertion step: pages above the new base move up one slot so the used prefix stays
  // sorted for lower_bound. For example, bases 0x0 and 0x20000 plus a new 0x10000 end as 0x0,
  // 0x10000, 0x20000.
  while (at > 0 && pages_[static_cast<std::size_t>(at - 1)].base > base) {
    pages_[static_cast<std::size_t>(at)] = std::move(pages_[static_cast<std::size_t>(at - 1)]);
    --at;
  }
  pages_[static_cast<std::size_t>(at)] = std::move(page);
  ++used_;
  lastHit_ = at;
  return at;
}

bool FirmwareImage::writeByte(uint32_t address, uint8_t value) {
  const int i = take(address);
  if (i < 0) return false;
  pages_[static_cast<std::size_t>(i)].bytes[address & kOffsetMask] = value;
  return true;
}

bool FirmwareImage::storeByte(uint32_t address, uint8_t value) {
  const int i = take(address);
  if (i < 0) return false;
  uint8_t* bytes = pages_[static_cast<std::size_t>(i)].bytes.get();
  bytes[address & kOffsetMask] = value;
  bytes[kFirmwarePageSize + (address & kOffsetMask)] |= kFirmwareLoaded;
  widenRange(address);
  return true;
}

// Splits the copy at page boundaries, so 0x20 bytes from 0xFFF0 go 0x10 into page 0 and 0x10 into
// page 0x10000. A chunk whose page cannot be taken is still consumed, so the result falls short of
// size by the dropped bytes.
std::size_t FirmwareImage::storeBlock(uint32_t address, const uint8_t* data, std::size_t size) {
  std::size_t stored = 0;
  while (size > 0) {
    const uint32_t offset = address & kOffsetMask;
    const std::size_t n = std::min<std::size_t>(size, kFirmwarePageSize - offset);
    const int i = take(address);
    if (i >= 0) {
      uint8_t* bytes = pages_[static_cast<std::size_t>(i)].bytes.get();
      std::memcpy(bytes + offset, data, n);
      uint8_t* flags = bytes + kFirmwarePageSize + offset;
      for (std::size_t k = 0; k < n; ++k) flags[k] |= kFirmwareLoaded;
      widenRange(address);
      // Widening by both ends of the chunk is enough, since the range keeps only a minimum and a
      // maximum.
      widenRange(address + static_cast<uint32_t>(n - 1));
      stored += n;
    }
    data += n;
    size -= n;
    address += static_cast<uint32_t>(n);
  }
  return stored;
}

// Uses find, not take, so setting flags never creates a page.
bool FirmwareImage::setFlags(uint32_t address, uint8_t flags) {
  const int i = find(address);
  if (i < 0) return false;
  pages_[static_cast<std::size_t>(i)].bytes[kFirmwarePageSize + (address & kOffsetMask)] = flags;
  return true;
}

uint8_t FirmwareImage::readByte(uint32_t address) const {
  const int i = find(address);
  return i < 0 ? 0xFF : pages_[static_cast<std::size_t>(i)].bytes[address & kOffsetMask];
}

uint8_t FirmwareImage::readFlags(uint32_t address) const {
  const int i = find(address);
  return i < 0 ? 0 : pages_[static_cast<std::size_t>(i)].bytes[kFirmwarePageSize + (address & kOffsetMask)];
}

void FirmwareImage::readBlock(uint32_t address, uint8_t* out, std::size_t size) const {
  while (size > 0) {
    const uint32_t offset = address & kOffsetMask;
    const std::size_t n = std::min<std::size_t>(size, kFirmwarePageSize - offset);
    const int i = find(address);
    if (i < 0) {
      std::memset(out, 0xFF, n);
    } else {
      std::memcpy(out, pages_[static_cast<std::size_t>(i)].bytes.get() + offset, n);
    }
    out += n;
    size -= n;
    address += static_cast<uint32_t>(n);
  }
}

std::optional<uint32_t> FirmwareImage::nextLoaded(uint32_t address) const {
  for (int i = 0; i < used_; ++i) {
    const Page& p = pages_[static_cast<std::size_t>(i)];
    // Skips pages lying wholly below address; pages are visited by ascending base, so the first
    // loaded flag found is the lowest one at or above address.
    if (p.base + kOffsetMask < address) continue;
    const uint32_t from = p.base >= address ? 0 : address - p.base;
    const uint8_t* flags = p.bytes.get() + kFirmwarePageSize;
    for (uint32_t k = from; k < kFirmwarePageSize; ++k) {
      if (flags[k] & kFirmwareLoaded) return p.base + k;
    }
  }
  return std::nullopt;
}

std::optional<uint32_t> FirmwareImage::lastLoaded(uint32_t address) const {
  for (int i = used_ - 1; i >= 0; --i) {
    const Page& p = pages_[static_cast<std::size_t>(i)];
    if (p.base > address) continue;
    // For a page wholly below address, the offset clamps to 0xFFFF and the whole page is scanned
    // downward from its top.
    const uint32_t from = std::min(address - p.base, kOffsetMask);
    const uint8_t* flags = p.bytes.get() + kFirmwarePageSize;
    // The k-- > 0 form lets the unsigned counter reach offset 0 without wrapping around.
    for (uint32_t k = from + 1; k-- > 0;) {
      if (flags[k] & kFirmwareLoaded) return p.base + k;
    }
  }
  return std::nullopt;
}

void FirmwareImage::clearErrorMarks() {
  for (int i = 0; i < used_; ++i) {
    uint8_t* flags = pages_[static_cast<std::size_t>(i)].bytes.get() + kFirmwarePageSize;
    for (uint32_t k = 0; k < kFirmwarePageSize; ++k) flags[k] &= static_cast<uint8_t>(~kFirmwareError);
  }
}

void FirmwareImage::clearFlags() {
  for (int i = 0; i < used_; ++i) {
    std::memset(pages_[static_cast<std::size_t>(i)].bytes.get() + kFirmwarePageSize, 0, kFirmwarePageSize);
  }
}

uint32_t FirmwareImage::read32(uint32_t address) const {
  uint8_t b[4];
  readBlock(address, b, 4);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

bool FirmwareImage::write32(uint32_t address, uint32_t value) {
  bool ok = true;
  // writeByte runs before the && ok, so all four bytes are attempted even after one is dropped.
  for (uint32_t k = 0; k < 4; ++k) ok = writeByte(address + k, static_cast<uint8_t>(value >> (8 * k))) && ok;
  return ok;
}

uint32_t FirmwareImage::crc32(uint32_t first, uint32_t last) const {
  if (last < first) return 0;
  // Clamping cannot overflow, because first + limit - 1 lies at or below last here.
  if (last - first >= kFirmwareCrcLimit) last = first + (kFirmwareCrcLimit - 1);
  uLong crc = ::crc32(0L, Z_NULL, 0);
  // A 64-bit cursor makes a range ending at 0xFFFFFFFF terminate instead of wrapping to 0.
  uint64_t address = first;
  while (address <= last) {
    const uint32_t a = static_cast<uint32_t>(address);
    const uint32_t offset = a & kOffsetMask;
    // Each step covers the rest of the current page or the rest of the range, whichever is
    // shorter.
    const uint64_t n = std::min<uint64_t>(kFirmwarePageSize - offset, uint64_t{last} - address + 1);
    const int i = find(a);
    if (i >= 0) {
      crc = ::crc32(crc, pages_[static_cast<std::size_t>(i)].bytes.get() + offset, static_cast<uInt>(n));
    } else {
      // Missing bytes are hashed as 0xFF from the 4 KiB constant; a wholly absent page takes 16
      // pieces.
      for (uint64_t left = n; left > 0;) {
        const uInt piece = static_cast<uInt>(std::min<uint64_t>(left, kErased.size()));
        crc = ::crc32(crc, kErased.data(), piece);
        left -= piece;
      }
    }
    address += n;
  }
  return static_cast<uint32_t>(crc);
}

}  // namespace busprobe
