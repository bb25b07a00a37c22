/*
 * Tests the firmware file writers and readers: the segmented BI2 format, raw binary storing and
 * extraction, and export as C source. The local helpers Word and Blocks take written BI2 files
 * apart on their own, walking the 20-byte block headers without the reader. This lets layout,
 * sizes and the byte-sum checksum be checked against the bytes themselves. Reading back goes
 * through ReadBi2Bytes into a fresh image, and damaged, truncated or out-of-range input must
 * report its status while only storing within the image's pages.
 */
#include "firmware/binary_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace busprobe {
namespace {

// Reads a little-endian 32-bit word: bytes are shifted in from the highest offset down, so 01 02
// 03 04 gives 0x04030201.
uint32_t Word(const std::string& bytes, std::size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

// One block header as Blocks reads it: a 4-character tag at offset 4, then size, address and last
// as words at 8, 12 and 16.
struct Block {
  std::string tag;
  uint32_t size, address, last;
};

// Steps from header to header by each block's size field, which includes its 20-byte header, and
// stops when fewer than 20 bytes remain.
std::vector<Block> Blocks(const std::string& file) {
  std::vector<Block> blocks;
  for (std::size_t pos = 0; pos + 20 <= file.size(); pos += Word(file, pos + 8)) {
    blocks.push_back(
        {file.substr(pos + 4, 4), Word(file, pos + 8), Word(file, pos + 12), Word(file, pos + 16)});
  }
  return blocks;
}

// Low byte of the sum of all bytes; a well-formed BI2 file sums to zero modulo 256.
unsigned ByteSum(const std::string& s) {
  unsigned sum = 0;
  for (char c : s) sum += static_cast<unsigned char>(c);
  return sum & 0xFF;
}

// Three runs of bytes: 7 at 0x1000, 1 at 0x1100 and 8 straddling 0x30000, so the writer must split
// at the 64 KiB boundary as well as at the hole.
TEST(Bi2Files, HolesAndBoundariesMakeDataBlocksThatReadBack) {
  FirmwareImage image;
  for (uint32_t a = 0x1000; a < 0x1007; ++a) image.storeByte(a, static_cast<uint8_t>(a));    // 7 bytes
  for (uint32_t a = 0x1100; a < 0x1101; ++a) image.storeByte(a, 0x33);                       // 1 byte
  for (uint32_t a = 0x2FFFC; a < 0x30004; ++a) image.storeByte(a, static_cast<uint8_t>(a));  // across 64 KiB
  Bi2WriteInfo info;
  info.sourceFile = "C:\\fw\\app.hex";
  info.buildDate = "Apr 18 2024";
  const std::string file = WriteBi2Bytes(image, image.lowest(), image.highest(), info);

  const std::vector<Block> blocks = Blocks(file);
  // One INFO block, four DATA blocks and one EOF block.
  ASSERT_EQ(blocks.size(), 6u);
  EXPECT_EQ(blocks[0].tag, "INFO");
  EXPECT_EQ(blocks[0].size, 512u);
  EXPECT_EQ(blocks[0].address, 0x1000u);
  struct Data {
    uint32_t address, size, last;
  };
  // Size is 20 header bytes plus the payload padded to a multiple of 4 (7 becomes 8, giving 28; 1
  // becomes 4, giving 24), while last holds the count of real bytes.
  const Data want[] = {{0x1000, 28, 7}, {0x1100, 24, 1}, {0x2FFFC, 24, 4}, {0x30000, 24, 4}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(blocks[i + 1].tag, "DATA");
    EXPECT_EQ(blocks[i + 1].address, want[i].address);
    EXPECT_EQ(blocks[i + 1].size, want[i].size);
    EXPECT_EQ(blocks[i + 1].last, want[i].last);
  }
  EXPECT_EQ(blocks[5].tag, " EOF");
  EXPECT_EQ(blocks[5].size, 20u);
  // The writer sets a checksum so that the whole file's byte sum is zero.
  EXPECT_EQ(ByteSum(file), 0u);
  // An 80-byte fixed banner, including its terminating zero byte, follows the INFO header at
  // offset 20.
  EXPECT_EQ(file.compare(20, 80,
                         std::string("Segmented Binary File V1.0 by Rilo = Contains uC firmware by NVK "
                                     "Systemtechnik \0",
                                     80)),
            0);
  // At offset 100 comes the source file's name without its directory, followed by the producer
  // text with the build date.
  EXPECT_STREQ(file.c_str() + 100, "app.hex   Producer: BUSPROBE compiled Apr 18 2024 ");

  FirmwareImage back;
  const Bi2ReadResult r = ReadBi2Bytes(file, 0, 0xFFFFFFFF, back);
  EXPECT_EQ(r.status, Bi2Status::kOk);
  EXPECT_TRUE(r.sawEof);
  // 8 + 4 + 4 + 4 payload bytes, since the padding counts as loaded.
  EXPECT_EQ(r.loaded, 8u + 4 + 4 + 4);  // payloads, padding included
  for (uint32_t a = image.lowest(); a <= image.highest(); ++a) {
    if (image.isLoaded(a)) {
      EXPECT_EQ(back.readByte(a), image.readByte(a)) << std::hex << a;
    }
  }
  EXPECT_TRUE(back.isLoaded(0x1007));  // padding comes back loaded, as 0xFF
  EXPECT_EQ(back.readByte(0x1007), 0xFF);
  EXPECT_FALSE(back.isLoaded(0x1008));

  // [lo, hi] selects the bytes that are stored.
  FirmwareImage window;
  // Of the padded first block only 0x1002..0x1007 lie in the window, six bytes, plus the single
  // byte at 0x1100, giving 7; the padding after 0x1100 falls outside.
  EXPECT_EQ(ReadBi2Bytes(file, 0x1002, 0x1100, window).loaded, 7u);
  EXPECT_EQ(window.lowest(), 0x1002u);
  EXPECT_EQ(window.highest(), 0x1100u);
}

// 16 bytes give an INFO block of 512, a DATA block of 20 + 16 and a 20-byte EOF block.
TEST(Bi2Files, DamageIsReportedAndNeverStoresOutsideThePages) {
  FirmwareImage image;
  for (uint32_t a = 0x100; a < 0x110; ++a) image.storeByte(a, static_cast<uint8_t>(a));
  const std::string file = WriteBi2Bytes(image, image.lowest(), image.highest(), {});
  ASSERT_EQ(file.size(), 512u + 36 + 20);

  // Every flipped byte is caught: by the checksum, by the structure, or it hid the EOF block (tag or
  // size of the last blocks), which then reads as a file cut short.
  for (std::size_t i = 0; i < file.size(); ++i) {
    std::string bad = file;
    // Flipping bit 4 changes the byte sum, so if the structure check or the missing EOF does not
    // catch it, the checksum must.
    bad[i] = static_cast<char>(bad[i] ^ 0x10);
    FirmwareImage out;
    const Bi2ReadResult r = ReadBi2Bytes(bad, 0, 0xFFFFFFFF, out);
    EXPECT_TRUE(r.status != Bi2Status::kOk || !r.sawEof) << "byte " << i;
    if (r.status == Bi2Status::kChecksumError) {
      // A checksum error stores nothing, so the check runs before any byte lands in the image.
      EXPECT_EQ(r.loaded, 0u);
    }
  }
  // Cut short anywhere: what is there loads, without complaint.
  for (std::size_t cut :
       {std::size_t{0}, std::size_t{19}, std::size_t{512}, std::size_t{540}, file.size() - 20}) {
    FirmwareImage out;
    const Bi2ReadResult r = ReadBi2Bytes(std::string_view(file).substr(0, cut), 0, 0xFFFFFFFF, out);
    EXPECT_EQ(r.status, Bi2Status::kOk) << cut;
    // Cuts up to 532 end before the DATA payload, so nothing loads; 540 keeps 8 payload bytes (540
    // - 532); 548, where EOF starts, keeps all 16. A truncated block's payload is partly stored.
    EXPECT_EQ(r.loaded, cut >= 548 ? 16u : cut > 532 ? cut - 532 : 0u) << cut;
  }
  // Huge sizes, a short size, data at the top of the address space and beyond the 64 pages.
  std::string block = file.substr(512, 36);
  // A lone DATA block claiming 0xFFFFFFFF bytes still yields only the 16 bytes actually present.
  std::string huge = block;
  huge[8] = huge[9] = huge[10] = huge[11] = static_cast<char>(0xFF);
  FirmwareImage out;
  EXPECT_EQ(ReadBi2Bytes(huge, 0, 0xFFFFFFFF, out).loaded, 16u);
  std::string tiny = block;
  // A size of 19 is smaller than a header, which counts as an illegal structure rather than a
  // short file.
  tiny[8] = 19;
  tiny[9] = 0;
  EXPECT_EQ(ReadBi2Bytes(tiny, 0, 0xFFFFFFFF, out).status, Bi2Status::kIllegalStructure);
  std::string top = block;
  // Little-endian address 0xFFFFFFF8, where only 8 bytes fit up to 0xFFFFFFFF.
  std::memcpy(top.data() + 12, "\xF8\xFF\xFF\xFF", 4);
  out.reset();
  EXPECT_EQ(ReadBi2Bytes(top, 0, 0xFFFFFFFF, out).loaded, 8u);  // the rest would lie above 2^32
  EXPECT_EQ(out.highest(), 0xFFFFFFFFu);
  std::string many;
  // 70 copies of the block, each at the start of its own 64 KiB page. Only kFirmwarePageCount
  // pages, 64 here, can be used, so 64 × 16 bytes load and the 6 × 16 from the remaining pages are
  // counted as dropped.
  for (uint32_t page = 0; page < 70; ++page) {
    std::string b = block;
    const uint32_t address = page << 16;
    std::memcpy(b.data() + 12, &address, 4);
    many += b;
  }
  out.reset();
  const Bi2ReadResult r = ReadBi2Bytes(many, 0, 0xFFFFFFFF, out);
  EXPECT_EQ(r.loaded, 64u * 16);
  EXPECT_EQ(r.dropped, 6u * 16);
  EXPECT_EQ(out.usedPages(), kFirmwarePageCount);
}

// Software info given to the writer fills the INFO block in place of the source file name and
// build text.
TEST(Bi2Files, InfoBlockCarriesTheSoftwareInfo) {
  FirmwareImage image;
  image.storeByte(0, 1);
  uint8_t raw[256] = {};
  // DecodeSoftwareInfo reads these offsets of a 256-byte area: compiled text at 28, title at 76.
  std::memcpy(raw + 28, "compiled here!!!", 16);
  std::memcpy(raw + 76, "My Title", 8);
  SoftwareInfo sw = DecodeSoftwareInfo(raw, 0);
  sw.softwareArticle = 4711;
  sw.bootloaderArticle = 0x01020304;
  Bi2WriteInfo info;
  info.software = &sw;
  const std::string file = WriteBi2Bytes(image, 0, 0, info);
  // Title at 100, compiled text at 180, then the two article numbers as little-endian words at 196
  // and 200.
  EXPECT_STREQ(file.c_str() + 100, "My Title");
  EXPECT_EQ(file.substr(180, 16), "compiled here!!!");
  EXPECT_EQ(Word(file, 196), 4711u);
  EXPECT_EQ(Word(file, 200), 0x01020304u);
}

TEST(BinFiles, StoreStopsAtTheEndAddressAndWriteFillsGaps) {
  FirmwareImage image;
  // The end address is inclusive, so 0xFFFFFFFC..0xFFFFFFFE takes 3 of the 6 bytes; an end below
  // the start stores none.
  EXPECT_EQ(StoreBinBytes("abcdef", 0xFFFFFFFC, 0xFFFFFFFE, image), 3u);
  EXPECT_EQ(image.highest(), 0xFFFFFFFEu);
  EXPECT_EQ(StoreBinBytes("abc", 10, 9, image), 0u);
  image.storeByte(0x10, 'x');
  // Unloaded bytes in the range come out as 0xFF; of 0xE..0x11 only 0x10 is loaded.
  EXPECT_EQ(BinBytes(image, 0xE, 0x11), std::string("\xFF\xFFx\xFF", 4));
}

// 18 bytes 0x10..0x21 at 0x8000..0x8011 give one full row of 16 and a second row of 2, each tagged
// with its offset from the start.
TEST(CExport, IsByteExact) {
  FirmwareImage image;
  for (uint32_t a = 0x8000; a < 0x8012; ++a) image.storeByte(a, static_cast<uint8_t>(a - 0x7FF0));
  const std::string text = CSourceText(image, 0x8000, 0x8011, "/home/u/out/boot-loader.v2.c", "fw.hex");
  // The short row is padded with 72 spaces so its offset comment starts in the same column as a
  // full row's: 2 + 16 × 5 + 1 characters against 2 + 9 + 72. The array name boot_loader comes
  // from the output file name, with the dash replaced and everything from the first dot dropped.
  const std::string want =
      "// File created from fw.hex\r\n"
      "//      by RL's 'Busprobe'\r\n"
      "// Original address range : 0x00008000 .. 0x00008011 .\r\n"
      "\r\n"
      "#ifndef  BYTE\r\n"
      "# define BYTE unsigned char\r\n"
      "#endif // ndef BYTE ?\r\n"
      "\r\n"
      "const BYTE boot_loader[] =\r\n"
      "{ 0x10,0x11,0x12,0x13,0x14,0x15,0x16,0x17,0x18,0x19,0x1A,0x1B,0x1C,0x1D,0x1E,0x1F, // [0x0000]\r\n"
      "  0x20,0x21" +
      std::string(72, ' ') +
      "// [0x0010]\r\n"
      "}; // end boot_loader[]\r\n"
      "\r\n";
  EXPECT_EQ(text, want);
  struct Row {
    const char* path;
    const char* name;
  };
  // The name is the file name without its directory, with Windows separators handled too.
  // ExportedArray is used when no name remains, a leading digit gets an underscore before it, and
  // at most 41 characters are kept.
  for (const Row& row : {Row{"C:\\x\\image.c", "image"}, Row{"", "ExportedArray"},
                         Row{"dir/.c", "ExportedArray"}, Row{"9lives.c", "_9lives"},
                         Row{"/a/abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz.c",
                             "abcdefghijklmnopqrstuvwxyzabcdefghijklmno"}}) {
    EXPECT_EQ(CArrayName(row.path), row.name) << row.path;
  }
}

}  // namespace
}  // namespace busprobe
