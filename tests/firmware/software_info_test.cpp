/*
 * Builds a software-information structure by hand and checks that it is found and reported. The
 * 256 bytes sit between the start and end markers, with fields at fixed offsets in either byte
 * order, and are placed at an odd address behind a decoy start marker that has no end marker. The
 * tests then check FindSoftwareInfo's fields and its choice of date, the full report text, the CRC
 * check against a value stored after the CRC length, the bootloader compatibility texts, and the
 * report when no structure exists.
 */
#include "firmware/software_info.h"

#include <gtest/gtest.h>

#include <cstring>

namespace busprobe {
namespace {

// Only the two-byte fields follow the chosen byte order. Put32 always writes little-endian, and
// the CPU field is written little-endian even in the big-endian build, yet it reads back as 2294
// in both.
void Put16(uint8_t* r, std::size_t at, uint16_t v, bool big) {
  r[at] = static_cast<uint8_t>(big ? v >> 8 : v);
  r[at + 1] = static_cast<uint8_t>(big ? v : v >> 8);
}
void Put32(uint8_t* r, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) r[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// An image from 0x1000 with the structure at 0x1123 (an odd place: the search steps by bytes).
FirmwareImage ImageWithInfo(bool big, bool newDate, uint32_t len4Crc, uint32_t bootloader) {
  uint8_t r[256] = {};
  std::memcpy(r, kSoftwareInfoStartMarker.data(), 8);
  // This byte selects the byte order that the two-byte fields are read in.
  r[8] = big ? 1 : 0;
  Put16(r, 12, 4711, big);
  Put16(r, 14, 3, big);
  Put16(r, 16, 2412, big);
  Put16(r, 24, 2294, false);
  std::strcpy(reinterpret_cast<char*>(r + 28), "2024-04-18");
  std::strcpy(reinterpret_cast<char*>(r + 44), "Board rev. C");
  std::strcpy(reinterpret_cast<char*>(r + 76), "Gateway");
  std::strcpy(reinterpret_cast<char*>(r + 116), "see readme.txt");
  for (uint16_t i = 0; i < 4; ++i) Put16(r, 156 + 2u * i, static_cast<uint16_t>(i + 1), false);
  Put32(r, 164, 240418);
  // With these four bytes present, date() returns the 32-bit value at offset 164 (240418). Without
  // them it returns the two-byte step date at 16 (2412).
  if (newDate) std::memcpy(r + 168, "Rilo", 4);
  Put32(r, 172, bootloader);
  Put32(r, 180, 0x8000);
  Put32(r, 184, len4Crc);
  std::memcpy(r + 248, kSoftwareInfoEndMarker.data(), 8);

  FirmwareImage image;
  // The filler covers 0x1000 through 0x13FF. The structure then overwrites 0x1123 through 0x1222.
  for (uint32_t a = 0x1000; a < 0x1400; ++a) image.storeByte(a, static_cast<uint8_t>(a * 3));
  // A start marker without its end marker comes first and is passed over.
  image.storeBlock(0x1010, kSoftwareInfoStartMarker.data(), 8);
  image.storeBlock(0x1123, r, sizeof r);
  return image;
}

TEST(SoftwareInfo, FoundInBothByteOrdersWithTheRightDate) {
  for (const bool big : {false, true}) {
    for (const bool newDate : {false, true}) {
      const FirmwareImage image = ImageWithInfo(big, newDate, 0, 0);
      const std::optional<SoftwareInfo> info = FindSoftwareInfo(image);
      ASSERT_TRUE(info);
      EXPECT_EQ(info->address, 0x1123u);
      EXPECT_EQ(info->softwareArticle, 4711);
      EXPECT_EQ(info->step, 3);
      EXPECT_EQ(info->cpu, 2294);
      EXPECT_EQ(info->date(), newDate ? 240418u : 2412u);
      EXPECT_EQ(info->title, "Gateway");
    }
  }
  FirmwareImage none;
  none.storeBlock(0x100, kSoftwareInfoStartMarker.data(), 8);
  EXPECT_FALSE(FindSoftwareInfo(none));
}

TEST(SoftwareInfo, ReportLinesCompatibilityAndCrc) {
  FirmwareImage image = ImageWithInfo(false, true, 0x200, 1234);
  const std::optional<SoftwareInfo> info = FindSoftwareInfo(image);
  ASSERT_TRUE(info);
  // The CRC of the first 0x200 bytes (len4Crc) is stored right after them, at 0x1200, which is
  // where the check reads it. The write falls inside the structure's reserved bytes and outside
  // the CRC range.
  image.write32(0x1200, image.crc32(0x1000, 0x11FF));
  const std::string want =
      "Info from fw.hex\n"
      "----------------------------------------------------------\n"
      "\n"
      " Title   : \"Gateway\"\n"
      " Software: 4711  Bootloader: 1234 (ok, compatible)\n"
      " Version : V 1.2.3-4 (major.minor.rev-build)\n"
      " Step, date : 3, 240418\n"
      " Compilation: 2024-04-18\n"
      " Hardware   : Board rev. C     CPU: 2294\n"
      " Docs,readme: see readme.txt\n"
      " Loaded addr: 0x001000...0x0013FF      Len4CRC: 0x000200\n"
      " SW-Info at : 0x001123  Mirror: 0x008000 CRC32: 0x" +
      [&] {
        char b[16];
        std::snprintf(b, sizeof b, "%06X", image.crc32(0x1000, 0x11FF));
        return std::string(b);
      }() +
      " (ok)";
  EXPECT_EQ(SoftwareInfoReport(image, info, "fw.hex", 1234), want);
  image.write32(0x1200, 0);
  EXPECT_STREQ(CheckSoftwareInfoCrc(image, *info).text, "(WRONG)");
  // A structure with a CRC length of 0 gives "(none)" instead of a check.
  EXPECT_STREQ(CheckSoftwareInfoCrc(image, *FindSoftwareInfo(ImageWithInfo(false, false, 0, 0))).text,
               "(none)");

  struct Row {
    uint32_t required, device;
    const char* text;
  };
  // A required version of 0 means the firmware names no bootloader. A device value of 0 or 1
  // counts as not readable. Only an exact match is compatible.
  for (const Row& row :
       {Row{0, 1234, "(not specified in firmware)"}, Row{1234, 1, "(not readable from target)"},
        Row{1234, 0, "(not readable from target)"}, Row{1234, 1234, "(ok, compatible)"},
        Row{1234, 1235, "(* INCOMPATIBLE *)"}}) {
    EXPECT_STREQ(BootloaderCompatibilityText(row.required, row.device), row.text);
  }
  FirmwareImage plain;
  plain.storeByte(0x10, 1);
  plain.storeByte(0x2345, 1);
  // Without a structure, the report falls back to the loaded range, from lowest to highest.
  EXPECT_EQ(SoftwareInfoReport(plain, std::nullopt, "x.hex", 0),
            "Software-Info-Structure not found !\n   Loaded address range: 0x000010...0x002345");
}

}  // namespace
}  // namespace busprobe
