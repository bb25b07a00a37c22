// Any bytes as a BI2 file, read within a window taken from the first eight bytes: no crash, no
// byte stored outside the window or the 64 pages, and what was loaded writes and reads back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "firmware/binary_files.h"
#include "firmware_fuzz.h"

using namespace busprobe;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const auto word = [&](std::size_t at) {
    return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
           static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
  };
  const uint32_t lo = (data[0] & 1) ? 0 : word(0);
  const uint32_t hi = (data[4] & 1) ? 0xFFFFFFFF : word(4);
  FirmwareImage image;
  const Bi2ReadResult r =
      ReadBi2Bytes(std::string_view(reinterpret_cast<const char*>(data + 8), size - 8), lo, hi, image);
  fuzz::Check(r.loaded + r.dropped <= size);
  if (!image.empty()) fuzz::Check(image.lowest() >= lo && image.highest() <= hi);
  fuzz::CheckImage(image, image.empty() ? 0 : 1);
  // A BI2 file written from the image loads back whole, its checksum right. Padding may reach into
  // a page the image does not have, so only an image with room for one such page per page is tried.
  if (!image.empty() && image.usedPages() <= kFirmwarePageCount / 2) {
    FirmwareImage back;
    const Bi2ReadResult again =
        ReadBi2Bytes(WriteBi2Bytes(image, image.lowest(), image.highest(), {}), 0, 0xFFFFFFFF, back);
    fuzz::Check(again.status == Bi2Status::kOk && again.sawEof);
    for (std::optional<uint32_t> p = image.nextLoaded(0); p;
         p = *p == 0xFFFFFFFF ? std::nullopt : image.nextLoaded(*p + 1)) {
      fuzz::Check(back.isLoaded(*p) && back.readByte(*p) == image.readByte(*p));
    }
  }
  return 0;
}
