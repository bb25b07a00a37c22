/*
 * Builds flash sector tables from device and CPU codes. LookupFlashGeometry sends the
 * internal-flash device codes to InternalGeometry, which picks a layout by CPU code, and maps each
 * other known code through its own switch. Each layout is a list of sector sizes, expanded by Runs
 * and totalled by Make. sectorAddress and sectorName then derive a sector's address and label,
 * switching to the second bank's start and name where one is set.
 */
#include "firmware/flash_geometry.h"

#include <initializer_list>
#include <utility>

#include "firmware/text_format.h"

namespace busprobe {
namespace {

constexpr uint32_t kKiB = 1024;

// Runs of equal sectors, as the data sheets list them: {count, KiB}.
std::vector<uint32_t> Runs(std::initializer_list<std::pair<int, uint32_t>> runs) {
  std::vector<uint32_t> sizes;
  for (const auto& [count, kib] : runs)
    sizes.insert(sizes.end(), static_cast<std::size_t>(count), kib * kKiB);
  return sizes;
}

// totalSize is the plain sum of the sector sizes, and start defaults to 0.
FlashGeometry Make(std::string name, std::vector<uint32_t> sizes, uint32_t start = 0) {
  FlashGeometry g;
  g.name = std::move(name);
  g.start = start;
  g.sectorSizes = std::move(sizes);
  for (uint32_t s : g.sectorSizes) g.totalSize += s;
  return g;
}

bool InternalGeometry(int deviceCode, int cpu, FlashGeometry& out) {
  switch (cpu) {
    case 2119:
      out = Make("LPC2119 IFLASH", Runs({{15, 8}}));
      return true;
    case 2129:
    case 2194:
    case 2292:
    case 2294:
      out = Make("LPC22xx IFLASH", Runs({{8, 8}, {2, 64}, {8, 8}}));
      return true;
    case 2468:
    case 2478:
      out = Make(FirmwareText("LPC%d IFLASH", cpu), Runs({{8, 4}, {14, 32}, {6, 4}}));
      return true;
    case 1788:
      out = Make(FirmwareText("LPC%d IFLASH", cpu), Runs({{16, 4}, {14, 32}}));
      return true;
    case 1765:
      out = Make(FirmwareText("LPC%d IFLASH", cpu), Runs({{16, 4}, {6, 32}}));
      return true;
    case 4357:
      // Two banks of 15 sectors each (eight of 8 KiB and seven of 64 KiB): sectors 0 to 14 start
      // at 0x1A000000, and sectors 15 to 29 start at 0x1B000000.
      out = Make(FirmwareText("LPC%d IFLASH 'A'", cpu), Runs({{8, 8}, {7, 64}, {8, 8}, {7, 64}}), 0x1A000000);
      out.secondBankFirst = 15;
      out.secondBankStart = 0x1B000000;
      out.secondBankName = FirmwareText("LPC%d IFLASH 'B'", cpu);
      return true;
    case kCpuOwn116Sectors:
      out = Make(FirmwareText("LPC%d IFLASH", cpu), Runs({{116, 1}}));
      return true;
    case kCpuOwn244Sectors:
      out = Make(FirmwareText("LPC%d IFLASH", cpu), Runs({{244, 1}}));
      return true;
    default:
      break;
  }
  // Any other CPU code gets uniform 64 KiB sectors, their number set by the device code alone.
  // Code 251 gives 0x100000 bytes in 16 sectors, and 254 gives 0x20000 bytes in 2. The index stays
  // in range because LookupFlashGeometry calls this only for codes 251 to 254.
  static constexpr uint32_t kTotals[] = {0x100000, 0x80000, 0x40000, 0x20000};
  const uint32_t total = kTotals[deviceCode - kFlashInternalFirst];
  out = Make(FirmwareText("LPC%d IFLASH", cpu), std::vector<uint32_t>(total / 0x10000, 0x10000));
  return true;
}

}  // namespace

// Sums the sizes from the first sector of k's bank up to k. In the two-bank case, sector 16 lies
// at 0x1B000000 plus the 8 KiB of sector 15, which is 0x1B002000. The loop stops at the sector
// count, so a k past the end gives the end address of its bank.
uint32_t FlashGeometry::sectorAddress(int k) const {
  const bool second = secondBankFirst >= 0 && k >= secondBankFirst;
  uint32_t a = second ? secondBankStart : start;
  for (int i = second ? secondBankFirst : 0; i < k && i < sectorCount(); ++i)
    a += sectorSizes[static_cast<std::size_t>(i)];
  return a;
}

const std::string& FlashGeometry::sectorName(int k) const {
  // With no second bank (secondBankFirst is -1), every sector carries the main name.
  return secondBankFirst >= 0 && k >= secondBankFirst ? secondBankName : name;
}

bool LookupFlashGeometry(int deviceCode, int cpuCode, FlashGeometry& out) {
  // InternalGeometry returns true for every CPU code, so an internal-flash device code always
  // yields a table.
  if (deviceCode >= kFlashInternalFirst && deviceCode <= kFlashInternalLast)
    return InternalGeometry(deviceCode, cpuCode, out);
  // Boot-block parts carry their small sectors at the bottom ("B") or top ("T") end, as their
  // data sheets give them; the uniform parts are listed by count and size.
  switch (deviceCode) {
    case 18:
      out = Make("S25FL004K", Runs({{8, 64}}));
      return true;
    case 19:
      out = Make("S25FL008K", Runs({{16, 64}}));
      return true;
    case 20:
      out = Make("S25FL016K", Runs({{32, 64}}));
      return true;
    case 22:
      out = Make("S25FL064P", Runs({{128, 64}}));
      return true;
    case 32:
      out = Make("29F010", Runs({{8, 16}}));
      return true;
    case 164:
      out = Make("29F040", Runs({{8, 64}}));
      return true;
    case 212:
      out = Make("AMD29F033", Runs({{64, 64}}));
      return true;
    case 213:
      out = Make("29F080", Runs({{16, 64}}));
      return true;
    case 241:
      out = Make("ST M29F080D", Runs({{16, 64}}));
      return true;
    case 8787:
      out = Make("S29JL032DB", Runs({{8, 8}, {63, 64}}));
      return true;
    case 8795:
      out = Make("S29AL008DB", Runs({{1, 16}, {2, 8}, {1, 32}, {15, 64}}));
      return true;
    case 8922:
      out = Make("S29AL008DT", Runs({{15, 64}, {1, 32}, {2, 8}, {1, 16}}));
      return true;
    case 8941:
      out = Make("M29W640FT", Runs({{127, 64}, {8, 8}}));
      return true;
    case 8950:
      out = Make("S29AL032DT", Runs({{63, 64}, {8, 8}}));
      return true;
    case 8953:
      out = Make("S29AL032DB", Runs({{8, 8}, {63, 64}}));
      return true;
    case 8957:
      out = Make("M29W640FB", Runs({{8, 8}, {127, 64}}));
      return true;
    // The SST parts erase uniform 64 KiB blocks (their codes are the parts' JEDEC device ids);
    // top and bottom boot variants differ only in which block can be protected.
    case 9034:
      out = Make("SST 39VF1602", Runs({{32, 64}}));
      return true;
    case 9035:
      out = Make("SST 39VF1601", Runs({{32, 64}}));
      return true;
    case 9050:
      out = Make("SST 39VF3202", Runs({{64, 64}}));
      return true;
    case 9066:
      out = Make("SST 39VF6402", Runs({{128, 64}}));
      return true;
    case 9067:
      out = Make("SST 39VF6401", Runs({{128, 64}}));
      return true;
    // For an unknown code, out is left as it was.
    default:
      return false;
  }
}

}  // namespace busprobe
