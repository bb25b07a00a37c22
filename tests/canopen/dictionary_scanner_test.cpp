/*
 * Tests the dictionary scanner: its settings under the CANopenODScanner section, the text form of
 * its twenty excluded index ranges, hex index fields, and the choice of the next index. It also
 * runs whole scans through the browser's pass against a fake node. A scan starts in two steps:
 * scanner.start(settings) fixes the range, then browser->startScan(scanner) hands it to the
 * browser, which advances it once per passTick. Each index is read subindex by subindex up to the
 * first one missing, and every object found is added to the dictionary. Counts, progress, error
 * texts and status lines are checked once the pass is idle again.
 */
#include "canopen/dictionary_scanner.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "base/canopen_types.h"
#include "base/ini_file.h"
#include "base/key_list_check.h"
#include "canopen/dictionary_browser.h"
#include "canopen/german_texts.h"
#include "canopen/sdo_test_bus.h"

namespace busprobe {
namespace {

using test::BusPort;
using test::TestBus;

// Expects ScanFrom, ScanTo, twenty ExcludeFrom/ExcludeTo pairs and Options each to be read and
// written under their own names. Reading an empty file overwrites earlier values with the
// defaults: 0x1000 to 0x6FFF, no exclusions, stop-on-error off.
TEST(DictionaryScanSettingsKeys, EveryKeyIsReadAndWrittenUnderItsNameAndAnEmptyFileGivesTheDefaults) {
  test::ExpectTableCarries<DictionaryScanSettings>(
      test::Keys({{"CANopenODScanner", "ScanFrom ScanTo ExcludeFrom0..19 ExcludeTo0..19 Options"}}, 6000),
      ReadDictionaryScanSettings, WriteDictionaryScanSettings);
  DictionaryScanSettings s;
  s.scanFrom = 5;
  s.excluded[19] = {0x2000, 0x2FFF};
  ReadDictionaryScanSettings(IniFile(), s);
  EXPECT_EQ(s.scanFrom, 0x1000);
  EXPECT_EQ(s.scanTo, 0x6FFF);
  EXPECT_TRUE(s.excluded[19].empty());
  EXPECT_FALSE(s.stopOnError());
  // No index lies outside 0..0xFFFF.
  ReadDictionaryScanSettings(IniFile::parse("[CANopenODScanner]\nScanFrom=-4\nScanTo=70000\n"), s);
  EXPECT_EQ(s.scanFrom, 0x1000);
  EXPECT_EQ(s.scanTo, 0x6FFF);
}

TEST(DictionaryScanExcludedText, EntriesFillTheirSlotsAndShowAgainNormalised) {
  // Each comma-separated entry fills the next slot, even a bad one. Numbers are hex with or
  // without 0x, spaces around the dash are allowed, and "0X2000-" with no end becomes the single
  // index 0x2000.
  const DictionaryScanExclusions x = ParseExcludedRanges(" 0x1200-0x12ff,1400 ,zz, a000 - 0xAFFF,0X2000-");
  EXPECT_EQ(x[0], (DictionaryScanRange{0x1200, 0x12FF}));
  EXPECT_EQ(x[1], (DictionaryScanRange{0x1400, 0x1400}));
  // Garbage empties its own slot only; lowercase starts an entry like uppercase does.
  EXPECT_TRUE(x[2].empty());
  EXPECT_EQ(x[3], (DictionaryScanRange{0xA000, 0xAFFF}));
  EXPECT_EQ(x[4], (DictionaryScanRange{0x2000, 0x2000}));
  EXPECT_TRUE(x[5].empty());
  const std::string shown = ExcludedRangesText(x);
  // Empty slots are left out, single indexes are shown without a dash, and all numbers are shown
  // as uppercase hex after 0x.
  EXPECT_EQ(shown, "0x1200-0x12FF, 0x1400, 0xA000-0xAFFF, 0x2000");
  // What the window shows reads back as the same ranges, in the order shown.
  EXPECT_EQ(ExcludedRangesText(ParseExcludedRanges(shown)), shown);
  EXPECT_EQ(ExcludedRangesText(ParseExcludedRanges("")), "");
  // A number too large for an index is held at 0xFFFF.
  EXPECT_EQ(ParseExcludedRanges("123456")[0], (DictionaryScanRange{0xFFFF, 0xFFFF}));
}

TEST(DictionaryScanExcludedText, MoreThanTwentyEntriesKeepTheFirstTwenty) {
  std::string text;
  // Builds "1000" to "1024", read as hex 0x1000 to 0x1024; only twenty slots exist, so 0x1019 (the
  // twentieth) is kept and 0x1020 is dropped.
  for (int i = 0; i < 25; ++i) text += (i ? "," : "") + std::to_string(1000 + i);
  const DictionaryScanExclusions x = ParseExcludedRanges(text);
  EXPECT_EQ(x[0].first, 0x1000);
  EXPECT_EQ(x[19].first, 0x1019);
  const std::string shown = ExcludedRangesText(x);
  EXPECT_NE(shown.find("0x1019"), std::string::npos);
  EXPECT_EQ(shown.find("0x1020"), std::string::npos);
}

TEST(DictionaryScanIndexFields, HexadecimalWithOrWithoutPrefix) {
  // The fallback is returned when the text is empty or is not hex.
  EXPECT_EQ(ParseScanIndex("0x1a00", 7), 0x1A00);
  EXPECT_EQ(ParseScanIndex(" 6fff", 7), 0x6FFF);
  EXPECT_EQ(ParseScanIndex("", 7), 7);
  EXPECT_EQ(ParseScanIndex("x", 7), 7);
}

TEST(DictionaryScanNextIndex, RangeAndExclusionsDecide) {
  DictionaryScanSettings s;
  s.scanFrom = 0x1000;
  s.scanTo = 0x1FFF;
  s.excluded[3] = {0x1300, 0x13FF};
  s.excluded[7] = {0x1200, 0x12FF};
  // -1 means no index yet, so the first index is scanFrom; otherwise the next one is the previous
  // plus one, moved past any exclusion that holds it.
  EXPECT_EQ(DictionaryScanner::NextIndex(-1, s), 0x1000);
  EXPECT_EQ(DictionaryScanner::NextIndex(0x1100, s), 0x1101);
  // Pushed past one range into another listed before it: applied again until none holds.
  EXPECT_EQ(DictionaryScanner::NextIndex(0x11FF, s), 0x1400);
  s.excluded[3] = {};
  EXPECT_EQ(DictionaryScanner::NextIndex(0x11FF, s), 0x1300);
  // Empty slots are 0 and 0: a scan of everything still starts at index 0.
  s.scanFrom = 0;
  // Unused slots hold 0 and 0, yet they do not exclude index 0.
  EXPECT_EQ(DictionaryScanner::NextIndex(-1, s), 0);
  // The range counts as 0x1500 alone, so 0x14FF+1 = 0x1500 is excluded and 0x1501 is next.
  s.excluded[0] = {0x1500, 0x1400};  // last below first: the first index alone
  EXPECT_EQ(DictionaryScanner::NextIndex(0x14FF, s), 0x1501);
  s.excluded[1] = {0xF000, 0xFFFF};
  // Excluding up to 0xFFFF gives a result above 0xFFFF rather than wrapping round to 0.
  EXPECT_GT(DictionaryScanner::NextIndex(0xEFFF, s), 0xFFFF);
}

// A scan of node 5 through the remote browser's pass.
class DictionaryScan : public ::testing::Test {
 protected:
  // The browser starts with an empty dictionary; only the scan fills it.
  DictionaryScan() {
    FakeObjects();
    tool.engine->SdoApplySettings();
    remote.engine->SdoApplySettings();
    tool.settings.clientTimeoutMs = 300;
    browser = std::make_unique<DictionaryBrowser>(od, info, device, tool.settings, &port);
    browser->setNodeId(5);
    settings.nodeId = 5;
  }
  // In the fake node, 0x1018 has subindexes 0, 1, 2 and 4, so the gap at 3 ends its reading.
  // 0x1010 refuses reads and is the one counted error, 0x1250 lies where the first test excludes,
  // and 0x2000 lies outside most scanned ranges.
  void FakeObjects() {
    test::FakeDictionary& d = remote.dictionary;
    d.add(0x1000, 0, 7, 0x00020191, test::kRead);
    d.add(0x1001, 0, 5, 0x00, test::kRead);
    d.add(0x1017, 0, 6, 1000);
    d.addBlock(0x1008, 0, std::vector<uint8_t>{'D', 'r', 'i', 'v', 'e', ' ', 'X'}, test::kRead);
    d.add(0x1018, 0, 5, 4, test::kRead);
    d.add(0x1018, 1, 7, 0x123, test::kRead);
    d.add(0x1018, 2, 7, 0x456, test::kRead);
    d.add(0x1018, 4, 7, 0x789, test::kRead);  // behind the gap at 3: never read
    d.add(0x1010, 0, 7, 0, test::kWrite);     // refuses reading: an access error
    d.add(0x1250, 0, 7, 0x50);                // excluded
    d.add(0x1300, 0, 7, 0x1300);
    d.add(0x2000, 0, 0, 0x11);  // no standard type; answered with one byte
    d.objects[{0x2000, 0}].type = 5;
  }
  // Runs the pass to its end; the number of run steps.
  int runScan() {
    browser->startScan(scanner);
    int steps = 0;
    // The 5000-step cap makes a stalled scan fail instead of hanging.
    while (browser->phase() != BrowserPassPhase::kIdle && steps < 5000) {
      browser->passTick();
      ++steps;
    }
    return steps;
  }
  // 0x605 is the standard SDO request identifier for node 5 (0x600 + node id); bytes 1 and 2 of a
  // request hold the index, low byte first.
  std::set<uint16_t> requestedIndexes() const {
    std::set<uint16_t> out;
    for (const test::SentFrame& s : bus.sent)
      if (s.frame.identifier() == 0x605)
        out.insert(static_cast<uint16_t>(s.frame.data[1] | s.frame.data[2] << 8));
    return out;
  }

