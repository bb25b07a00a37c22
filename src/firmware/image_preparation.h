// Preparing an image before it is sent to a device or saved to a file: the vector table checksums
// ARM7 (LPC2xxx) and Cortex-M boot code tests before it starts a user program, the length of the
// CRC-protected area in the software info structure, and the CRC-32 stored after that area.
// The updater calls PrepareFirmwareImage before a send and before a save; a Cancel answer stops
// the operation that asked.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "firmware/firmware_image.h"

namespace busprobe {

class Translator;

enum class FirmwareAnswer { kYes, kNo, kCancel };

// How the updater asks a Yes/No/Cancel question. The application answers it with its user
// interface questions: a dialog in the GUI, `defaultAnswer` headless, Yes under --yes.
class FirmwareYesNoCancelQuestions {
 public:
  virtual ~FirmwareYesNoCancelQuestions() = default;
  virtual FirmwareAnswer askYesNoCancel(const std::string& title, const std::string& text,
                                        FirmwareAnswer defaultAnswer) = 0;
};

// CPU codes ("CP" answers) of devices whose boot code has no vector table checksum: C16x and 8051
// derivatives and the 68332. Their images are sent as they are.
inline constexpr std::array<long, 10> kCpusWithoutVectorChecksum = {51,  161, 164, 165, 167,
                                                                    169, 332, 515, 552, 592};

enum class VectorTableKind { kArm7, kCortexM };

// A vector table found in the image and whether its checksum word needs the patch.
struct VectorTable {
  VectorTableKind kind = VectorTableKind::kArm7;
  uint32_t base = 0;
  uint32_t checksumAddress = 0;  // base + 20 (ARM7) or base + 28 (Cortex-M)
  uint32_t checksum = 0;         // the value the checksum word needs
  bool needsPatch = false;
};

// The ARM7 table at the first of 0, 0x1000, 0x80000000, 0x80040000 whose reset and IRQ slots
// (offsets 0 and 24) both load the PC from a PC-relative address.
std::optional<VectorTable> FindArm7VectorTable(const FirmwareImage& image);
// The Cortex-M table at 0 or 0x80000000: a stack pointer in on-chip RAM and a Thumb reset vector.
std::optional<VectorTable> FindCortexMVectorTable(const FirmwareImage& image);

// The question asked before (made in the language of `tr`; the title is a fixed text) a table's checksum is
// patched, and its title.
std::string VectorPatchQuestion(const VectorTable& table, const Translator* tr = nullptr);
const char* VectorPatchTitle(VectorTableKind kind);

struct FirmwarePreparation {
  bool cancelled = false;  // the user cancelled a question: the send or save does not go on
  bool changed = false;    // the image changed: the dump and the firmware report are due a refresh
  std::string deviceInfo;  // "Patched CRC32 @ ...", for the detected-device line; empty otherwise
};

// The preparation, in this order: vector table checks and patches (skipped for a device whose CPU
// code, negative while unknown, is in kCpusWithoutVectorChecksum); a `Len4CRC` of 0 in the
// software info structure becomes the loaded length rounded up to whole words; then the CRC-32 of
// the protected area is stored after it unless it is there already. Patched bytes are marked
// loaded. Without a structure only the vector tables are looked at.
FirmwarePreparation PrepareFirmwareImage(FirmwareImage& image, long deviceCpu,
                                         FirmwareYesNoCancelQuestions& questions,
                                         const Translator* tr = nullptr);

}  // namespace busprobe
