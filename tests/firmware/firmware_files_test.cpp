/*
 * Checks the file layer around FirmwareImage: saving and loading by file name, the status text
 * each call returns, how reader errors surface, the questions for BIN address ranges, the default
 * save name and the search for firmware files by article number. ScriptedQuestions stands in for
 * the user. It replays a queue of answers and records every prompt with its hint, so a test fills
 * answers before a call and reads asked after it. Each test works in its own ScratchDir.
 */
#include "firmware/firmware_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>

#include "firmware/record_files.h"
#include "firmware_test_support.h"

namespace busprobe {
namespace {

// askAddress takes front() unguarded, so a test must queue at least as many answers as the call
// asks questions. A nullopt answer returns false and leaves value untouched, which the code under
// test takes as cancel.
class ScriptedQuestions : public FirmwareAddressQuestions {
 public:
  std::deque<std::optional<uint32_t>> answers;  // nullopt: cancel
  std::vector<std::string> asked;
  bool askAddress(const std::string& prompt, const std::string& hint, uint32_t& value) override {
    // Prompt and hint are joined with '|' so that one string comparison checks both.
    asked.push_back(prompt + "|" + hint);
    const std::optional<uint32_t> a = answers.front();
    answers.pop_front();
    if (a) value = *a;
    return a.has_value();
  }
};

TEST(FirmwareFiles, LoadAndSaveByNameWithTheirStatusTexts) {
  test::ScratchDir dir;
  FirmwareImage image;
  // Bytes 0x10000..0x100FF plus a lone byte at 0x10200 leave a gap of unloaded addresses, so every
  // format has to carry two runs.
  for (uint32_t a = 0x10000; a < 0x10100; ++a) image.storeByte(a, static_cast<uint8_t>(a));
  image.storeByte(0x10200, 0x77);

  // Every saved kind loads back by its name to the same bytes of the range.
  for (const char* name : {"a.bin", "a.BI2", "a.hex", "a.S19", "a.s28", "a.s37", "a.srec", "a.mot"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    const FirmwareSaveResult saved = SaveImage(path, image, 0x10000, 0x10200);
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(saved.status, "Saved addr 0x010000...0x010200 as " + path + " .");
    FirmwareImage back;
    const FirmwareLoadResult loaded = LoadImage(path, back);
    ASSERT_TRUE(loaded.ok) << loaded.status;
    // A BIN file holds no addresses and loads from 0. The byte saved from 0x10005 therefore comes
    // back at 0x5, and the check subtracts 0x10000.
    const bool fromZero = FirmwareLoadKindOf(path) == FirmwareFileKind::kBin;
    const uint32_t offset = fromZero ? 0x10000 : 0;
    // BI2 pads the last run to four bytes.
    const char* range = fromZero                                             ? "0x000000...0x000200"
                        : FirmwareSaveKindOf(path) == FirmwareFileKind::kBi2 ? "0x010000...0x010203"
                                                                             : "0x010000...0x010200";
    EXPECT_EQ(loaded.status, std::string("Loaded addr ") + range + " from " + path + " .");
    for (uint32_t a = 0x10000; a <= 0x10200; ++a) {
      // Only loaded addresses are compared, since the gap may come back as whatever the format
      // writes there.
      if (image.isLoaded(a)) {
        ASSERT_EQ(back.readByte(a - offset), image.readByte(a)) << std::hex << a;
      }
    }
  }

  struct Bad {
    uint32_t start, end;
  };
  // An end below the start and an end one past the highest loaded byte are refused with the same
  // text, which prints both addresses in unpadded %X.
  for (const Bad& b : {Bad{0x10001, 0x10000}, Bad{0x10000, 0x10201}}) {
    const FirmwareSaveResult r = SaveImage(dir.file("bad.bin"), image, b.start, b.end);
    EXPECT_FALSE(r.ok);
    char want[80];
    std::snprintf(want, sizeof want, "SaveBin: Invalid address range (0x%X..0x%X) !", b.start, b.end);
    EXPECT_EQ(r.status, want);
  }
  EXPECT_EQ(SaveImage(dir.file("no/such/dir.bin"), image, 0x10000, 0x10001).status, "SaveBin: ERROR !");
  // ExportCSource prints eight hex digits and no closing " .", where SaveImage prints six and ends
  // in " .".
  EXPECT_EQ(ExportCSource(dir.file("e.c"), image, 0x10000, 0x10001, "fw.hex").status,
            "Exported addr 0x00010000...0x00010001 as " + dir.file("e.c"));
  EXPECT_EQ(ExportCSource(dir.file("no/e.c"), image, 0x10000, 0x10001, "fw.hex").status,
            "Export as \"C\": ERROR !");

  // Reader errors become the status; a FIFO under the name does not hang the load.
  test::WriteBytes(dir.file("bad.hex"), ":0100000001FE\r\n:01000100020C\r\n");
  // The second record's checksum does not match, so the load stops with the reader's text, and
  // errorLine counts lines from 1.
  FirmwareLoadResult r = LoadImage(dir.file("bad.hex"), image);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, "ChkSum (l2)?");
  EXPECT_EQ(r.errorLine, 2);
  test::WriteBytes(dir.file("bad.bi2"), std::string(20, 'x'));
  EXPECT_EQ(LoadImage(dir.file("bad.bi2"), image).status,
            "Illegal file structure in " + dir.file("bad.bi2") + " .");
  std::string bi2 = test::ReadBytes(dir.file("a.BI2"));
  // Flipping the low bit of one byte keeps the BI2 structure readable, so the load gets as far as
  // the checksum and reports that.
  bi2[530] ^= 1;
  test::WriteBytes(dir.file("sum.bi2"), bi2);
  EXPECT_EQ(LoadImage(dir.file("sum.bi2"), image).status, "CHECKSUM ERROR in " + dir.file("sum.bi2") + " !!");
  // Under POSIX, opening a FIFO for reading with no writer blocks, so a returned failure here
  // shows the load did not wait on it.
  ASSERT_EQ(mkfifo(dir.file("fifo.hex").c_str(), 0600), 0);
  EXPECT_FALSE(LoadImage(dir.file("fifo.hex"), image).ok);
  EXPECT_FALSE(LoadImage(dir.file("missing.hex"), image).ok);
}

// The ten-byte file is loaded into the window 0x8000..0x8003, so only its first four bytes are
// taken (count 4). This status ends in "." with no space before it.
TEST(FirmwareFiles, BinFilesAskForAddresses) {
  test::ScratchDir dir;
  test::WriteBytes(dir.file("fw.bin"), "0123456789");
  FirmwareImage image;
  ScriptedQuestions q;
  q.answers = {0x8000, 0x8003};
  FirmwareLoadResult r = LoadBinAsked(dir.file("fw.bin"), q, image);
  EXPECT_EQ(r.status, "Loaded addr 0x008000...0x008003 from " + dir.file("fw.bin") + ".");
  EXPECT_EQ(r.count, 4u);
  EXPECT_EQ(q.asked, (std::vector<std::string>{"Buffer start address| (hexadecimal, 8 digits)",
                                               "Maximum buffer end address| (hexadecimal, 8 digits)"}));
  q.answers = {0x8000, 0x7FFF};
  EXPECT_EQ(LoadBinAsked(dir.file("fw.bin"), q, image).status,
            "LoadBin: Invalid address range (0x8000..0x7FFF) !");
  bool cancelled = false;
  // Only one answer is queued, so cancelling the first question must end the call and set
  // *cancelled.
  q.answers = {std::nullopt};
  LoadBinAsked(dir.file("fw.bin"), q, image, &cancelled);
  EXPECT_TRUE(cancelled);

  // An image from a BIN file asks for the range to save; any other saves its loaded range.
  ASSERT_TRUE(LoadBin(dir.file("fw.bin"), 0x8000, 0xFFFFFFFF, image).ok);
  // Loaded with end 0xFFFFFFFF, the whole file sits at 0x8000..0x8009, the range both save prompts
  // quote.
  q.asked.clear();
  q.answers = {0x8002, 0x8004};
  EXPECT_TRUE(SaveImageAsked(dir.file("out.bin"), image, dir.file("fw.bin"), q).ok);
  EXPECT_EQ(test::ReadBytes(dir.file("out.bin")), "234");
  EXPECT_EQ(q.asked[0], "Buffer start address| ( hex, 0x00008000...0x00008009 )");
  EXPECT_EQ(q.asked[1], "Buffer end address| ( hex, 0x00008000...0x00008009 )");
  q.answers = {std::nullopt};
  EXPECT_TRUE(SaveImageAsked(dir.file("out.bin"), image, dir.file("fw.bin"), q).cancelled);
  // The queue is empty after the cancel, so this call must not ask anything. With a non-BIN source
  // it writes every loaded byte.
  EXPECT_TRUE(SaveImageAsked(dir.file("all.bin"), image, "fw.hex", q).ok);
  EXPECT_EQ(test::ReadBytes(dir.file("all.bin")), "0123456789");
}

// As the rows show, the stem comes from the loaded name with only its last extension dropped
// (app.v2.hex gives app). The directory and extension come from the saved name, case kept.
// ".binary" becomes ".bin", and with no saved name or no extension in it, ".bi2" is used.
TEST(FirmwareFiles, DefaultSaveNameAndArticleSearch) {
  struct Row {
    const char* loaded;
    const char* saved;
    const char* want;
  };
  for (const Row& row : {Row{"/in/app.v2.hex", "/out/old.BI2", "/out/app.BI2"}, Row{"app.hex", "", "app.bi2"},
                         Row{"C:\\in\\app.hex", "D:\\out\\x.binary", "D:\\out\\app.bin"},
                         Row{"/in/app", "/out/noext", "/out/app.bi2"}}) {
    EXPECT_EQ(DefaultSaveName(row.loaded, row.saved), row.want) << row.loaded;
  }

  test::ScratchDir dir;
  for (const char* name : {"art4711_v1.hex", "art4711.txt", "art47.bi2", "ART815.BI2", "art815x.hex"}) {
    test::WriteBytes(dir.file(name), "");
  }
  const std::string image = dir.file("current.bi2");
  EXPECT_EQ(FindFirmwareFile(image, 4711, false).path, dir.file("art4711_v1.hex"));
  // With two matches the path is a wildcard pattern beside the image rather than one file, and
  // matches gives the count.
  const FirmwareFileMatch two = FindFirmwareFile(image, 815, true);
  EXPECT_EQ(two.matches, 2);
  EXPECT_EQ(two.path, dir.file("art815*.bi2"));
  // With the last argument true, a pattern comes back even when nothing matches, here ending in
  // .hex for an x.bin image. With false and no match, the path is empty.
  EXPECT_EQ(FindFirmwareFile(dir.file("x.bin"), 1, true).path, dir.file("art1*.hex"));
  EXPECT_EQ(FindFirmwareFile(image, 1, false).path, "");
}

}  // namespace
}  // namespace busprobe
