// The firmware image the updater holds in memory: a sparse buffer over the 32-bit address space,
// made of at most 64 pages of 64 KiB, with one flag byte per data byte. File readers fill it,
// writers and the bootloader protocol read it, the hex dump shows it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace busprobe {

inline constexpr int kFirmwarePageCount = 64;
inline constexpr uint32_t kFirmwarePageSize = 0x10000;
inline constexpr uint32_t kFreePageBase = 0xFFFFFFFF;

// Flag bits of a byte.
inline constexpr uint8_t kFirmwareLoaded = 0x01;  // from a file, a device read-back or a patch
inline constexpr uint8_t kFirmwareError = 0x02;   // not acknowledged by the device, or a verify differed

// The CRC covers at most this many bytes: longer ranges end at first + kFirmwareCrcLimit - 1.
inline constexpr uint32_t kFirmwareCrcLimit = 0x400000;

// zlib's CRC-32 (reflected, polynomial 0xEDB88320, start 0xFFFFFFFF, final inversion) of a buffer.
uint32_t FirmwareCrc32(const uint8_t* data, std::size_t size);

// The execution start address a HEX or S-record file named. A segmented one (HEX record type 3)
// holds CS in the upper and IP in the lower 16 bits; `linear()` is where it points.
struct FirmwareStartAddress {
  uint32_t value = 0;
  bool segmented = false;
  uint32_t linear() const { return segmented ? ((value >> 16) << 4) + (value & 0xFFFF) : value; }
  bool operator==(const FirmwareStartAddress&) const = default;
};

class FirmwareImage {
 public:
  FirmwareImage();

  // Frees every page and forgets the range and the start address.
  void reset();

  // Writes the data byte, taking a page when none covers the address. False when all pages are in
  // use elsewhere: the byte is dropped. Flags and the loaded range are left alone.
  bool writeByte(uint32_t address, uint8_t value);
  // What the file readers do with each byte: write it, mark it loaded and widen the loaded range.
  bool storeByte(uint32_t address, uint8_t value);
  // storeByte for `size` consecutive bytes (addresses wrap at 2^32); returns how many were stored.
  std::size_t storeBlock(uint32_t address, const uint8_t* data, std::size_t size);

  // Sets the flags of a byte that lies in a page; false (and nothing set) when none covers it.
  bool setFlags(uint32_t address, uint8_t flags);

  bool hasPage(uint32_t address) const { return find(address) >= 0; }
  uint8_t readByte(uint32_t address) const;   // 0xFF without a page
  uint8_t readFlags(uint32_t address) const;  // 0 without a page
  bool isLoaded(uint32_t address) const { return (readFlags(address) & kFirmwareLoaded) != 0; }
  // Bytes [address, address + size), missing ones 0xFF; addresses wrap at 2^32.
  void readBlock(uint32_t address, uint8_t* out, std::size_t size) const;

  // The next loaded address at or above `address`, the last one at or below it.
  std::optional<uint32_t> nextLoaded(uint32_t address) const;
  std::optional<uint32_t> lastLoaded(uint32_t address) const;

  void clearErrorMarks();
  void clearFlags();

  uint32_t read32(uint32_t address) const;  // little-endian
  // Writes four bytes little-endian without marking them; false when one was dropped.
  bool write32(uint32_t address, uint32_t value);

  // CRC-32 of [first, last] with missing bytes as 0xFF, at most kFirmwareCrcLimit bytes; 0 when
  // last < first (the CRC of nothing).
  uint32_t crc32(uint32_t first, uint32_t last) const;

  // The loaded range: lowest is 0xFFFFFFFF and highest 0 while nothing was stored.
  uint32_t lowest() const { return lowest_; }
  uint32_t highest() const { return highest_; }
  bool empty() const { return lowest_ > highest_; }
  void resetRange();
  void widenRange(uint32_t address);

  const std::optional<FirmwareStartAddress>& startAddress() const { return start_; }
  void setStartAddress(std::optional<FirmwareStartAddress> start) { start_ = start; }

  int usedPages() const { return used_; }
  uint32_t pageBase(int index) const { return pages_[static_cast<std::size_t>(index)].base; }

 private:
  struct Page {
    uint32_t base = kFreePageBase;
    // kFirmwarePageSize data bytes followed by as many flag bytes; only while the page is in use.
    std::unique_ptr<uint8_t[]> bytes;
  };

  // Index of the page holding `address`, or -1.
  int find(uint32_t address) const;
  // Index of the page holding `address`, taking a free page when needed; -1 when none is left.
  int take(uint32_t address);

  std::array<Page, kFirmwarePageCount> pages_;
  int used_ = 0;
  mutable int lastHit_ = 0;  // readers walk addresses in order: most lookups hit the same page
  uint32_t lowest_ = 0xFFFFFFFF;
  uint32_t highest_ = 0;
  std::optional<FirmwareStartAddress> start_;
};

}  // namespace busprobe
