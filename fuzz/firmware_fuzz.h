// What the firmware readers' fuzz targets check after any input: the image holds at most its 64
// pages, its loaded range covers exactly the loaded bytes, and what the writers make of it reads
// back to the same bytes.
#pragma once

#include <optional>
#include <string>

#include "firmware/firmware_image.h"
#include "firmware/record_files.h"

namespace busprobe::fuzz {

inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

inline void CheckSameLoaded(const FirmwareImage& a, const FirmwareImage& b) {
  Check(a.lowest() == b.lowest() && a.highest() == b.highest());
  for (std::optional<uint32_t> p = a.nextLoaded(0); p;
       p = *p == 0xFFFFFFFF ? std::nullopt : a.nextLoaded(*p + 1)) {
    Check(b.isLoaded(*p) && a.readByte(*p) == b.readByte(*p));
  }
}

inline void CheckImage(const FirmwareImage& image, std::size_t stored) {
  Check(image.usedPages() <= kFirmwarePageCount);
  if (stored == 0) {
    Check(image.empty());
    return;
  }
  Check(image.isLoaded(image.lowest()) && image.isLoaded(image.highest()));
  Check(image.nextLoaded(0) == image.lowest() && image.lastLoaded(0xFFFFFFFF) == image.highest());
  FirmwareImage hex, srec;
  Check(ReadIntelHexText(WriteIntelHexText(image, image.lowest(), image.highest()), hex).errorLine == 0);
  CheckSameLoaded(image, hex);
  Check(hex.startAddress() == image.startAddress());
  Check(ReadSRecordText(WriteSRecordText(image, image.lowest(), image.highest()), srec).errorLine == 0);
  CheckSameLoaded(image, srec);
}

}  // namespace busprobe::fuzz