  ManualClock clock{1000};
  TestBus bus{clock};
  TestBus::Node& tool = bus.add(5, 1);
  TestBus::Node& remote = bus.add(1, 5);
  BusPort port{bus, tool, clock};
  std::unique_ptr<OdBlockPool> pool = std::make_unique<OdBlockPool>();
  ObjectDictionary od{*pool};
  EdsFileInfo info;
  EdsDeviceInfo device;
  std::unique_ptr<DictionaryBrowser> browser;
  DictionaryScanSettings settings;
  DictionaryScanner scanner;
};

TEST_F(DictionaryScan, ReadsEveryObjectUpToItsFirstMissingSubindexAndSkipsTheExcludedRange) {
  settings.scanFrom = 0x1000;
  settings.scanTo = 0x1FFF;
  settings.excluded[0] = {0x1200, 0x12FF};
  scanner.start(settings);
  runScan();

  // The excluded range is never asked for, not even 0x1250, which exists; 0x2000 lies past scanTo.
  const std::set<uint16_t> asked = requestedIndexes();
  EXPECT_TRUE(asked.count(0x11FF));
  EXPECT_TRUE(asked.count(0x1300));
  EXPECT_FALSE(asked.count(0x1200));
  EXPECT_FALSE(asked.count(0x1250));
  EXPECT_FALSE(asked.count(0x12FF));
  EXPECT_FALSE(asked.count(0x2000));

  // 0x1000.00, 0x1001.00, 0x1008.00, 0x1017.00, 0x1018.00 to .02 and 0x1300.00 make 8; the refused
  // 0x1010 and 0x1018.04, behind the gap, are not added.
  EXPECT_EQ(od.count(), 8);
  EXPECT_EQ(od.find(0x1018, 2)->currentValue.data32(), 0x456u);
  EXPECT_EQ(od.find(0x1018, 4), nullptr);
  EXPECT_EQ(od.find(0x1250, 0), nullptr);
  const OdEntry* type = od.find(0x1000, 0);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->currentValid, 1);
  EXPECT_EQ(type->currentValue.data32(), 0x00020191u);
  EXPECT_EQ(type->access, 0x03);
  // Object type 7 is the standard VAR.
  EXPECT_EQ(type->objectType, 7);
  const OdEntry* vendor = od.find(0x1018, 1);
  ASSERT_NE(vendor, nullptr);
  // The node's type code 7 is the standard UNSIGNED32.
  EXPECT_EQ(vendor->defaultValue.dataType, kCoTypeUnsigned32);
  EXPECT_NE(vendor->nameView(), "");
  // Subindex 0 is named after the object itself.
  EXPECT_EQ(std::string(od.find(0x1300, 0)->nameView()), "Obj1300");
  const OdEntry* name = od.find(0x1008, 0);
  ASSERT_NE(name, nullptr);
  // The 7-byte string answer is typed VISIBLE_STRING, displayed as 'M' and stored as a 7-byte
  // block.
  EXPECT_EQ(name->defaultValue.dataType, kCoTypeVisibleString);
  EXPECT_EQ(name->display, 'M');
  EXPECT_EQ(name->currentValue.blockLength, 7);

