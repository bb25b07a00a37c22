// What the updater window shows: dump rows and their colours, the rows over distant pages, the
// sector grid, the status panel's colour and the progress figures.
#include "firmware/updater_view.h"

#include <gtest/gtest.h>

namespace busprobe {
namespace {

TEST(UpdaterView, DumpRowTextAndColours) {
  FirmwareImage image;
  const uint8_t bytes[] = {'A', '\\', '{', '}', 0x1F, 0x7F, '~', ' '};
  image.storeBlock(0x12340, bytes, sizeof bytes);
  image.setFlags(0x12342, kFirmwareLoaded | kFirmwareError);
  image.writeByte(0x1234A, 0x5A);  // written, never marked loaded
  const DumpRow row = FormatDumpRow(image, 0x12340);
  EXPECT_EQ(row.text, "00012340: 41 5C 7B 7D 1F 7F 7E 20 FF FF 5A FF FF FF FF FF   A.....~ ..Z.....");
  EXPECT_EQ(row.text.substr(kDumpHexColumn + 3 * 10, 2), "5A");
  EXPECT_EQ(row.text[kDumpCharColumn + 10], 'Z');
  const struct {
    int byte;
    DumpColour colour;
  } rows[] = {
      {0, DumpColour::kGreen}, {2, DumpColour::kRed},   {7, DumpColour::kGreen},
      {8, DumpColour::kGrey},  {10, DumpColour::kGrey},
  };
  for (const auto& r : rows) EXPECT_EQ(row.byteColours[static_cast<size_t>(r.byte)], r.colour) << r.byte;
  // The address takes the OR of the row's flags: one error mark makes it red.
  EXPECT_EQ(row.addressColour, DumpColour::kRed);
  EXPECT_EQ(FormatDumpRow(image, 0x12350).addressColour, DumpColour::kGrey);
  // Without a page the row reads 0xFF and grey.
  const DumpRow empty = FormatDumpRow(FirmwareImage(), 0xFFFFFFF0);
  EXPECT_EQ(empty.text.substr(0, 15), "FFFFFFF0: FF FF");
  EXPECT_EQ(empty.byteColours[15], DumpColour::kGrey);
}

TEST(UpdaterView, DumpRowsCoverOnlyThePagesInUse) {
  FirmwareImage image;
  image.storeByte(0x80000005, 1);
  image.storeByte(0x00010000, 2);
  DumpLayout layout;
  layout.rebuild(image);
  ASSERT_EQ(layout.rowCount(), 2 * 4096);
  const struct {
    uint32_t address;
    int row;
  } rows[] = {
      {0x00000000, 0},                         // before the first page: its first row
      {0x0001001F, 1},                         // inside the first page
      {0x00020000, 4096},                      // between the pages: the next page's first row
      {0x80000005, 4096},                      // inside the second page
      {0x8000FFFF, 8191}, {0xFFFFFFFF, 8191},  // after the last page: the last row
  };
  for (const auto& r : rows) EXPECT_EQ(layout.rowOf(r.address), r.row) << std::hex << r.address;
  EXPECT_EQ(layout.rowAddress(4096), 0x80000000u);
  EXPECT_EQ(layout.rowAddress(4095), 0x0001FFF0u);
  image.reset();
  layout.rebuild(image);
  EXPECT_EQ(layout.rowCount(), 0);
  EXPECT_EQ(layout.rowOf(0), -1);
}

TEST(UpdaterView, SectorGridStatusColourAndProgress) {
  std::vector<RawBootSector> sectors(3);
  sectors[0] = {0, 0, 0x0, 0x2000, kSectorProtected, "LPC2129 IFLASH"};
  sectors[1] = {0, 1, 0x2000, 0x2000, kSectorError, ""};
  sectors[2].chip = -1;
  const auto grid = SectorGridRows(sectors);
  ASSERT_EQ(grid.size(), 2u);
  EXPECT_EQ(grid[0],
            (std::array<std::string, 6>{"0", "0", "0x00000000", "8 KiB", "PROTECTED", "LPC2129 IFLASH"}));
  EXPECT_EQ(grid[1][4], "ERROR");

  const struct {
    int status;
    RawBootState state;
    StatusColour colour;
  } colours[] = {
      {0, RawBootState::kConnecting, StatusColour::kYellow},
      {0, RawBootState::kIdle, StatusColour::kGreen},
      {0, RawBootState::kFinished, StatusColour::kGreen},
      {2, RawBootState::kConnecting, StatusColour::kRed},
      {1, RawBootState::kIdle, StatusColour::kRed},
  };
  for (const auto& c : colours)
    EXPECT_EQ(UpdaterStatusColour(c.status, c.state), c.colour)
        << c.status << " " << static_cast<int>(c.state);

  RawBootProtocol::Progress p;
  p.total = 0x4000;
  p.done = 0x1000;
  p.startMs = 1000;
  const TransferProgress t = TransferProgressAt(p, 3000);
  EXPECT_EQ(t.percent, 25);
  EXPECT_DOUBLE_EQ(t.bytesPerSecond, 2048.0);
  EXPECT_EQ(TransferProgressText(t), "25 %, 4096 of 16384 bytes, 2048 bytes/s");
  EXPECT_EQ(TransferProgressAt(RawBootProtocol::Progress{}, 5).percent, 0);  // nothing to move yet
}

}  // namespace
}  // namespace busprobe
