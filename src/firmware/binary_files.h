// The binary forms of a firmware image, on bytes in memory: raw BIN, the segmented BI2 format
// (INFO, DATA and EOF blocks with a file checksum) and the export as C source text.
// firmware_files.h does the file handling around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "firmware/firmware_image.h"
#include "firmware/software_info.h"

namespace busprobe {

// Stores `bytes` from `start` on, up to `maxEnd` inclusive; returns the number of bytes stored
// (bytes that find no free page are dropped).
std::size_t StoreBinBytes(std::string_view bytes, uint32_t start, uint32_t maxEnd, FirmwareImage& image);

// The bytes of [start, end], 0xFF where nothing was loaded.
std::string BinBytes(const FirmwareImage& image, uint32_t start, uint32_t end);

enum class Bi2Status { kOk, kIllegalStructure, kChecksumError };

struct Bi2ReadResult {
  Bi2Status status = Bi2Status::kOk;
  std::size_t loaded = 0;   // bytes stored; 0 on a checksum error (the bytes stay in the image)
  std::size_t dropped = 0;  // bytes within [lo, hi] that found no free page
  bool sawEof = false;
};

// Reads BI2 blocks, storing DATA bytes whose address lies in [lo, hi]. The file checksum lives in
// the EOF block, so it is checked only when that block was read: a file cut short loads what it
// holds without complaint.
Bi2ReadResult ReadBi2Bytes(std::string_view bytes, uint32_t lo, uint32_t hi, FirmwareImage& image);

struct Bi2WriteInfo {
  const SoftwareInfo* software = nullptr;  // the structure found in the image, if any
  std::string sourceFile;                  // the loaded image file (for the INFO title without a structure)
  std::string buildDate;                   // "Apr 18 2024"; empty: this build's date
};

// An INFO block, a DATA block per run of loaded bytes in [start, end] (split at 64 KiB
// boundaries, payload rounded up to 4 bytes) and the EOF block with the file checksum.
std::string WriteBi2Bytes(const FirmwareImage& image, uint32_t start, uint32_t end, const Bi2WriteInfo& info);

// The array name of a C export: the target's base name (41 characters at most, extension removed,
// characters a C name cannot hold as "_"), or "ExportedArray".
std::string CArrayName(const std::string& targetPath);

// [start, end] as a C array, lines ending in CR LF; `imageFile` is the loaded file the comment names.
std::string CSourceText(const FirmwareImage& image, uint32_t start, uint32_t end,
                        const std::string& targetPath, const std::string& imageFile);

}  // namespace busprobe
