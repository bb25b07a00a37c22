// Firmware image files: loading and saving the updater's image by file name, with the one-line
// status texts its window shows. The firmware updater window and its subsystem call these; the
// text formats themselves live in record_files.h (Intel HEX, S-records) and binary_files.h (BIN,
// BI2, C export).
//
// Files are read through base/guarded_file.h (a FIFO or device under the name never hangs a load)
// and written through base/atomic_file.h (a save replaces the file whole or not at all).
// Questions the updater asks the user (addresses for BIN files) come through
// FirmwareAddressQuestions, which the application answers with its UserQuestions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "firmware/binary_files.h"
#include "firmware/firmware_image.h"

namespace busprobe {

class Translator;

// The status texts below are made in the language of `tr` (English without one).

enum class FirmwareFileKind { kIntelHex, kSRecord, kBin, kBi2 };

// Loading: ".bin" and ".bi2" (any case) are binary, ".s19", ".s28", ".s37", ".srec" and ".mot"
// S-records, every other name Intel HEX.
FirmwareFileKind FirmwareLoadKindOf(const std::string& path);
// Saving: ".bi2" is BI2, ".hex" Intel HEX, the S-record names S-records, every other name BIN.
FirmwareFileKind FirmwareSaveKindOf(const std::string& path);

// Files larger than this are refused when loading; BIN and C exports longer than
// kFirmwareMaxSaveLength are refused as an invalid range (they would be mostly filler).
inline constexpr std::size_t kFirmwareMaxFileBytes = 64u << 20;
inline constexpr uint32_t kFirmwareMaxSaveLength = 0x1000000;

struct FirmwareLoadResult {
  bool ok = false;
  int errorLine = 0;        // HEX and S-records: the reader's result (0 = success)
  std::size_t count = 0;    // bytes stored
  std::size_t dropped = 0;  // bytes that found no free page (the image holds at most 64 pages)
  std::string status;       // the window's status line
};

// Loads an image file by its name: the buffer is emptied first, binary files load from address 0.
FirmwareLoadResult LoadImage(const std::string& path, FirmwareImage& image, const Translator* tr = nullptr);

// Loads a BIN file at `start`, no byte beyond `maxEnd`, into an emptied buffer.
FirmwareLoadResult LoadBin(const std::string& path, uint32_t start, uint32_t maxEnd, FirmwareImage& image,
                           const Translator* tr = nullptr);

// How the updater asks the user for an address: `prompt` is the question ("Buffer start address"),
// `hint` the text shown with it; `value` holds the suggestion and receives the answer. False when
// the user cancelled.
class FirmwareAddressQuestions {
 public:
  virtual ~FirmwareAddressQuestions() = default;
  virtual bool askAddress(const std::string& prompt, const std::string& hint, uint32_t& value) = 0;
};

struct FirmwareSaveResult {
  bool ok = false;
  bool cancelled = false;  // the user cancelled a question: nothing happened, no status
  std::string status;
};

// Asks for the start and maximum end address, then loads the BIN file.
FirmwareLoadResult LoadBinAsked(const std::string& path, FirmwareAddressQuestions& questions,
                                FirmwareImage& image, bool* cancelled = nullptr,
                                const Translator* tr = nullptr);

// Saves [start, end] in the format the name asks for (FirmwareSaveKindOf). `bi2` fills the INFO
// block of a BI2 file.
FirmwareSaveResult SaveImage(const std::string& path, const FirmwareImage& image, uint32_t start,
                             uint32_t end, const Bi2WriteInfo& bi2 = {}, const Translator* tr = nullptr);

// Saves the whole loaded range, or, when the image came from a ".bin" file, the range the user
// gives.
FirmwareSaveResult SaveImageAsked(const std::string& path, const FirmwareImage& image,
                                  const std::string& loadedFile, FirmwareAddressQuestions& questions,
                                  const Bi2WriteInfo& bi2 = {}, const Translator* tr = nullptr);

// Exports [start, end] as C source; `imageFile` is named in its first comment.
FirmwareSaveResult ExportCSource(const std::string& path, const FirmwareImage& image, uint32_t start,
                                 uint32_t end, const std::string& imageFile, const Translator* tr = nullptr);

// The name a save proposes after a load: the last saved file's directory, the loaded file's base
// name up to its first ".", and the last saved file's extension (".bi2" when it had none).
std::string DefaultSaveName(const std::string& loadedFile, const std::string& lastSavedFile);

// The firmware file for a device's article number: the ".hex" or ".bi2" files named
// "art<article>*.???" in the directory of `imageFile`. `path` is the match when there is exactly
// one; otherwise, when `suggest` is set, the pattern with the current image's extension.
struct FirmwareFileMatch {
  std::string path;
  int matches = 0;
};
FirmwareFileMatch FindFirmwareFile(const std::string& imageFile, long article, bool suggest);

}  // namespace busprobe
