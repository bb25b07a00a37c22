/*
 * Checks PrepareFirmwareImage in two steps. First it recognises an ARM7 (LPC2xxx) or Cortex-M
 * vector table with a wrong checksum, asks once with Yes as the default, and on Yes rewrites the
 * checksum word so the eight words wrap to 0. Then, if a software info structure is found, it
 * fills in a zero Len4CRC and writes the CRC32 of the protected area just after it; a Cancel stops
 * both steps. ScriptedAnswers replays queued answers, returns the question's default once the
 * queue is empty, and records every question.
 */
#include "firmware/image_preparation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "firmware/software_info.h"

namespace busprobe {
namespace {

class ScriptedAnswers : public FirmwareYesNoCancelQuestions {
 public:
  std::deque<FirmwareAnswer> answers;
  struct Asked {
    std::string title, text;
    FirmwareAnswer defaultAnswer;
  };
  std::vector<Asked> asked;
  FirmwareAnswer askYesNoCancel(const std::string& title, const std::string& text,
                                FirmwareAnswer defaultAnswer) override {
    asked.push_back({title, text, defaultAnswer});
    if (answers.empty()) return defaultAnswer;
    const FirmwareAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
};

using Words = std::array<uint32_t, 8>;

// Words go in little-endian through storeByte, so the table counts as loaded.
void StoreWords(FirmwareImage& image, uint32_t base, const Words& words) {
  for (uint32_t i = 0; i < 8; ++i) {
    for (uint32_t k = 0; k < 4; ++k)
      image.storeByte(base + 4 * i + k, static_cast<uint8_t>(words[i] >> (8 * k)));
  }
}

// The sum wraps modulo 2^32, so a valid table totals exactly 0.
uint32_t TableSum(const FirmwareImage& image, uint32_t base) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 8; ++i) sum += image.read32(base + 4 * i);
  return sum;
}

// LPC2xxx start-up code: LDR PC,[PC,#0x18] in every slot, the IRQ slot reading the VIC's vector
// (LDR PC,[PC,#-0xFF0]) and a NOP where the checksum belongs.
constexpr Words kArm7 = {0xE59FF018, 0xE59FF018, 0xE59FF018, 0xE59FF018,
                         0xE59FF018, 0xE1A00000, 0xE51FFFF0, 0xE59FF018};
// Only word 5 differs from kArm7: it holds the value that makes the eight words wrap to 0, as the
// static_assert below checks.
constexpr Words kArm7Valid = {0xE59FF018, 0xE59FF018, 0xE59FF018, 0xE59FF018,
                              0xE59FF018, 0xB9205F80, 0xE51FFFF0, 0xE59FF018};
// Cortex-M: initial stack pointer, reset vector (Thumb), NMI, hard fault, ..., 0 in the checksum slot.
constexpr Words kCortex = {0x10008000, 0x000000C1, 0x000000C9, 0x000000CB,
                           0x000000CD, 0x000000CF, 0x000000D1, 0x00000000};

TEST(ImagePreparation, VectorTablesAreCheckedAskedAboutAndPatched) {
  static_assert(kArm7Valid[0] + kArm7Valid[1] + kArm7Valid[2] + kArm7Valid[3] + kArm7Valid[4] +
                    kArm7Valid[5] + kArm7Valid[6] + kArm7Valid[7] ==
                0);
  const auto with = [](Words w, std::size_t i, uint32_t v) {
    w[i] = v;
    return w;
  };
  const auto yes = FirmwareAnswer::kYes;
  const auto no = FirmwareAnswer::kNo;
  const auto cancel = FirmwareAnswer::kCancel;
  struct Row {
    const char* name;
    uint32_t base;
    Words words;
    long cpu;
    FirmwareAnswer answer;
    bool asked;
    uint32_t slotOffset;  // checksum word
    bool patched;
  };
  // As the rows show, an ARM7 table is patched only at base 0, 0x1000, 0x80000000 or 0x80040000,
  // only while its slot still holds the NOP 0xE1A00000, and only with a PC load in word 6. A
  // Cortex-M table is patched only at base 0 with a 0 slot. Stack pointers 0x10008000, 0x1000FFFC
  // and 0x20007FFC pass, but 0x20008000 and the unaligned 0x10007FFE do not. Reset vectors 17 and
  // 0x7FFFF pass, but 15, an even 0xC0 and 0x80001 do not. The CPU numbers 167 and 51 suppress the
  // question, while 2294 keeps it.
  const Row rows[] = {
      {"ARM7 wrong, Yes", 0, kArm7, -1, yes, true, 20, true},
      {"ARM7 wrong, No", 0, kArm7, -1, no, true, 20, false},
      {"ARM7 wrong, Cancel", 0, kArm7, -1, cancel, true, 20, false},
      {"ARM7 right", 0, kArm7Valid, -1, yes, false, 20, false},
      {"ARM7 wrong but slot not a NOP", 0, with(kArm7, 5, 0x12345678), -1, yes, false, 20, false},
      {"ARM7 at 0x1000", 0x1000, kArm7, -1, yes, true, 20, true},
      {"ARM7 at 0x80000000", 0x80000000, kArm7, -1, yes, true, 20, true},
      {"ARM7 at 0x80040000", 0x80040000, kArm7, -1, yes, true, 20, true},
      {"ARM7 not at a known base", 0x2000, kArm7, -1, yes, false, 20, false},
      {"ARM7 with LDR PC,[PC,#-x] first", 0, with(kArm7, 0, 0xE51FF004), -1, yes, true, 20, true},
      {"not ARM7: offset 24 no PC load", 0, with(kArm7, 6, 0xEAFFFFFE), -1, yes, false, 20, false},
      {"ARM7 on a CPU without checksum", 0, kArm7, 167, yes, false, 20, false},
      {"ARM7 on an LPC2294", 0, kArm7, 2294, yes, true, 20, true},
      {"Cortex-M wrong, Yes", 0, kCortex, -1, yes, true, 28, true},
      {"Cortex-M wrong, No", 0, kCortex, -1, no, true, 28, false},
      {"Cortex-M wrong, Cancel", 0, kCortex, -1, cancel, true, 28, false},
      {"Cortex-M right", 0, with(kCortex, 7, 0u - 0x10008000 - 0x4C2), -1, yes, false, 28, false},
      {"Cortex-M wrong, slot not 0", 0, with(kCortex, 7, 1), -1, yes, false, 28, false},
      {"Cortex-M stack in 0x20000000 RAM", 0, with(kCortex, 0, 0x20007FFC), -1, yes, true, 28, true},
      {"Cortex-M stack past RAM", 0, with(kCortex, 0, 0x20008000), -1, yes, false, 28, false},
      {"Cortex-M stack at 0x1000FFFC", 0, with(kCortex, 0, 0x1000FFFC), -1, yes, true, 28, true},
      {"Cortex-M stack not aligned", 0, with(kCortex, 0, 0x10007FFE), -1, yes, false, 28, false},
      {"Cortex-M reset even", 0, with(kCortex, 1, 0xC0), -1, yes, false, 28, false},
      {"Cortex-M reset 15", 0, with(kCortex, 1, 15), -1, yes, false, 28, false},
      {"Cortex-M reset 17", 0, with(kCortex, 1, 17), -1, yes, true, 28, true},
      {"Cortex-M reset 0x80001", 0, with(kCortex, 1, 0x80001), -1, yes, false, 28, false},
      {"Cortex-M reset 0x7FFFF", 0, with(kCortex, 1, 0x7FFFF), -1, yes, true, 28, true},
      {"Cortex-M at 0x1000", 0x1000, kCortex, -1, yes, false, 28, false},
      {"Cortex-M on a CPU without checksum", 0, kCortex, 51, yes, false, 28, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FirmwareImage image;
    StoreWords(image, row.base, row.words);
    for (uint32_t a = row.base + 32; a < row.base + 0x100; ++a) image.storeByte(a, static_cast<uint8_t>(a));
    ScriptedAnswers questions;
    questions.answers = {row.answer};
    const FirmwarePreparation result = PrepareFirmwareImage(image, row.cpu, questions);

    // Each call asks at most one question, and only for a recognised table with a wrong checksum.
    ASSERT_EQ(questions.asked.size(), row.asked ? 1u : 0u);
    const bool arm7 = row.slotOffset == 20;
    if (row.asked) {
      // The ARM7 question is titled "Update" and the Cortex-M one "Upload". The address quoted is
      // the table's base in eight hex digits.
      EXPECT_EQ(questions.asked[0].title, arm7 ? "Firmware Update Utility" : "Firmware Upload Utility");
      EXPECT_EQ(questions.asked[0].defaultAnswer, FirmwareAnswer::kYes);
      char address[16];
      std::snprintf(address, sizeof address, "0x%08X", row.base);
      EXPECT_EQ(questions.asked[0].text,
                std::string("Loaded a program for ") + (arm7 ? "an LPC2xxx" : "a Cortex-M") +
                    ", but the vector checksum at address\n" + address +
                    " is invalid. This is most likely caused by the KEIL compiler/linker.\n"
                    "Do you want to \"patch\" the code now, to make the user code valid ?");
    }
    EXPECT_EQ(result.cancelled, row.answer == cancel && row.asked);
    EXPECT_EQ(result.changed, row.patched);
    EXPECT_EQ(result.deviceInfo, "");
    // Only the checksum word changes, the table then sums to 0 and the patched bytes count as loaded.
    for (uint32_t i = 0; i < 8; ++i) {
      // Every word except a patched checksum slot must keep its value, so an unpatched table stays
      // untouched.
      if (i * 4 != row.slotOffset || !row.patched) {
        EXPECT_EQ(image.read32(row.base + 4 * i), row.words[i]) << i;
      }
    }
    if (row.patched) {
      // For kCortex the patch writes 0 - 0x10008000 - 0x4C2, where 0x4C2 =
      // 0xC1+0xC9+0xCB+0xCD+0xCF+0xD1 is the sum of words 1 to 6. That is the slot value the
      // "Cortex-M right" row already holds, and the patched bytes end up marked as loaded.
      EXPECT_EQ(TableSum(image, row.base), 0u);
      for (uint32_t k = 0; k < 4; ++k) EXPECT_TRUE(image.isLoaded(row.base + row.slotOffset + k));
    }
  }
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Lays out a software info structure: start marker at 0, byte-order flag at 8, a two-byte field at
// 12, a name at 76, Len4CRC at 184 and end marker at 248. Even with the flag set, the rows expect
// Len4CRC written little-endian and bytes 12 and 13 returned unchanged.
std::array<uint8_t, kSoftwareInfoSize> Record(uint32_t len4Crc, bool bigEndianFields) {
  std::array<uint8_t, kSoftwareInfoSize> r{};
  std::memcpy(r.data(), kSoftwareInfoStartMarker.data(), 8);
  r[8] = bigEndianFields ? 1 : 0;
  r[12] = 0x12;  // a field the byte order flag governs: it goes back as found
  r[13] = 0x34;
  std::strcpy(reinterpret_cast<char*>(r.data() + 76), "Gateway");
  Put32(r.data() + 184, len4Crc);
  std::memcpy(r.data() + 248, kSoftwareInfoEndMarker.data(), 8);
  return r;
}

// The loaded bytes [0x1000, end] with the structure at 0x1100.
FirmwareImage ImageWithRecord(uint32_t end, const std::array<uint8_t, kSoftwareInfoSize>& record) {
  // The loaded bytes start at 0x1000, and the tests treat that address as the start of the
  // protected area, with its CRC stored at 0x1000 + Len4CRC.
  FirmwareImage image;
  for (uint32_t a = 0x1000; a <= end; ++a) image.storeByte(a, static_cast<uint8_t>(a * 7 + 1));
  image.storeBlock(0x1100, record.data(), record.size());
  return image;
}

std::vector<uint8_t> Bytes(const FirmwareImage& image, uint32_t first, uint32_t count) {
  std::vector<uint8_t> out(count);
  image.readBlock(first, out.data(), count);
  return out;
}

// These values only tell the loop whether to pre-store the right CRC; they never reach the record.
TEST(ImagePreparation, Len4CrcIsFilledAndTheCrcPatched) {
  constexpr uint32_t kNoCrc = 1;  // the stored CRC is left as the image has it
  constexpr uint32_t kRightCrc = 2;
  struct Row {
    const char* name;
    uint32_t end;      // highest loaded address
    uint32_t len4Crc;  // in the record as loaded
    uint32_t stored;   // kRightCrc: the right CRC is in place
    bool big;
    uint32_t wantLen;  // Len4CRC afterwards
    bool wantPatch;
  };
  // A zero Len4CRC is derived from the loaded end rounded up to a word. End 0x13FF gives 0x1400 -
  // 0x1000 = 0x400, 0x13FD also gives 0x400, and 0x1400 gives 0x401, rounded to 0x404. A given
  // Len4CRC is kept; at kFirmwareCrcLimit nothing is patched, but four bytes below it the CRC is.
  const Row rows[] = {
      {"Len4CRC 0, end on a word", 0x13FF, 0, kNoCrc, false, 0x400, true},
      {"Len4CRC 0, end inside a word", 0x13FD, 0, kNoCrc, false, 0x400, true},
      {"Len4CRC 0, end one past a word", 0x1400, 0, kNoCrc, false, 0x404, true},
      {"Len4CRC 0, swapped fields kept as found", 0x13FF, 0, kNoCrc, true, 0x400, true},
      {"Len4CRC given, CRC wrong", 0x13FF, 0x200, kNoCrc, false, 0x200, true},
      {"Len4CRC given, CRC right", 0x13FF, 0x200, kRightCrc, false, 0x200, false},
      {"Len4CRC at the limit", 0x13FF, kFirmwareCrcLimit, kNoCrc, false, kFirmwareCrcLimit, false},
      {"Len4CRC just below the limit", 0x13FF, kFirmwareCrcLimit - 4, kNoCrc, false, kFirmwareCrcLimit - 4,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::array<uint8_t, kSoftwareInfoSize> record = Record(row.len4Crc, row.big);
    FirmwareImage image = ImageWithRecord(row.end, record);
    if (row.stored == kRightCrc)
      image.write32(0x1000 + row.len4Crc, image.crc32(0x1000, 0xFFF + row.len4Crc));
    const uint32_t crcAt = 0x1000 + row.wantLen;
    const uint32_t before = image.read32(crcAt);
    ScriptedAnswers questions;
    const FirmwarePreparation result = PrepareFirmwareImage(image, -1, questions);
    // Nothing lies at address 0, so no vector table is found and no question is asked.
    EXPECT_TRUE(questions.asked.empty());
    EXPECT_FALSE(result.cancelled);

    // The record is written back as found but for its length.
    std::array<uint8_t, kSoftwareInfoSize> wantRecord = record;
    Put32(wantRecord.data() + 184, row.wantLen);
    EXPECT_EQ(Bytes(image, 0x1100, kSoftwareInfoSize),
              std::vector<uint8_t>(wantRecord.begin(), wantRecord.end()));
    EXPECT_EQ(result.changed, row.len4Crc == 0 || row.wantPatch);

    // The CRC of the protected area computed over the bytes as they are now.
    if (row.wantPatch) {
      // The area is read after preparation, so the expected CRC covers the record with its new
      // Len4CRC; the length must be written before the CRC is computed.
      const std::vector<uint8_t> area = Bytes(image, 0x1000, row.wantLen);
      const uint32_t crc = FirmwareCrc32(area.data(), area.size());
      EXPECT_EQ(image.read32(crcAt), crc);
      for (uint32_t k = 0; k < 4; ++k) EXPECT_TRUE(image.isLoaded(crcAt + k));
      char text[64];
      std::snprintf(text, sizeof text, "Patched CRC32 @ 0x%08X, val=0x%08X .", crcAt, crc);
      EXPECT_EQ(result.deviceInfo, text);
      // The CRC word can lie past the loaded end and then extends it. End 0x13FF with length 0x400
      // puts the CRC at 0x1400..0x1403, so highest becomes 0x1403.
      EXPECT_EQ(image.highest(), std::max(row.end, crcAt + 3));
    } else {
      EXPECT_EQ(image.read32(crcAt), before);
      EXPECT_EQ(result.deviceInfo, "");
      EXPECT_EQ(image.highest(), row.end);
    }

    // Prepared once, the image stays as it is.
    const FirmwarePreparation again = PrepareFirmwareImage(image, -1, questions);
    EXPECT_FALSE(again.changed);
    EXPECT_EQ(again.deviceInfo, "");
  }
}

TEST(ImagePreparation, RecordPastTheLoadedEndRaisesTheHighestAddress) {
  std::array<uint8_t, kSoftwareInfoSize> record = Record(0, false);
  FirmwareImage image;
  for (uint32_t a = 0x1000; a < 0x1100; ++a) image.storeByte(a, static_cast<uint8_t>(a));
  // Only the record's first 0xC0 bytes were loaded; its end marker is in the buffer all the same.
  image.storeBlock(0x1100, record.data(), 0xC0);
  // Bytes 0x11C0..0x11FF are present but not loaded, because writeByte sets no flag. The loaded
  // end is therefore 0x11BF, Len4CRC becomes 0x11C0 - 0x1000 = 0x1C0, and the CRC goes to 0x11C0.
  // Afterwards the structure's bytes up to 0x11FF count as loaded, lifting highest to 0x11FF.
  for (uint32_t k = 0xC0; k < kSoftwareInfoSize; ++k) image.writeByte(0x1100 + k, record[k]);
  ScriptedAnswers questions;
  const FirmwarePreparation result = PrepareFirmwareImage(image, -1, questions);
  EXPECT_TRUE(result.changed);
  EXPECT_EQ(image.read32(0x1100 + 184), 0x1C0u);
  EXPECT_EQ(image.highest(), 0x11FFu);
  EXPECT_TRUE(image.isLoaded(0x11FF));
  EXPECT_EQ(result.deviceInfo.rfind("Patched CRC32 @ 0x000011C0, val=0x", 0), 0u);
}

TEST(ImagePreparation, VectorPatchComesBeforeTheCrcAndCancelStopsBoth) {
  for (const FirmwareAnswer answer : {FirmwareAnswer::kYes, FirmwareAnswer::kNo, FirmwareAnswer::kCancel}) {
    SCOPED_TRACE(static_cast<int>(answer));
    FirmwareImage image;
    // The Cortex-M table at 0 has a wrong checksum and the structure at 0x100 has Len4CRC 0, so
    // both steps have work to do. Loaded bytes end at 0x2FF.
    StoreWords(image, 0, kCortex);
    for (uint32_t a = 0x20; a < 0x300; ++a) image.storeByte(a, static_cast<uint8_t>(a));
    const std::array<uint8_t, kSoftwareInfoSize> record = Record(0, false);
    image.storeBlock(0x100, record.data(), record.size());
    ScriptedAnswers questions;
    questions.answers = {answer};
    const FirmwarePreparation result = PrepareFirmwareImage(image, -1, questions);
    EXPECT_EQ(result.cancelled, answer == FirmwareAnswer::kCancel);
    // Only Yes patches the table; with No the CRC step still runs.
    EXPECT_EQ(TableSum(image, 0) == 0, answer == FirmwareAnswer::kYes);
    const std::optional<SoftwareInfo> info = FindSoftwareInfo(image);
    ASSERT_TRUE(info);
    if (answer == FirmwareAnswer::kCancel) {
      EXPECT_EQ(info->len4Crc, 0u);
      EXPECT_EQ(image.read32(0x300), 0xFFFFFFFFu);
      EXPECT_EQ(result.deviceInfo, "");
    } else {
      // Len4CRC is 0x2FF + 1 - 0. After a Yes the CRC checks out, so it was computed over the
      // already patched table.
      EXPECT_EQ(info->len4Crc, 0x300u);
      EXPECT_STREQ(CheckSoftwareInfoCrc(image, *info).text, "(ok)");
    }
  }
}

TEST(ImagePreparation, EmptyImagesAndImagesWithoutRecordAreLeftAlone) {
  ScriptedAnswers questions;
  FirmwareImage empty;
  // Preparing an empty image takes no page and changes nothing.
  const FirmwarePreparation none = PrepareFirmwareImage(empty, -1, questions);
  EXPECT_FALSE(none.changed);
  EXPECT_FALSE(none.cancelled);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.usedPages(), 0);

  FirmwareImage plain;
  for (uint32_t a = 0x1000; a < 0x1400; ++a) plain.storeByte(a, static_cast<uint8_t>(a));
  // Without a structure there is no Len4CRC to fill, so nothing is written past 0x13FF. With no
  // vector table at 0, no question is asked.
  const FirmwarePreparation result = PrepareFirmwareImage(plain, -1, questions);
  EXPECT_FALSE(result.changed);
  EXPECT_EQ(result.deviceInfo, "");
  EXPECT_EQ(plain.highest(), 0x13FFu);
  EXPECT_FALSE(plain.isLoaded(0x1400));
  EXPECT_TRUE(questions.asked.empty());
}

}  // namespace
}  // namespace busprobe