  // Objects or subindexes that are not there are no errors; the refused read is one.
  EXPECT_EQ(scanner.accessErrors(), 1);
  EXPECT_EQ(scanner.objectsRead(), 8);
  EXPECT_EQ(scanner.lastErrorText(),
            "Obj 0x1010.00: abort code=0x06010001=" + std::string(SdoAbortText(0x06010001)));
  EXPECT_EQ(browser->statusText(), "Finished reading OD,  8 objects accessed,  1 access error(s) .");
  EXPECT_EQ(browser->gridPosText(), "8 entries in OD");
  // 8 entries plus the trailing empty row.
  EXPECT_EQ(browser->rowCount(), 9);
  EXPECT_TRUE(browser->scanFinished());
  EXPECT_EQ(browser->scansFinished(), 1);
}

TEST_F(DictionaryScan, ScanOfEverythingGoesOnPastIndexZeroAndTypesUnknownObjectsBySize) {
  // A scan from 0 asks for index 0 itself and goes on to 1 and 2; objects that are absent are not
  // errors.
  remote.dictionary.add(0x0001, 0, 7, 0x11);
  settings.scanFrom = 0;
  settings.scanTo = 2;
  scanner.start(settings);
  runScan();
  const std::set<uint16_t> asked = requestedIndexes();
  EXPECT_EQ(asked, (std::set<uint16_t>{0, 1, 2}));
  EXPECT_EQ(scanner.accessErrors(), 0);
  ASSERT_NE(od.find(0x0001, 0), nullptr);

  // A second scan with the same scanner adds to the entries already read. The one-byte answer for
  // 0x2000 types it UNSIGNED8 with display 'D'.
  settings.scanFrom = 0x2000;
  settings.scanTo = 0x2000;
  scanner.start(settings);
  runScan();
  const OdEntry* unknown = od.find(0x2000, 0);
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->defaultValue.dataType, kCoTypeUnsigned8);
  EXPECT_EQ(unknown->display, 'D');
  EXPECT_EQ(unknown->currentValue.data32() & 0xFF, 0x11u);
}

