/*
 * Checks FirmwareImage as a paged store with a byte and flags per address. Pages are taken on
 * demand up to kFirmwarePageCount, and the Loaded flag drives the range and neighbour searches.
 * The tests also cover 32-bit little-endian access and a CRC that reads unloaded bytes as 0xFF and
 * stops after 0x400000 bytes. An address with no page reads 0xFF with no flags.
 */
#include "firmware/firmware_image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

namespace busprobe {
namespace {

TEST(FirmwareImage, PagesAreTakenSortedAndTheSixtyFifthIsRefused) {
  FirmwareImage image;
  EXPECT_EQ(image.readByte(0x1234), 0xFF);
  EXPECT_EQ(image.readFlags(0x1234), 0);
  // Taken out of order: the table still lists them ascending.
  for (int i = kFirmwarePageCount - 1; i >= 0; --i) {
    // Addresses 0x30000 apart each take their own page. They are written from the highest down, so
    // the ascending pageBase order cannot come from the write order.
    ASSERT_TRUE(image.writeByte(static_cast<uint32_t>(i) * 0x30000 + 7, static_cast<uint8_t>(i)));
  }
  for (int i = 0; i < kFirmwarePageCount; ++i)
    EXPECT_EQ(image.pageBase(i), static_cast<uint32_t>(i) * 0x30000);
  // Once every page is taken, an address outside them is refused by both writers and still reads
  // 0xFF.
  EXPECT_FALSE(image.writeByte(0xFFFF0000, 1));
  EXPECT_FALSE(image.storeByte(0xFFFF0000, 1));
  EXPECT_EQ(image.readByte(0xFFFF0000), 0xFF);
  // A taken page is 0xFF without flags, and writeByte neither marks nor widens the range.
  EXPECT_EQ(image.readByte(0x30000), 0xFF);
  EXPECT_EQ(image.readByte(0x30007), 1);
  EXPECT_EQ(image.readFlags(0x30007), 0);
  EXPECT_TRUE(image.empty());
  image.reset();
  EXPECT_EQ(image.usedPages(), 0);
  EXPECT_EQ(image.readByte(0x30007), 0xFF);
}

TEST(FirmwareImage, FlagsRangeAndNeighbourSearch) {
  FirmwareImage image;
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
  // Crosses a page boundary.
  EXPECT_EQ(image.storeBlock(0x1FFFD, bytes, 6), 6u);
  EXPECT_EQ(image.lowest(), 0x1FFFDu);
  EXPECT_EQ(image.highest(), 0x20002u);
  EXPECT_TRUE(image.storeByte(0x500000, 9));
  EXPECT_EQ(image.highest(), 0x500000u);

  uint8_t out[8];
  image.readBlock(0x1FFFC, out, 8);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{0xFF, 1, 2, 3, 4, 5, 6, 0xFF}));

  // nextLoaded searches upward and lastLoaded downward, both stepping over the gap between 0x20002
  // and 0x500000. nullopt means nothing loaded lies that way.
  EXPECT_EQ(image.nextLoaded(0), 0x1FFFDu);
  EXPECT_EQ(image.nextLoaded(0x20003), 0x500000u);
  EXPECT_EQ(image.nextLoaded(0x500001), std::nullopt);
  EXPECT_EQ(image.lastLoaded(0x4FFFFF), 0x20002u);
  EXPECT_EQ(image.lastLoaded(0xFFFFFFFF), 0x500000u);
  EXPECT_EQ(image.lastLoaded(0x1FFFC), std::nullopt);

  EXPECT_TRUE(image.setFlags(0x20000, kFirmwareLoaded | kFirmwareError));
  EXPECT_FALSE(image.setFlags(0x900000, kFirmwareLoaded));
  // Only the error mark goes; the Loaded mark stays.
  image.clearErrorMarks();
  EXPECT_EQ(image.readFlags(0x20000), kFirmwareLoaded);
  image.clearFlags();
  EXPECT_EQ(image.nextLoaded(0), std::nullopt);
  EXPECT_EQ(image.readByte(0x20000), 4);  // data stays

  // 0x20001 is not word aligned, and the low byte 0x44 is stored first. Like writeByte, write32
  // sets no flags.
  EXPECT_TRUE(image.write32(0x20001, 0x11223344));
  EXPECT_EQ(image.read32(0x20001), 0x11223344u);
  EXPECT_EQ(image.readByte(0x20001), 0x44);
  EXPECT_EQ(image.readFlags(0x20001), 0);
  EXPECT_EQ(image.read32(0x7000000), 0xFFFFFFFFu);
}

uint32_t ZlibCrc(const std::vector<uint8_t>& bytes) {
  return static_cast<uint32_t>(::crc32(::crc32(0, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

TEST(FirmwareImage, CrcIsZlibsWithMissingBytesAsErasedFlashAndStopsAtTheLimit) {
  const std::string check = "123456789";
  EXPECT_EQ(FirmwareCrc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);

  FirmwareImage image;
  std::vector<uint8_t> expected(0x500000, 0xFF);
  const uint32_t first = 0x3FF00;
  for (uint32_t a : {0x3FF00u, 0x3FF01u, 0x52345u, 0x43FEFFu, 0x43FF00u}) {
    const uint8_t v = static_cast<uint8_t>(a * 7);
    image.storeByte(a, v);
    expected[a - first] = v;
  }
  struct Row {
    uint32_t last;
    std::size_t covered;
  };
  // covered is last - first + 1, capped at 0x400000. For example, 0x60000 - 0x3FF00 + 1 = 0x20101,
  // while first + 0x400000 would give 0x400001 and is cut to 0x400000. So the stored byte at
  // 0x43FF00 falls outside the CRC, and 0x43FEFF is the last byte counted.
  for (const Row& row : {Row{0x3FF00, 1}, Row{0x60000, 0x20101}, Row{first + 0x3FFFFF, 0x400000},
                         Row{first + 0x400000, 0x400000}, Row{0xFFFFFFFF, 0x400000}}) {
    SCOPED_TRACE(row.last);
    const std::vector<uint8_t> part(expected.begin(), expected.begin() + static_cast<long>(row.covered));
    EXPECT_EQ(image.crc32(first, row.last), ZlibCrc(part));
  }
  // The byte at first + 0x400000 lies beyond the limit: changing it changes nothing.
  const uint32_t before = image.crc32(first, first + 0x400000);
  image.storeByte(first + 0x400000, 0x00);
  EXPECT_EQ(image.crc32(first, first + 0x400000), before);
  EXPECT_EQ(image.crc32(5, 4), 0u);
}

}  // namespace
}  // namespace busprobe
