// The text formats of firmware images: Intel HEX (the updater's own format, read with the dump
// lines and ";" comments the updater also accepts) and Motorola S-records, read from and written
// to text in memory. firmware_files.h does the file handling around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "firmware/firmware_image.h"

namespace busprobe {

// What a text reader did. `errorLine` is the line of the first error, or the line count when the
// end record was missing (at least 1, so that an empty file does not pass as success); 0 means
// success. Later lines are still read after an error: their data is stored as well.
struct RecordReadResult {
  int errorLine = 0;
  std::string error;  // "ChkSum (l7)?", "No EOF-record", ...; empty on success
  // What `error` was made of, so that a window can show it in the user's language: the English
  // printf format with one long conversion (or the whole text) and its value.
  const char* errorFormat = nullptr;
  long errorValue = 0;
  std::size_t stored = 0;   // data bytes stored
  std::size_t dropped = 0;  // data bytes that found no free page
  bool sawEnd = false;      // an end record (or ";EOF") was read
};

// Reads Intel HEX text into `image` (storeByte for each data byte; the start address of a type 3
// or 5 record is kept in the image).
RecordReadResult ReadIntelHexText(std::string_view text, FirmwareImage& image);

// Reads Motorola S-records (S0..S9) into `image`; S7/S8/S9 end the data and give the start address.
RecordReadResult ReadSRecordText(std::string_view text, FirmwareImage& image);

struct RecordWriteOptions {
  int bytesPerLine = 16;  // Intel HEX: 16 or 32; S-records: 1..250
  // S-records: the narrowest address width to use (2 = S1/S9, 3 = S2/S8, 4 = S3/S7); a wider one is
  // taken when an address needs it.
  int minAddressBytes = 2;
  std::string header;  // S-records: the text of the S0 record
};

// The loaded bytes of [start, end] as Intel HEX: type 4 records where the upper 16 bits change,
// lines that never cross a 64 KiB boundary, the image's start address (type 3 or 5) when it has
// one, and the end record. Lines end in CR LF.
std::string WriteIntelHexText(const FirmwareImage& image, uint32_t start, uint32_t end,
                              const RecordWriteOptions& options = {});

// The loaded bytes of [start, end] as S-records: S0 header, data records, an S5 (or S6) count and
// the termination record with the start address (0 without one). Lines end in CR LF.
std::string WriteSRecordText(const FirmwareImage& image, uint32_t start, uint32_t end,
                             const RecordWriteOptions& options = {});

}  // namespace busprobe
