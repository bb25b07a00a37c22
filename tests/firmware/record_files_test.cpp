/*
 * Reads Intel HEX and S-record text and writes it back out, and checks both directions. Helpers
 * build records with correct checksums, or deliberately spoiled ones, and table rows send each
 * text through a reader, comparing the first error's line and text and which bytes were loaded. A
 * sample image with holes and 64 KiB crossings must survive a write-read round trip in every
 * format and width. Real files are loaded and checked against known ranges, counts and CRCs. When
 * srec_cat and Python's intelhex are installed, they must read this program's output back to the
 * same bytes as its own binary output.
 */
#include "firmware/record_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "firmware/binary_files.h"
#include "firmware/firmware_files.h"
#include "firmware_test_support.h"

namespace busprobe {
namespace {

// The value is cut to its low byte, so two upper-case digits and the terminator always fit in the
// 3-byte buffer.
std::string Hex2(unsigned v) {
  char b[3];
  std::snprintf(b, sizeof b, "%02X", v & 0xFF);
  return b;
}

// One Intel HEX record with a right checksum (add `checksumDelta` to spoil it).
std::string Rec(unsigned type, unsigned address, const std::vector<unsigned>& data,
                unsigned checksumDelta = 0) {
  // Adding the whole address plus its high byte gives the same low 8 bits as adding its two bytes,
  // and only the low 8 bits are kept. For Rec(1, 0, {}) the sum is 1 and the checksum 0xFF, giving
  // ":00000001FF".
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + address + type;
  std::string line =
      ":" + Hex2(static_cast<unsigned>(data.size())) + Hex2(address >> 8) + Hex2(address) + Hex2(type);
  for (unsigned b : data) {
    line += Hex2(b);
    sum += b;
  }
  // When the low byte of the sum is 0, 0x100 is masked by Hex2 to "00". A nonzero checksumDelta is
  // added before that mask, so the line stays well formed but its checksum is wrong.
  return line + Hex2(0x100 - (sum & 0xFF) + checksumDelta) + "\r\n";
}

// One S-record with a right checksum.
std::string SRec(unsigned type, int addressBytes, uint32_t address, const std::vector<unsigned>& data,
                 unsigned checksumDelta = 0) {
  // The count byte covers the address, the data and the checksum byte itself. For SRec(9, 2, 0,
  // {}) the count is 3 and the checksum is the low byte of ~3, 0xFC, giving "S9030000FC".
  const unsigned count = static_cast<unsigned>(addressBytes) + static_cast<unsigned>(data.size()) + 1;
  unsigned sum = count;
  std::string line = "S" + std::to_string(type) + Hex2(count);
  for (int k = addressBytes - 1; k >= 0; --k) {
    line += Hex2(address >> (8 * k));
    sum += (address >> (8 * k)) & 0xFF;
  }
  for (unsigned b : data) {
    line += Hex2(b);
    sum += b;
  }
  return line + Hex2(~sum + checksumDelta) + "\n";
}

struct ReadRow {
  const char* name;
  std::string text;
  int errorLine;
  std::string error;
  std::vector<std::pair<uint32_t, int>> bytes;  // address, value (-1: not loaded)
};

// Each row gets a fresh image, so bytes from one row cannot satisfy another row's checks.
void CheckRows(const std::vector<ReadRow>& rows, RecordReadResult (*read)(std::string_view, FirmwareImage&)) {
  for (const ReadRow& row : rows) {
    SCOPED_TRACE(row.name);
    FirmwareImage image;
    const RecordReadResult r = read(row.text, image);
    EXPECT_EQ(r.errorLine, row.errorLine);
    EXPECT_EQ(r.error, row.error);
    for (const auto& [address, value] : row.bytes) {
      if (value < 0) {
        EXPECT_FALSE(image.isLoaded(address)) << std::hex << address;
      } else {
        EXPECT_TRUE(image.isLoaded(address)) << std::hex << address;
        EXPECT_EQ(image.readByte(address), value) << std::hex << address;
      }
    }
  }
}

TEST(IntelHexReader, RecordsErrorsAndTheFirstErrorRule) {
  const std::string eof = Rec(1, 0, {});
  CheckRows(
      {
          {"linear base",
           Rec(4, 0, {0x00, 0x01}) + Rec(0, 0x10, {0xAA, 0xBB}) + eof,
           0,
           "",
           {{0x10010, 0xAA}, {0x10011, 0xBB}, {0x10, -1}}},
          {"segment base", Rec(2, 0, {0x10, 0x00}) + Rec(0, 5, {0x42}) + eof, 0, "", {{0x10005, 0x42}}},
          {"types 3 and 5 ignored, data after the end record kept",
           Rec(3, 0, {0, 0, 0x7E, 0}) + Rec(5, 0, {0, 0, 1, 0}) + eof + Rec(0, 0x20, {0x11}),
           0,
           "",
           {{0x20, 0x11}}},
          {"checksum; later lines still read, only the first error counts",
           Rec(0, 0, {1}) + Rec(0, 1, {2}, 1) + Rec(0, 2, {3}) + Rec(7, 0, {}) + eof,
           2,
           "ChkSum (l2)?",
           {{0, 1}, {1, -1}, {2, 3}}},
          {"bad length", Rec(0, 0, {1}) + Rec(4, 0, {0, 1, 2}) + eof, 2, "bad length(2)", {}},
          {"unknown type", Rec(6, 0, {1}) + eof, 1, "HEX-record6??", {}},
          {"no end record", Rec(0, 0, {1}) + "\r\n" + Rec(0, 1, {2}), 3, "No EOF-record", {{0, 1}, {1, 2}}},
          {"empty file", "", 1, "No EOF-record", {}},
          {"count beyond the line", ":10000000AABB\r\n" + eof, 1, "ChkSum (l1)?", {}},
          {"not a hex digit", ":01000000ZZ00\r\n" + eof, 1, "ChkSum (l1)?", {}},
          {"ten characters are no record", ":00000001F\r\n", 1, "No EOF-record", {}},
          {"lone CR ends lines too",
           Rec(0, 0, {1}).substr(0, 13) + "\r" + Rec(0, 1, {2}, 3) + eof,
           2,
           "ChkSum (l2)?",
           {{0, 1}}},
          {"dump lines alone need no end record",
           "00001000: 01 02 03   ...\n1000FFFE: FE FF 00\nABCDEF00: 11\n00002000:12 34\n",
           0,
           "",
           {{0x1000, 1},
            {0x1002, 3},
            {0x1003, -1},
            {0x1000FFFE, 0xFE},
            {0x10010000, 0},
            {0xABCDEF00, -1},
            {0x2000, -1}}},
          {"dump lines are absolute, records keep their base",
           Rec(4, 0, {0, 5}) + "00000010: 77\n" + Rec(0, 0x10, {0x88}) + "; end of file\n" + eof,
           0,
           "",
           {{0x10, 0x77}, {0x50010, 0x88}}},
          {"a comment reading EOF ends the file", Rec(0, 0, {1}) + ";  eof\n", 0, "", {{0, 1}}},
      },
      ReadIntelHexText);
}

TEST(SRecordReader, RecordsAndErrors) {
  CheckRows(
      {
          {"every width",
           SRec(0, 2, 0, {'h', 'i'}) + SRec(1, 2, 0x1234, {1, 2}) + SRec(2, 3, 0x123456, {3}) +
               SRec(3, 4, 0x89ABCDEF, {4}) + SRec(5, 2, 3, {}) + SRec(9, 2, 0, {}),
           0,
           "",
           {{0x1234, 1}, {0x1235, 2}, {0x123456, 3}, {0x89ABCDEF, 4}}},
          {"checksum",
           SRec(1, 2, 0, {1}) + SRec(1, 2, 1, {2}, 1) + SRec(9, 2, 0, {}),
           2,
           "ChkSum (l2)?",
           {{0, 1}, {1, -1}}},
          {"reserved type", SRec(4, 2, 0, {1}) + SRec(9, 2, 0, {}), 1, "S-record4??", {}},
          {"count too small for the address", "S3030000FC\n" + SRec(7, 4, 0, {}), 1, "bad length(1)", {}},
          {"no termination", SRec(1, 2, 0, {1}), 1, "No EOF-record", {{0, 1}}},
          {"other lines ignored",
           "Some text\n" + SRec(2, 3, 0x10000, {9}) + SRec(8, 3, 0, {}),
           0,
           "",
           {{0x10000, 9}}},
      },
      ReadSRecordText);

  FirmwareImage image;
  // An S7 record carries a 32-bit start address, which is read back as linear (false) and not as
  // segmented.
  EXPECT_EQ(ReadSRecordText(SRec(7, 4, 0x08000101, {}), image).errorLine, 0);
  EXPECT_EQ(image.startAddress(), (FirmwareStartAddress{0x08000101, false}));
}

// An image with holes, a run across a 64 KiB boundary and data far apart.
FirmwareImage Sample() {
  FirmwareImage image;
  // Runs from 0x1FFE0 through 0x2002F, across the 0x20000 boundary. The pair at 0x3FFFF and
  // 0x40000 crosses another boundary with only two bytes.
  for (uint32_t a = 0x1FFE0; a < 0x20030; ++a) image.storeByte(a, static_cast<uint8_t>(a * 13));
  for (uint32_t a = 0x20100; a < 0x20105; ++a) image.storeByte(a, static_cast<uint8_t>(a));
  image.storeByte(0x3FFFF, 0x5A);
  image.storeByte(0x40000, 0xA5);
  image.setStartAddress(FirmwareStartAddress{0x20101, false});
  return image;
}

void ExpectSameLoaded(const FirmwareImage& a, const FirmwareImage& b) {
  EXPECT_EQ(a.lowest(), b.lowest());
  EXPECT_EQ(a.highest(), b.highest());
  for (std::optional<uint32_t> p = a.nextLoaded(0); p;
       p = *p == 0xFFFFFFFF ? std::nullopt : a.nextLoaded(*p + 1)) {
    ASSERT_TRUE(b.isLoaded(*p)) << std::hex << *p;
    ASSERT_EQ(a.readByte(*p), b.readByte(*p)) << std::hex << *p;
  }
  // This second walk checks the other direction, so neither image may hold a byte the other lacks.
  for (std::optional<uint32_t> p = b.nextLoaded(0); p;
       p = *p == 0xFFFFFFFF ? std::nullopt : b.nextLoaded(*p + 1)) {
    ASSERT_TRUE(a.isLoaded(*p)) << std::hex << *p;
  }
}

TEST(RecordWriters, ReadBackToTheSameImage) {
  const FirmwareImage image = Sample();
  for (int perLine : {16, 32}) {
    const std::string text = WriteIntelHexText(image, 0, 0xFFFFFFFF, RecordWriteOptions{perLine, 2, ""});
    FirmwareImage back;
    EXPECT_EQ(ReadIntelHexText(text, back).errorLine, 0);
    ExpectSameLoaded(image, back);
    EXPECT_EQ(back.startAddress(), image.startAddress());
    // No data line crosses a 64 KiB boundary.
    std::size_t pos = 0;
    // Looks at every record. The count, address and type are the hex fields after the colon, and
    // type 00 marks data. A data record may not run past its 64 KiB segment, and no record may
    // carry more than perLine bytes.
    while ((pos = text.find(":", pos)) != std::string::npos) {
      const unsigned count = std::stoul(text.substr(pos + 1, 2), nullptr, 16);
      const unsigned address = std::stoul(text.substr(pos + 3, 4), nullptr, 16);
      if (text.substr(pos + 7, 2) == "00") {
        EXPECT_LE(address + count, 0x10000u);
      }
      EXPECT_LE(count, static_cast<unsigned>(perLine));
      ++pos;
    }
  }
  for (int width : {2, 3, 4}) {
    RecordWriteOptions options;
    options.minAddressBytes = width;
    const std::string text = WriteSRecordText(image, 0, 0xFFFFFFFF, options);
    // The index skips the first line and the 'S' of the second line and reads the record type
    // there. Widths 2 and 3 both give S2 because 0x40000 needs 24 bits, so the width works as a
    // minimum.
    EXPECT_EQ(text[text.find("\n") + 2], width == 4 ? '3' : '2') << "0x40000 needs at least 24 bits";
    FirmwareImage back;
    EXPECT_EQ(ReadSRecordText(text, back).errorLine, 0);
    ExpectSameLoaded(image, back);
    EXPECT_EQ(back.startAddress(), image.startAddress());
  }
  // A range keeps only its own bytes; a segmented start address stays segmented.
  FirmwareImage part;
  FirmwareImage segmented = Sample();
  segmented.setStartAddress(FirmwareStartAddress{0x30000100, true});
  // The range is inclusive at both ends, and its first loaded byte is 0x20000 because the sample's
  // first run crosses it. The start address is written even though it lies outside the range.
  ReadIntelHexText(WriteIntelHexText(segmented, 0x20000, 0x20101), part);
  EXPECT_EQ(part.lowest(), 0x20000u);
  EXPECT_EQ(part.highest(), 0x20101u);
  EXPECT_EQ(part.startAddress(), segmented.startAddress());
}

struct KnownFile {
  const char* name;
  uint32_t lowest, highest;
  std::size_t count;
  // The CRC is taken over the whole range with every gap counted as 0xFF, so it checks both the
  // bytes and where they lie.
  uint32_t crc;  // of [lowest, highest] with gaps as 0xFF
  std::optional<FirmwareStartAddress> start;
};

// Figures from an independent reader of these files.
const KnownFile kKnownFiles[] = {
    {"arduino_optiboot_atmega328.hex", 0x7E00, 0x7FFF, 502, 0x388B1A0E, FirmwareStartAddress{0x7E00, true}},
    {"arduino_stk500boot_v2_mega2560.hex", 0x3E000, 0x3FD1D, 7454, 0x14A27E35,
     FirmwareStartAddress{0x3000E000, true}},
    {"bincopy_empty_main.hex", 0x400238, 0x601037, 1667, 0x16D8CE99, FirmwareStartAddress{0x400400, false}},
    {"bincopy_issue_4_in.hex", 0x1000E, 0x20010, 7, 0x345C5428, std::nullopt},
    {"openblt_olimex_lpc_l2294_20mhz.hex", 0x0, 0x1890, 6289, 0x90D5BDC4, std::nullopt},
};

TEST(IntelHexReader, RealFilesLoadTheirRangesAndBytes) {
  for (const KnownFile& f : kKnownFiles) {
    SCOPED_TRACE(f.name);
    FirmwareImage image;
    // LoadImage is given only the path. count is the number of loaded bytes, which is smaller than
    // the span whenever the file has gaps.
    const FirmwareLoadResult r = LoadImage(std::string(BUSPROBE_TESTDATA_DIR) + "/hex/" + f.name, image);
    EXPECT_TRUE(r.ok) << r.status;
    EXPECT_EQ(image.lowest(), f.lowest);
    EXPECT_EQ(image.highest(), f.highest);
    EXPECT_EQ(r.count, f.count);
    EXPECT_EQ(image.crc32(f.lowest, f.highest), f.crc);
    EXPECT_EQ(image.startAddress(), f.start);
  }
}

// What this program writes is read by srec_cat and Python's intelhex to the same bytes, and its BIN
// output equals srec_cat's filled binary.
TEST(RecordWriters, OutsideToolsReadTheSameBytes) {
  if (!test::HaveSrecCat() || !test::HaveIntelHexModule()) {
    GTEST_SKIP() << "srec_cat or /usr/bin/python3 with intelhex missing: run scripts/install-deps.sh";
  }
  test::ScratchDir dir;
  std::vector<std::pair<std::string, FirmwareImage>> images;
  for (const char* name : {"arduino_stk500boot_v2_mega2560.hex", "bincopy_issue_4_in.hex"}) {
    FirmwareImage image;
    const std::string source = std::string(BUSPROBE_TESTDATA_DIR) + "/hex/" + name;
    ASSERT_TRUE(LoadImage(source, image).ok);
    images.emplace_back(source, std::move(image));
  }
  images.emplace_back("", Sample());
  for (const auto& [source, image] : images) {
    SCOPED_TRACE(source);
    char range[64];
    // srec_cat takes an exclusive end, hence highest + 1. The negative offset moves the lowest
    // address to offset 0 of the binary.
    std::snprintf(range, sizeof range, "0x%X 0x%X", image.lowest(), image.highest() + 1);
    char offset[32];
    std::snprintf(offset, sizeof offset, "-0x%X", image.lowest());
    const std::string bin = dir.file("ours.bin");
    ASSERT_TRUE(SaveImage(bin, image, image.lowest(), image.highest()).ok);
    const std::string ours = test::ReadBytes(bin);
    // The binary output fills the whole inclusive range, gaps included.
    ASSERT_EQ(ours.size(), image.highest() - image.lowest() + 1);

    struct Out {
      const char* file;
      const char* format;
    };
    // SaveImage picks the format from the file name. The .s19 and .s37 outputs are both read as
    // S-records.
    for (const Out& out : {Out{"o.hex", "-intel"}, Out{"o.s19", "-motorola"}, Out{"o.s37", "-motorola"}}) {
      SCOPED_TRACE(out.file);
      ASSERT_TRUE(SaveImage(dir.file(out.file), image, image.lowest(), image.highest()).ok);
      const std::string theirs = dir.file(std::string(out.file) + ".bin");
      ASSERT_EQ(test::Run("srec_cat " + dir.file(out.file) + " " + out.format + " -fill 0xFF " + range +
                          " -offset " + offset + " -o " + theirs + " -binary"),
                0);
      EXPECT_TRUE(test::ReadBytes(theirs) == ours);
    }
    const std::string py = dir.file("py.bin");
    // intelhex's tobinfile takes an inclusive end, so highest is passed unchanged, and padding
    // 0xFF fills the gaps as in our binary.
    ASSERT_EQ(
        test::Run(
            "/usr/bin/python3 -c \"import sys; from intelhex import IntelHex; ih = IntelHex(sys.argv[1]); "
            "ih.padding = 0xFF; ih.tobinfile(sys.argv[2], start=int(sys.argv[3], 0), "
            "end=int(sys.argv[4], 0))\" " +
            dir.file("o.hex") + " " + py + " " + std::to_string(image.lowest()) + " " +
            std::to_string(image.highest())),
        0);
    EXPECT_TRUE(test::ReadBytes(py) == ours);
    // For the real files, srec_cat also reads the source HEX directly, which checks this program's
    // loader against another reader. The sample has no source file.
    if (!source.empty()) {
      const std::string direct = dir.file("direct.bin");
      ASSERT_EQ(test::Run("srec_cat -disable-sequence-warnings " + source + " -intel -fill 0xFF " + range +
                          " -offset " + offset + " -o " + direct + " -binary"),
                0);
      EXPECT_TRUE(test::ReadBytes(direct) == ours);
    }
  }
}

}  // namespace
}  // namespace busprobe
