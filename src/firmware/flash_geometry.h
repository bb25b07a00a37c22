// The flash geometry the raw-CAN bootloader protocol looks up by the device code a bootloader
// reports ("DC"), and, for the CPU's internal flash, by its CPU code ("CP"). The sector table of
// the updater is filled from it when the device does not send sector addresses itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace busprobe {

// Device codes that stand for the CPU's internal flash: the CPU code decides the layout.
inline constexpr int kFlashInternalFirst = 251;
inline constexpr int kFlashInternalLast = 254;

// The CPU codes of the maker's own devices with uniform 1 KiB sectors.
inline constexpr int kCpuOwn116Sectors = 9116;
inline constexpr int kCpuOwn244Sectors = 9244;

struct FlashGeometry {
  std::string name;
  uint32_t start = 0;
  std::vector<uint32_t> sectorSizes;  // bytes, one per sector
  uint32_t totalSize = 0;
  // A second bank (LPC4357) starts at its own address with its own name from this sector on.
  int secondBankFirst = -1;
  uint32_t secondBankStart = 0;
  std::string secondBankName;

  int sectorCount() const { return static_cast<int>(sectorSizes.size()); }
  uint32_t sectorAddress(int k) const;
  const std::string& sectorName(int k) const;
};

// False when the code is not known (the chip then gets no sectors).
bool LookupFlashGeometry(int deviceCode, int cpuCode, FlashGeometry& out);

}  // namespace busprobe
