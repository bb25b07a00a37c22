// The firmware texts a user reads in another language: file status lines, the reader's error with
// its line number, the devices grid's cells and the firmware report come from translated formats;
// without a translator they stay byte for byte English.
#include <gtest/gtest.h>

#include "base/translator.h"
#include "firmware/canopen_boot_devices.h"
#include "firmware/firmware_files.h"
#include "firmware/software_info.h"
#include "firmware_test_support.h"

namespace busprobe {
namespace {

Translator German() {
  Translator t;
  t.add("Loaded addr 0x%06lX...0x%06lX from %s .", "Adressen 0x%06lX...0x%06lX aus %s geladen .");
  t.add("ChkSum (l%ld)?", "Prüfsumme (Z%ld)?");
  t.add("Slave %d", "Slave %d");
  t.add("Coupler", "Koppler");
  t.add("force update", "Update erzwingen");
  t.add("Software-Info-Structure not found !\n", "Software-Info-Struktur nicht gefunden !\n");
  t.add("   Loaded address range: 0x%06lX...0x%06lX", "   Geladener Adressbereich: 0x%06lX...0x%06lX");
  return t;
}

TEST(FirmwareTexts, FileStatusAndReaderErrorsAreTranslatedBeforeFormatting) {
  const Translator german = German();
  test::ScratchDir dir;
  const std::string good = dir.file("good.hex");
  test::WriteBytes(good, ":0400100001020304E2\n:00000001FF\n");
  FirmwareImage image;
  EXPECT_EQ(LoadImage(good, image).status, "Loaded addr 0x000010...0x000013 from " + good + " .");
  EXPECT_EQ(LoadImage(good, image, &german).status,
            "Adressen 0x000010...0x000013 aus " + good + " geladen .");

  const std::string bad = dir.file("bad.hex");
  test::WriteBytes(bad, ":0400100001020304E2\n:0400140001020304E0\n:00000001FF\n");
  const FirmwareLoadResult english = LoadImage(bad, image);
  ASSERT_FALSE(english.ok);
  EXPECT_EQ(english.status, "ChkSum (l2)?");
  EXPECT_EQ(LoadImage(bad, image, &german).status, "Prüfsumme (Z2)?");
}

TEST(FirmwareTexts, DevicesGridAndReportFollowTheTranslator) {
  const Translator german = German();
  CanopenBootDevice coupler = ParseCanopenBootDevice(0, "4711,Coupler p=128,Jan 01 2020");
  CanopenBootDevice slave = ParseCanopenBootDevice(3, "4711,Module p=64,Jan 01 2020");
  slave.mark = kBootMarkForce;
  const CanopenBootImageId id{4711, "Jan 01 2020"};
  EXPECT_EQ(CanopenBootGridRow(coupler, id, &german)[0], "Koppler");
  EXPECT_EQ(CanopenBootGridRow(slave, id)[0], "Slave 3");
  EXPECT_EQ(CanopenBootGridRow(slave, id, &german)[0], "Slave 3");
  EXPECT_EQ(CanopenBootGridRow(slave, id)[4], "force update");
  EXPECT_EQ(CanopenBootGridRow(slave, id, &german)[4], "Update erzwingen");
  // The status the grid colours by stays the English one.
  EXPECT_EQ(CanopenBootStatusText(slave, id), "force update");

  FirmwareImage image;
  image.storeByte(0x100, 1);
  EXPECT_EQ(SoftwareInfoReport(image, std::nullopt, "x.hex", 0, &german),
            "Software-Info-Struktur nicht gefunden !\n   Geladener Adressbereich: 0x000100...0x000100");
}

}  // namespace
}  // namespace busprobe
