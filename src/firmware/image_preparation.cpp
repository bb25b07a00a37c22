#include "firmware/image_preparation.h"

#include <algorithm>

#include "firmware/software_info.h"
#include "firmware/text_format.h"

namespace busprobe {

namespace {

constexpr std::array<uint32_t, 4> kArm7Bases = {0x00000000, 0x00001000, 0x80000000, 0x80040000};
constexpr std::array<uint32_t, 2> kCortexMBases = {0x00000000, 0x80000000};

// Vector tables sit on 256-byte boundaries (a Cortex-M table register cannot point anywhere else);
// every place looked at must be one.
constexpr bool AllOn256ByteBoundaries() {
  for (uint32_t b : kArm7Bases) {
    if ((b & 0xFF) != 0) return false;
  }
  for (uint32_t b : kCortexMBases) {
    if ((b & 0xFF) != 0) return false;
  }
  return true;
}
static_assert(AllOn256ByteBoundaries());

constexpr uint32_t kArm7Nop = 0xE1A00000;  // MOV R0, R0: what linkers leave in the checksum slot
constexpr uint32_t kArm7ChecksumOffset = 20;
constexpr uint32_t kCortexMChecksumOffset = 28;
// The vector patch is what makes the program start at all, so Yes is the default button.
constexpr FirmwareAnswer kVectorPatchDefault = FirmwareAnswer::kYes;

// LDR PC, [PC, #+offset] or [PC, #-offset].
bool LoadsPcRelative(uint32_t word) {
  const uint32_t op = word & 0xFFFF0000;
  return op == 0xE59F0000 || op == 0xE51F0000;
}

std::array<uint32_t, 8> TableWords(const FirmwareImage& image, uint32_t base) {
  std::array<uint32_t, 8> words{};
  for (uint32_t i = 0; i < 8; ++i) words[i] = image.read32(base + 4 * i);
  return words;
}

uint32_t Sum(const std::array<uint32_t, 8>& words) {
  uint32_t sum = 0;
  for (uint32_t w : words) sum += w;
  return sum;
}

// Writes a little-endian word and marks its bytes loaded, as every patch does.
void Store32(FirmwareImage& image, uint32_t address, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  image.storeBlock(address, bytes, sizeof bytes);
}

bool VectorChecksDisabledFor(long deviceCpu) {
  return std::find(kCpusWithoutVectorChecksum.begin(), kCpusWithoutVectorChecksum.end(), deviceCpu) !=
         kCpusWithoutVectorChecksum.end();
}

}  // namespace

std::optional<VectorTable> FindArm7VectorTable(const FirmwareImage& image) {
  for (uint32_t base : kArm7Bases) {
    const std::array<uint32_t, 8> w = TableWords(image, base);
    if (!LoadsPcRelative(w[0]) || !LoadsPcRelative(w[6])) continue;
    VectorTable table;
    table.kind = VectorTableKind::kArm7;
    table.base = base;
    table.checksumAddress = base + kArm7ChecksumOffset;
    const uint32_t slot = w[kArm7ChecksumOffset / 4];
    table.checksum = 0u - (Sum(w) - slot);
    table.needsPatch = Sum(w) != 0 && slot == kArm7Nop;
    return table;
  }
  return std::nullopt;
}

std::optional<VectorTable> FindCortexMVectorTable(const FirmwareImage& image) {
  for (uint32_t base : kCortexMBases) {
    const std::array<uint32_t, 8> w = TableWords(image, base);
    const uint32_t sp = w[0];
    const uint32_t reset = w[1];
    const bool stackInRam = (sp >= 0x10000000 && sp <= 0x1000FFFF) || (sp >= 0x20000000 && sp <= 0x20007FFF);
    if ((sp & 3) != 0 || !stackInRam) continue;
    if ((reset & 1) == 0 || reset <= 15 || reset >= 0x80000) continue;
    VectorTable table;
    table.kind = VectorTableKind::kCortexM;
    table.base = base;
    table.checksumAddress = base + kCortexMChecksumOffset;
    const uint32_t slot = w[kCortexMChecksumOffset / 4];
    table.checksum = 0u - (Sum(w) - slot);
    table.needsPatch = Sum(w) != 0 && slot == 0;
    return table;
  }
  return std::nullopt;
}

std::string VectorPatchQuestion(const VectorTable& table, const Translator* tr) {
  return FirmwareTrText(
      tr,
      "Loaded a program for %s, but the vector checksum at address\n0x%08lX is invalid. This is most likely "
      "caused by the KEIL compiler/linker.\nDo you want to \"patch\" the code now, to make the user code "
      "valid ?",
      FirmwareTr(tr, table.kind == VectorTableKind::kArm7 ? "an LPC2xxx" : "a Cortex-M"),
      static_cast<unsigned long>(table.base));
}

const char* VectorPatchTitle(VectorTableKind kind) {
  return kind == VectorTableKind::kArm7 ? "Firmware Update Utility" : "Firmware Upload Utility";
}

FirmwarePreparation PrepareFirmwareImage(FirmwareImage& image, long deviceCpu,
                                         FirmwareYesNoCancelQuestions& questions, const Translator* tr) {
  FirmwarePreparation result;
  if (image.empty()) return result;

  if (!VectorChecksDisabledFor(deviceCpu)) {
    for (const std::optional<VectorTable>& table :
         {FindArm7VectorTable(image), FindCortexMVectorTable(image)}) {
      if (!table || !table->needsPatch) continue;
      const FirmwareAnswer answer = questions.askYesNoCancel(
          VectorPatchTitle(table->kind), VectorPatchQuestion(*table, tr), kVectorPatchDefault);
      if (answer == FirmwareAnswer::kCancel) {
        result.cancelled = true;
        return result;
      }
      if (answer == FirmwareAnswer::kYes) {
        Store32(image, table->checksumAddress, table->checksum);
        result.changed = true;
      }
    }
  }

  std::optional<SoftwareInfo> info = FindSoftwareInfo(image);
  if (!info) return result;
  const uint32_t lowest = image.lowest();
  if (info->len4Crc == 0) {
    // The whole loaded image in whole words, so that the CRC follows it on a word boundary. The
    // highest address is the last loaded byte: rounding highest + 3 down would leave out (and put
    // the CRC over) a last byte that starts a word.
    info->len4Crc = ((image.highest() + 4) & ~3u) - lowest;
    for (uint32_t k = 0; k < 4; ++k) info->raw[184 + k] = static_cast<uint8_t>(info->len4Crc >> (8 * k));
    // The record goes back byte for byte as found; only the length changes. Storing it also raises
    // the highest address over a record that ran past it.
    image.storeBlock(info->address, info->raw.data(), info->raw.size());
    result.changed = true;
  }
  if (info->len4Crc > 0 && info->len4Crc < kFirmwareCrcLimit) {
    const uint32_t at = lowest + info->len4Crc;
    const uint32_t crc = image.crc32(lowest, at - 1);
    if (crc != image.read32(at)) {
      Store32(image, at, crc);
      result.deviceInfo = FirmwareTrText(tr, "Patched CRC32 @ 0x%08lX, val=0x%08lX .",
                                         static_cast<unsigned long>(at), static_cast<unsigned long>(crc));
      result.changed = true;
    }
  }
  return result;
}

}  // namespace busprobe
