// The built-in German rows meet the firmware code's English texts: a German user sees the
// updater's original German status texts, and the formats keep their arguments in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/bootloader_mismatch.h"
#include "firmware/canopen_boot_devices.h"
#include "firmware/raw_boot_protocol.h"
#include "firmware/text_format.h"
#include "firmware/updater_view.h"
#include "i18n/localisation.h"

namespace busprobe {
namespace {

TEST(FirmwareGermanTable, OriginalGermanTextsComeBackFromTheTable) {
  std::vector<std::string> printed;
  Localisation german([&](const std::string& line) { printed.push_back(line); });
  // The code "49" selects German. printed collects whatever Localisation prints and must stay
  // empty, so none of these lookups may print a line.
  german.SetLanguage("49", "", false);
  ASSERT_EQ(german.language(), "de");

  EXPECT_STREQ(FirmwareTr(&german, RawBootStatusText(1)), "allgemeiner Fehler");
  EXPECT_STREQ(FirmwareTr(&german, RawBootStatusText(2)), "kein Kontakt zum Bootloader");
  EXPECT_STREQ(FirmwareTr(&german, RawBootStatusText(3)), "CAN - Hardware nicht initialisiert");
  EXPECT_STREQ(FirmwareTr(&german, "Load a file first !"), "Erst eine Datei laden !");
  // The English format is looked up first and filled afterwards, so the German row has to keep
  // %08lX and %d in the same order: 0x2028 becomes 0x00002028, and block 3 lands in the brackets.
  EXPECT_EQ(FirmwareTrText(&german, "0x%08lX: no ACK for data (block %d) !", 0x2028ul, 3),
            "0x00002028: kein ACK für Daten (Block 3) !");
  EXPECT_EQ(FirmwareTrText(&german, "0x%08lX: checksum not confirmed !", 0x2000ul),
            "0x00002000: Prüfsumme nicht bestätigt !");
  // Only the first 42 characters, the German heading, are compared. The find below checks that
  // 4712, the first argument, is the number quoted as read over CAN.
  EXPECT_EQ(BootloaderMismatchQuestion(4712, 4711, &german).substr(0, 42),
            "Die SOFTWARE-ARTIKELNUMMER DES BOOTLOADERS");
  EXPECT_NE(BootloaderMismatchQuestion(4712, 4711, &german).find("(4712, über CAN gelesen)"),
            std::string::npos);

  // The grids: the devices' columns and cells, the sector states.
  std::vector<std::string> columns;
  for (const char* c : CanopenBootGridColumns()) columns.emplace_back(german.translate(std::string_view(c)));
  EXPECT_EQ(columns, (std::vector<std::string>{"Modul", "SW-Art-Nr", "Titel / Bezeichnung / Optionen",
                                               "Kompilationsdatum", "Status"}));
  CanopenBootDevice coupler = ParseCanopenBootDevice(0, "4711,Coupler,Jan 01 2020");
  // Device 0 shows as the coupler in cell 0, and the don't-update mark fills the status cell 4.
  coupler.mark = kBootMarkDontUpdate;
  EXPECT_EQ(CanopenBootGridRow(coupler, {4711, "Jan 01 2020"}, &german)[0], "Koppler");
  EXPECT_EQ(CanopenBootGridRow(coupler, {4711, "Jan 01 2020"}, &german)[4], "nicht updaten");
  std::vector<RawBootSector> sectors(1);
  sectors[0].status = kSectorProtected;
  EXPECT_EQ(SectorGridRows(sectors, &german)[0][4], "GESCHÜTZT");
  // printed.front() is streamed only when the expectation fails, that is, when printed holds a
  // line.
  EXPECT_TRUE(printed.empty()) << printed.front();
}

}  // namespace
}  // namespace busprobe
