/*
 * Checks the CanFrame record and its helpers: the 76-byte little-endian wire layout and its round
 * trip, DLC and length conversion through one table, CanNormaliseFrame turning any frame into one
 * a bus could carry and reporting whether it changed anything, and the bus index held in the id's
 * top two bits apart from the identifier.
 */
#include "can/can_frame.h"

#include <gtest/gtest.h>

namespace busprobe {
namespace {

TEST(CanFrame, WireLayoutIsLittleEndianAndRoundTrips) {
  CanFrame f;
  // With the extended bit 29 set, the id is 0xA1234567, so the wire bytes 0 to 3 are 0x67, 0x45,
  // 0x23, 0xA1.
  f.id = 0x80000000u | CanFrame::kExtended | 0x1234567u;  // bus index 2, extended
  f.timestamp = 0xA1B2C3D4u;
  f.rtr = 1;
  f.length = 64;
  f.fdFlags = CanFrame::kFdf | CanFrame::kBrs | CanFrame::kLoopback;
  f.reserved = 0x5A;
  for (int i = 0; i < 64; ++i) f.data[i] = static_cast<uint8_t>(0xC0 ^ i);

  uint8_t bytes[76];
  CanFrameToBytes(f, bytes);
  EXPECT_EQ(bytes[0], 0x67);
  EXPECT_EQ(bytes[3], 0xA1);  // bus bit 31 and the extended bit 29 live in the last id byte
  // The timestamp fills bytes 4 to 7 with its low byte first, so 0xD4 comes first and 0xA1 last.
  EXPECT_EQ(bytes[4], 0xD4);
  EXPECT_EQ(bytes[7], 0xA1);
  // Bytes 8 to 11 hold rtr, length, fd flags and reserved; the 64 data bytes fill bytes 12 to 75.
  EXPECT_EQ(bytes[8], 1);
  EXPECT_EQ(bytes[9], 64);
  EXPECT_EQ(bytes[10], 0x61);
  EXPECT_EQ(bytes[11], 0x5A);
  EXPECT_EQ(bytes[12], 0xC0);
  EXPECT_EQ(bytes[75], 0xC0 ^ 63);

  const CanFrame back = CanFrameFromBytes(bytes);
  // The round trip must restore every byte of the record, including reserved and all 64 data
  // bytes.
  EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0);
  EXPECT_EQ(back.bus(), 2);
  EXPECT_EQ(back.identifier(), 0x1234567u);
  EXPECT_TRUE(back.extended());
}

TEST(CanFrame, DlcAndLengthConvertThroughOneTable) {
  // Entry i is the byte count of DLC i; above 8 the counts jump to the FD sizes.
  const int lengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
  for (int dlc = 0; dlc < 16; ++dlc) {
    EXPECT_EQ(CanDlcToLength(dlc), lengths[dlc]) << dlc;
    EXPECT_EQ(CanLengthToDlc(lengths[dlc]), dlc) << dlc;
  }
  // Codes outside 0 to 15 give length 0.
  EXPECT_EQ(CanDlcToLength(16), 0);
  EXPECT_EQ(CanDlcToLength(-1), 0);

  struct Row {
    int length, dlc, rounded;
  };
  // A length between FD sizes takes the smallest code that holds it: 13 bytes need code 10 (16
  // bytes), and 49 need code 15 (64 bytes).
  const Row rows[] = {{9, 9, 12},   {10, 9, 12},  {12, 9, 12}, {13, 10, 16},
                      {25, 13, 32}, {49, 15, 64}, {64, 15, 64}};
  for (const Row& r : rows) {
    EXPECT_EQ(CanLengthToDlc(r.length), r.dlc) << r.length;
    EXPECT_EQ(CanRoundUpFdLength(r.length), r.rounded) << r.length;
  }
  // Above the largest FD frame there is no code at all.
  EXPECT_EQ(CanLengthToDlc(65), 0);
  // No FD size holds 65 bytes, so the length comes back unrounded.
  EXPECT_EQ(CanRoundUpFdLength(65), 65);
}

TEST(CanFrame, NormalisingMakesEveryFrameOneABusCarries) {
  struct Row {
    const char* what;
    uint32_t id;
    uint8_t rtr, length, fdFlags;
    uint32_t wantId;
    uint8_t wantLength, wantFdFlags;
  };
  const uint8_t fd = CanFrame::kFdf, brs = CanFrame::kBrs;
  // A standard id keeps only its low 11 bits, so 0x173CF1CB becomes 0x1CB, while the bus bits 30
  // and 31 stay. FD lengths round up to the next size and are capped at 64. A classic frame over 8
  // bytes becomes FD. A remote frame is forced to classic and cut to 8 bytes.
  const Row rows[] = {
      {"standard id with high bits", 0x173CF1CB, 0, 8, 0, 0x1CB, 8, 0},
      {"bus bits survive", 0xC0000FFF, 0, 2, 0, 0xC00007FF, 2, 0},
      {"extended id untouched", CanFrame::kExtended | 0x173CF1CB, 0, 8, 0, CanFrame::kExtended | 0x173CF1CB,
       8, 0},
      {"FD length 11", 0x123, 0, 11, fd | brs, 0x123, 12, fd | brs},
      {"FD length 33", 0x123, 0, 33, fd, 0x123, 48, fd},
      {"FD length above 64", 0x123, 0, 200, fd, 0x123, 64, fd},
      {"classic data of 9 bytes is FD", 0x123, 0, 9, 0, 0x123, 12, fd},
      {"FD length 5 stays", 0x123, 0, 5, fd, 0x123, 5, fd},
      {"remote frame is classic", 0x123, 1, 12, fd | brs, 0x123, 8, 0},
      {"remote frame of 3", 0x123, 1, 3, 0, 0x123, 3, 0},
  };
  for (const Row& r : rows) {
    CanFrame f;
    f.id = r.id;
    f.rtr = r.rtr;
    f.length = r.length;
    f.fdFlags = r.fdFlags;
    for (int i = 0; i < 64; ++i) f.data[i] = i < r.length ? 0xAA : 0;
    const bool unchanged = r.id == r.wantId && r.length == r.wantLength && r.fdFlags == r.wantFdFlags;
    // CanNormaliseFrame returns true exactly when it changed the id, the length or the flags.
    EXPECT_EQ(CanNormaliseFrame(f), !unchanged) << r.what;
    EXPECT_EQ(f.id, r.wantId) << r.what;
    EXPECT_EQ(f.length, r.wantLength) << r.what;
    EXPECT_EQ(f.fdFlags, r.wantFdFlags) << r.what;
    // The bytes a rounded-up length adds are zero, the ones the frame had are kept.
    for (int i = 0; i < f.length; ++i)
      ASSERT_EQ(f.data[i], i < r.length ? 0xAA : 0) << r.what << " byte " << i;
    EXPECT_FALSE(CanNormaliseFrame(f)) << r.what << ": a second pass changes nothing";
  }
}

TEST(CanFrame, BusIndexIsKeptApartFromTheIdentifier) {
  CanFrame f;
  f.id = CanFrame::kExtended | 0x1FFFFFFFu;
  // setBus rewrites only the bus bits: the 29-bit identifier and the extended flag survive two
  // changes of bus.
  f.setBus(3);
  EXPECT_EQ(f.bus(), 3);
  EXPECT_EQ(f.identifier(), 0x1FFFFFFFu);
  f.setBus(1);
  EXPECT_EQ(f.bus(), 1);
  EXPECT_TRUE(f.extended());
}

}  // namespace
}  // namespace busprobe