TEST_F(DictionaryScan, ProgressShowsTheObjectBeingReadAndStopEndsTheScan) {
  settings.scanFrom = 0x1000;
  settings.scanTo = 0x1FFF;
  scanner.start(settings);
  browser->startScan(scanner);
  EXPECT_TRUE(browser->scanning());
  // Four ticks: the start step, then one read each.
  for (int i = 0; i < 4; ++i) browser->passTick();
  // The start step, then 0x1000.00, 0x1000.01 (absent), 0x1001.00.
  EXPECT_EQ(scanner.progressText(), "Reading  0x1001.00");
  EXPECT_EQ(browser->statusText(), "READING OD VIA CANOPEN-SDO, PLEASE WAIT !");
  // Neither a read nor a write pass takes over a running scan.
  browser->startRead();
  browser->startWrite();
  EXPECT_EQ(browser->mode(), BrowserPassMode::kDictionaryScan);
  browser->passTick();
  EXPECT_EQ(scanner.progressText(), "Reading  0x1001.01");
  // The stop takes effect on the next tick: the scan counts as finished, and only the 2 objects
  // found so far are in the dictionary.
  browser->stopScan();
  browser->passTick();
  EXPECT_EQ(browser->phase(), BrowserPassPhase::kIdle);
  EXPECT_EQ(browser->scansFinished(), 1);
  EXPECT_FALSE(browser->scanning());
  EXPECT_EQ(browser->statusText(), "Finished reading OD,  2 objects accessed,  0 access error(s) .");
  EXPECT_EQ(od.count(), 2);
}

