// The software info structure firmware images carry: a 256-byte record between two fixed 8-byte
// markers that names the software, its version and the bootloader it needs, and says how much of
// the image its CRC-32 protects. The updater searches it after every load, shows its report and
// writes its title into BI2 files; the bootloader protocol checks the bootloader number with it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "firmware/firmware_image.h"

namespace busprobe {

class Translator;

// The markers are ASCII so that firmware sources can write them as string literals:
//   const char start[8] = {'S','w','I','n','f','o','<','<'}, end[8] = {'>','>','S','w','I','n','f','o'}.
inline constexpr std::array<uint8_t, 8> kSoftwareInfoStartMarker = {'S', 'w', 'I', 'n', 'f', 'o', '<', '<'};
inline constexpr std::array<uint8_t, 8> kSoftwareInfoEndMarker = {'>', '>', 'S', 'w', 'I', 'n', 'f', 'o'};
inline constexpr uint32_t kSoftwareInfoSize = 256;
// "Rilo" read as a big-endian number: the date at offset 164 is the one to use.
inline constexpr uint32_t kSoftwareInfoSignature = 0x52696C6F;

struct SoftwareInfo {
  uint32_t address = 0;  // where the record starts in the image
  std::array<uint8_t, kSoftwareInfoSize> raw{};
  bool bigEndianFields = false;  // the flag at offset 8
  uint16_t reserved10 = 0;
  uint16_t softwareArticle = 0;
  uint16_t step = 0;
  uint16_t oldDate = 0;
  uint16_t cpu = 0;
  std::string compilation, hardware, title, docs;
  std::array<uint16_t, 4> version{};  // major, minor, revision, build
  uint32_t newDate = 0;
  uint32_t signature = 0;
  uint32_t bootloaderArticle = 0;  // 0: not specified
  uint32_t canopenValue = 0;
  uint32_t mirror = 0;
  uint32_t len4Crc = 0;

  uint32_t date() const { return signature == kSoftwareInfoSignature ? newDate : oldDate; }
};

// Decodes a 256-byte record (markers not checked).
SoftwareInfo DecodeSoftwareInfo(const uint8_t* record, uint32_t address);

// The first record between the lowest and the highest loaded address whose start and end markers
// are both in place.
std::optional<SoftwareInfo> FindSoftwareInfo(const FirmwareImage& image);

// "(not specified in firmware)", "(not readable from target)", "(ok, compatible)" or
// "(* INCOMPATIBLE *)": the firmware's required bootloader against the number the device gave.
const char* BootloaderCompatibilityText(uint32_t required, uint32_t fromDevice);

// The CRC-32 of [lowest, lowest + len4Crc - 1] and whether it equals the value stored after the area.
struct SoftwareInfoCrc {
  uint32_t computed = 0;
  const char* text = "(none)";  // "(none)", "(ok)" or "(WRONG)"
};
SoftwareInfoCrc CheckSoftwareInfoCrc(const FirmwareImage& image, const SoftwareInfo& info);

// The firmware-info page (in the language of `tr`): lines separated by "\n". `deviceBootloader` is the
// bootloader article number read from the device (1 or less when none could be read).
std::string SoftwareInfoReport(const FirmwareImage& image, const std::optional<SoftwareInfo>& info,
                               const std::string& imageFile, uint32_t deviceBootloader,
                               const Translator* tr = nullptr);

}  // namespace busprobe
