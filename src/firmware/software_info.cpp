/*
 * Decodes the software info record found in a loaded firmware image and turns it into report text.
 * FindSoftwareInfo walks the loaded addresses upward from the lowest one and skips gaps with
 * nextLoaded. It hands the first 256 bytes framed by both markers to DecodeSoftwareInfo, which
 * copies them and reads each field at its fixed offset. SoftwareInfoReport then runs
 * CheckSoftwareInfoCrc over the image and BootloaderCompatibilityText against the device's number.
 * It formats every line through the translator, so the English formats act as the lookup keys.
 */
#include "firmware/software_info.h"

#include <cstring>

#include "firmware/text_format.h"

namespace busprobe {

namespace {

// Two bytes at p, least significant first: the bytes 0x34 0x12 give 0x1234.
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
// Exchanges the two bytes, so 0x1234 becomes 0x3412.
uint16_t Swap16(uint16_t v) {
  return static_cast<uint16_t>(v >> 8 | v << 8);
}

// A NUL-terminated text in a field of `width` bytes; a field without NUL is taken whole.
std::string FieldText(const uint8_t* p, std::size_t width) {
  std::size_t n = 0;
  while (n < width && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

SoftwareInfo DecodeSoftwareInfo(const uint8_t* r, uint32_t address) {
  SoftwareInfo info;
  info.address = address;
  std::memcpy(info.raw.data(), r, kSoftwareInfoSize);
  // Any nonzero byte at offset 8 sets the flag. It affects only the four 16-bit fields read
  // through field16; every other field keeps little-endian order.
  info.bigEndianFields = r[8] != 0;
  // A field is read little-endian first and swapped afterwards when the flag is set. With bytes
  // 0x00 0x05 at offset 12, a set flag gives 5 and a clear one gives 0x0500.
  const auto field16 = [&](std::size_t offset) {
    const uint16_t v = Le16(r + offset);
    return info.bigEndianFields ? Swap16(v) : v;
  };
  info.reserved10 = field16(10);
  info.softwareArticle = field16(12);
  info.step = field16(14);
  info.oldDate = field16(16);
  info.cpu = Le16(r + 24);
  info.compilation = FieldText(r + 28, 16);
  info.hardware = FieldText(r + 44, 32);
  info.title = FieldText(r + 76, 40);
  info.docs = FieldText(r + 116, 40);
  // Four consecutive 16-bit words at offsets 156..163, in the order major, minor, revision, build;
  // the big-endian flag does not apply to them.
  for (std::size_t i = 0; i < 4; ++i) info.version[i] = Le16(r + 156 + 2 * i);
  info.newDate = Le32(r + 164);
  // The signature is compared as the letters stand in memory.
  info.signature = static_cast<uint32_t>(r[168]) << 24 | static_cast<uint32_t>(r[169]) << 16 |
                   static_cast<uint32_t>(r[170]) << 8 | r[171];
  info.bootloaderArticle = Le32(r + 172);
  info.canopenValue = Le32(r + 176);
  info.mirror = Le32(r + 180);
  info.len4Crc = Le32(r + 184);
  return info;
}

std::optional<SoftwareInfo> FindSoftwareInfo(const FirmwareImage& image) {
  // An empty image returns no record before lowest() and highest() are used to bound the scan.
  if (image.empty()) return std::nullopt;
  uint8_t marker[8];
  uint8_t record[kSoftwareInfoSize];
  uint32_t a = image.lowest();
  while (uint64_t{a} + 64 < image.highest()) {
    // Inside a gap the scan jumps to the next loaded address instead of stepping byte by byte.
    // When no loaded address follows, the search ends without a record.
    if (!image.hasPage(a)) {
      const std::optional<uint32_t> next = image.nextLoaded(a);
      if (!next) break;
      a = *next;
      continue;
    }
    // Only one byte is read per address. The full marker and the whole record are read only after
    // that byte matches.
    if (image.readByte(a) == kSoftwareInfoStartMarker[0]) {
      image.readBlock(a, marker, sizeof marker);
      if (std::memcmp(marker, kSoftwareInfoStartMarker.data(), sizeof marker) == 0) {
        image.readBlock(a, record, sizeof record);
        // The end marker fills the last 8 of the 256 bytes, at offset 248. A start marker without
        // it is passed over, and the scan goes on at the next address.
        if (std::memcmp(record + kSoftwareInfoSize - 8, kSoftwareInfoEndMarker.data(), 8) == 0) {
          return DecodeSoftwareInfo(record, a);
        }
      }
    }
    ++a;
  }
  return std::nullopt;
}

// The order of the checks matters. A zero requirement wins even when the device gave nothing. A
// device value of 0 or 1 means nothing was read, so it is never compared.
const char* BootloaderCompatibilityText(uint32_t required, uint32_t fromDevice) {
  if (required == 0) return "(not specified in firmware)";
  if (fromDevice <= 1) return "(not readable from target)";
  if (required == fromDevice) return "(ok, compatible)";
  return "(* INCOMPATIBLE *)";
}

SoftwareInfoCrc CheckSoftwareInfoCrc(const FirmwareImage& image, const SoftwareInfo& info) {
  SoftwareInfoCrc crc;
  // A zero length means there is no CRC area, so the default "(none)" is returned with a computed
  // value of 0.
  if (info.len4Crc == 0) return crc;
  const uint32_t first = image.lowest();
  // The area starts at the lowest loaded address and is len4Crc bytes long, and the expected value
  // is the word right after it. For example, with lowest 0x1000 and len4Crc 0x200, the CRC covers
  // 0x1000..0x11FF and is compared with the word at 0x1200.
  crc.computed = image.crc32(first, first + info.len4Crc - 1);
  crc.text = crc.computed == image.read32(first + info.len4Crc) ? "(ok)" : "(WRONG)";
  return crc;
}

std::string SoftwareInfoReport(const FirmwareImage& image, const std::optional<SoftwareInfo>& info,
                               const std::string& imageFile, uint32_t deviceBootloader,
                               const Translator* tr) {
  const auto ul = [](uint32_t v) { return static_cast<unsigned long>(v); };
  // Without a record, the report is only the not-found line and the loaded range.
  if (!info) {
    return FirmwareTr(tr, "Software-Info-Structure not found !\n") +
           FirmwareTrText(tr, "   Loaded address range: 0x%06lX...0x%06lX", ul(image.lowest()),
                          ul(image.highest()));
  }
  const SoftwareInfo& s = *info;
  const SoftwareInfoCrc crc = CheckSoftwareInfoCrc(image, s);
  std::string out = FirmwareTrText(tr, "Info from %s\n", imageFile.c_str());
  out += std::string(58, '-') + "\n\n";
  out += FirmwareTrText(tr, " Title   : \"%s\"\n", s.title.c_str());
  // The compatibility text is translated as its own key and then inserted through %s into the
  // translated line.
  out += FirmwareTrText(tr, " Software: %ld  Bootloader: %ld %s\n", static_cast<long>(s.softwareArticle),
                        static_cast<long>(s.bootloaderArticle),
                        FirmwareTr(tr, BootloaderCompatibilityText(s.bootloaderArticle, deviceBootloader)));
  out += FirmwareTrText(tr, " Version : V %d.%d.%d-%d (major.minor.rev-build)\n", s.version[0], s.version[1],
                        s.version[2], s.version[3]);
  // %6.6ld pads the date to six digits with leading zeros, so 10203 shows as 010203. date() uses
  // the 32-bit date only when the signature matches.
  out += FirmwareTrText(tr, " Step, date : %ld, %6.6ld\n", static_cast<long>(s.step),
                        static_cast<long>(s.date()));
  out += FirmwareTrText(tr, " Compilation: %s\n", s.compilation.c_str());
  out += FirmwareTrText(tr, " Hardware   : %s     CPU: %ld\n", s.hardware.c_str(), static_cast<long>(s.cpu));
  out += FirmwareTrText(tr, " Docs,readme: %s\n", s.docs.c_str());
  out += FirmwareTrText(tr, " Loaded addr: 0x%06lX...0x%06lX      Len4CRC: 0x%06lX\n", ul(image.lowest()),
                        ul(image.highest()), ul(s.len4Crc));
  out += FirmwareTrText(tr, " SW-Info at : 0x%06lX  Mirror: 0x%06lX CRC32: 0x%06lX %s", ul(s.address),
                        ul(s.mirror), ul(crc.computed), FirmwareTr(tr, crc.text));
  return out;
}

}  // namespace busprobe