// A German user sees the scanner's and the browser's lines in German, the abort code's text too;
// the numbers are filled into the translated formats.
TEST_F(DictionaryScan, ProgressErrorsAndTheFinalLineSpeakTheUserLanguage) {
  // The German texts are loaded into a translator that both the scanner and the browser are given.
  Translator german;
  test::LoadGermanCanopenTexts(german);
  scanner.setTranslator(&german);
  browser->setTranslator(&german);
  settings.scanFrom = 0x1000;
  settings.scanTo = 0x1FFF;
  scanner.start(settings);
  browser->startScan(scanner);
  for (int i = 0; i < 4; ++i) browser->passTick();
  EXPECT_EQ(scanner.progressText(), "Lese  0x1001.00");
  EXPECT_EQ(browser->statusText(), "OBJEKTVERZEICHNIS WIRD PER CANOPEN-SDO GELESEN, BITTE WARTEN !");
  while (browser->phase() != BrowserPassPhase::kIdle) browser->passTick();
  EXPECT_EQ(scanner.lastErrorText(), "Obj 0x1010.00: Abbruchcode=0x06010001=Objekt ist NUR SCHREIBBAR");
  // 9 objects here against 8 in the first test: this scan excludes nothing, so 0x1250 is read too.
  EXPECT_EQ(browser->statusText(), "Objektverzeichnis gelesen,  9 Objekte bearbeitet,  1 Zugriffsfehler .");
  EXPECT_EQ(browser->gridPosText(), "9 Einträge im Objektverzeichnis");
  EXPECT_EQ(browser->accessCountText(12), "12 Zugriffe");
  EXPECT_EQ(browser->deleteQuestion(0), "Objekt 0x1000.00 löschen?");
  // The column headers stay English: the window translates them as captions.
  EXPECT_EQ(browser->headerText(kColValue), "Value");
}

TEST_F(DictionaryScan, StopOnErrorEndsTheScanAtTheFirstCountedError) {
  settings.scanFrom = 0x1000;
  settings.scanTo = 0x1FFF;
  // The refused read of 0x1010 ends the scan: the current index stays 0x1010 and 0x1011 is never
  // asked for.
  settings.options = DictionaryScanSettings::kStopOnError;
  scanner.start(settings);
  runScan();
  EXPECT_EQ(scanner.accessErrors(), 1);
  EXPECT_EQ(scanner.currentIndex(), 0x1010);
  EXPECT_FALSE(requestedIndexes().count(0x1011));
  EXPECT_NE(scanner.lastErrorText(), "");
}

TEST_F(DictionaryScan, TimeoutsAreCountedWithTheirText) {
  // Nothing is delivered, so 0x1000.00 and 0x1001.00 both time out. Each counts as an access
  // error, the last one gives the error text, and nothing is added.
  port.deliver = false;
  settings.scanFrom = 0x1000;
  settings.scanTo = 0x1001;
  scanner.start(settings);
  runScan();
  EXPECT_EQ(scanner.accessErrors(), 2);
  EXPECT_EQ(scanner.objectsRead(), 0);
  EXPECT_EQ(scanner.lastErrorText().rfind("Obj 0x1001.00: abort code=0x", 0), 0u) << scanner.lastErrorText();
  EXPECT_EQ(od.count(), 0);
}

TEST_F(DictionaryScan, ReadOnlyRefusalAfterAScanTakesTheWriteAccessAway) {
  settings.scanFrom = 0x1000;
  settings.scanTo = 0x1000;
  scanner.start(settings);
  // Before any scan finished, a refused write leaves the access as it is.
  OdEntry e = NewOdEntry(0x1000, 0);
  e.access = 0x03;
  e.defaultValue.dataType = kCoTypeUnsigned32;
  od.insert(e);
  // The write to 0x1000, which the node holds read-only, is refused before any scan has finished.
  EXPECT_FALSE(browser->WriteRemoteObject(od.findPosition(0x1000, 0)));
  EXPECT_EQ(od.find(0x1000, 0)->access, 0x03);

  runScan();
  ASSERT_TRUE(browser->scanFinished());
  // After a finished scan the same refusal is stored as the read-only abort and lowers the access
  // from 0x03 to 0x01.
  EXPECT_FALSE(browser->WriteRemoteObject(od.findPosition(0x1000, 0)));
  EXPECT_EQ(od.find(0x1000, 0)->lastAbortCode, kSdoAbortReadOnly);
  EXPECT_EQ(od.find(0x1000, 0)->access, 0x01);
  // So "Send !" passes it by.
  browser->startWrite();
  while (browser->phase() != BrowserPassPhase::kIdle) browser->passTick();
  EXPECT_EQ(browser->passAccessed(), 0);

  // A browser shown anew has seen no scan.
  browser->browserShown();
  EXPECT_FALSE(browser->scanFinished());
}

}  // namespace
}  // namespace busprobe
