// The watch list's stored settings and the table's texts: every key under its name, values the
// program cannot use read as their defaults, a watch settings file written and read back as the
// table showed it, and what "Apply" takes from the table.
#include "tools/watch_settings.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/ini_file.h"
#include "base/key_list_check.h"

namespace busprobe {
namespace {

// Reads every key from a file with values the checks accept, writes the settings back, and expects
// each key again under its own name with its value; the window state takes the same round trip.
TEST(WatchSettings, EveryKeyIsReadAndWrittenUnderItsName) {
  // Distinct values the reading checks let through.
  std::vector<test::Key> keys =
      test::Keys({{"WatchesAndPlotter", "$Name0..14 $Expr0..14 ScaleMin0..14 ScaleMax0..14"}}, 0);
  // Each value lies inside the range its key accepts, so none is replaced by a default on the way.
  keys.push_back({"WatchesAndPlotter", "SamplingInterval_sec", "0.25"});
  keys.push_back({"SpectrumAnalyserByVantor", "SourceChannel", "3"});
  keys.push_back({"SpectrumAnalyserByVantor", "FFT_Size", "4096"});
  keys.push_back({"SpectrumAnalyserByVantor", "Display_fmin_Hz", "1.5"});
  keys.push_back({"SpectrumAnalyserByVantor", "Display_fmax_Hz", "40"});
  keys.push_back({"SpectrumAnalyserByVantor", "Display_Amin_dB", "-120"});
  keys.push_back({"SpectrumAnalyserByVantor", "Display_Amax_dB", "20"});
  WatchSettings s;
  ReadWatchSettings(test::FileOf(keys), s);
  IniFile out;
  WriteWatchSettings(out, s);
  test::ExpectAllKeysCarried(keys, out);

  const std::vector<test::Key> window = {{"WatchPlotWindow", "Running", "1"},
                                         {"WatchPlotWindow", "Visible", "1"},
                                         {"WatchPlotWindow", "ActivePage", "2"}};
  WatchWindowState w;
  ReadWatchWindowState(test::FileOf(window), w);
  IniFile outWindow;
  WriteWatchWindowState(outWindow, w);
  test::ExpectAllKeysCarried(window, outWindow);
}

TEST(WatchSettings, ValuesTheProgramCannotUseReadAsTheirDefaults) {
  struct Row {
    const char *section, *key, *value;
    std::function<bool(const WatchSettings&)> isDefault;
  };
  const WatchSettings d;
  // One row per unusable value: intervals of zero, above 30 s or NaN, refused FFT sizes, source
  // numbers outside 0..14, and display limits out of range; each must read as the default, and a
  // bad source number as 0.
  const Row rows[] = {
      {"WatchesAndPlotter", "SamplingInterval_sec", "0",
       [&](auto& s) { return s.samplingIntervalSec == d.samplingIntervalSec; }},
      {"WatchesAndPlotter", "SamplingInterval_sec", "31",
       [&](auto& s) { return s.samplingIntervalSec == d.samplingIntervalSec; }},
      {"WatchesAndPlotter", "SamplingInterval_sec", "nan",
       [&](auto& s) { return s.samplingIntervalSec == d.samplingIntervalSec; }},
      {"SpectrumAnalyserByVantor", "FFT_Size", "1000",
       [&](auto& s) { return s.spectrum.fftSize == d.spectrum.fftSize; }},
      {"SpectrumAnalyserByVantor", "FFT_Size", "32768",
       [&](auto& s) { return s.spectrum.fftSize == d.spectrum.fftSize; }},
      {"SpectrumAnalyserByVantor", "FFT_Size", "32",
       [&](auto& s) { return s.spectrum.fftSize == d.spectrum.fftSize; }},
      {"SpectrumAnalyserByVantor", "SourceChannel", "15",
       [&](auto& s) { return s.spectrum.sourceChannel == 0; }},
      {"SpectrumAnalyserByVantor", "SourceChannel", "-1",
       [&](auto& s) { return s.spectrum.sourceChannel == 0; }},
      {"SpectrumAnalyserByVantor", "Display_fmin_Hz", "-1",
       [&](auto& s) { return s.spectrum.fminHz == d.spectrum.fminHz; }},
      {"SpectrumAnalyserByVantor", "Display_Amin_dB", "-201",
       [&](auto& s) { return s.spectrum.aminDb == d.spectrum.aminDb; }},
      {"SpectrumAnalyserByVantor", "Display_Amax_dB", "1e300",
       [&](auto& s) { return s.spectrum.amaxDb == d.spectrum.amaxDb; }},
  };
  for (const Row& r : rows) {
    IniFile ini;
    ini.setString(r.section, r.key, r.value);
    WatchSettings s;
    s.samplingIntervalSec = 7;  // reading replaces it either way
    ReadWatchSettings(ini, s);
    EXPECT_TRUE(r.isDefault(s)) << r.key << "=" << r.value;
  }
  WatchWindowState w;
  IniFile page;
  page.setInt("WatchPlotWindow", "ActivePage", 9);
  ReadWatchWindowState(page, w);
  // A page number out of range reads as page 0.
  EXPECT_EQ(w.activePage, 0);
}

class WatchFile : public ::testing::Test {
 protected:
  // mkdtemp fills in the six X characters in place, so the pattern's buffer must be writable; each
  // test gets a directory of its own.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "watch_file_XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    path_ = dir_ + "/motor.ini";
  }
  // Removes the directory together with every file a test wrote into it.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_, path_;
};

// The table as a user filled it in, saved, and loaded into a program with other watches: the same
// rows come back, and the file's other sections stay.
TEST_F(WatchFile, SavedTableRowsComeBackAsTheyWereAndOtherContentStays) {
  // The file already holds a comment line and another section, both of which saving the watches
  // must keep.
  std::ofstream(path_) << "; notes of the test bench\n[Bench]\nMotor=3\n";
  WatchTableEdit edit;
  // Texts with a comma, quotes and a three-decimal scale check that the file stores each field
  // without losing any of it.
  edit.rows[0] = {"speed", "canrx(181, 0, U16)", "0", "3000"};
  edit.rows[1] = {"sine, slow", "isin(time, 1000, 1000)", "-1000", "1000.125"};
  edit.rows[14] = {"last", "x * 2 + \"quoted\"", "-0.5", "0.5"};
  edit.interval = "0.02";
  WatchSettings saved;
  // The table goes through ApplyWatchTable, so the saved records are what Apply would make of it.
  ApplyWatchTable(edit, saved.watches, saved.samplingIntervalSec);
  saved.spectrum = {1, 2048, 0.5, 25.0, -100.0, 0.0};
  std::string error;
  ASSERT_TRUE(SaveWatchSettingsFile(path_, saved, error)) << error;

  WatchSettings loaded;
  // A definition the file does not hold; loading replaces it with the file's empty row 5.
  loaded.watches[5] = {"other", "1", 0, 1};
  ASSERT_TRUE(LoadWatchSettingsFile(path_, loaded, error)) << error;
  for (int i = 0; i < kWatchCount; ++i) {
    EXPECT_EQ(loaded.watches[static_cast<size_t>(i)], saved.watches[static_cast<size_t>(i)]) << "row " << i;
  }
  // Row 5 went from "other" to empty and is marked; row 3 was empty before and after and is not.
  EXPECT_TRUE(loaded.watches[5].changed) << "the row the file replaced is rewritten";
  EXPECT_FALSE(loaded.watches[3].changed);
  EXPECT_EQ(loaded.samplingIntervalSec, 0.02);
  EXPECT_EQ(loaded.spectrum, saved.spectrum);
  // Three decimals are enough to show 1000.125 unchanged.
  EXPECT_EQ(FormatScaleValue(loaded.watches[1].scaleMax), "1000.125");

  IniFile whole;
  ASSERT_EQ(whole.load(path_), IniFile::LoadResult::kOk);
  EXPECT_EQ(whole.getInt("Bench", "Motor", 0), 3);
  EXPECT_NE(whole.text().find("; notes of the test bench"), std::string::npos);

  WatchSettings untouched;
  // A missing file fails with an error text, and a directory that does not exist makes saving
  // fail.
  EXPECT_FALSE(LoadWatchSettingsFile(dir_ + "/missing.ini", untouched, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(SaveWatchSettingsFile(dir_ + "/no/such/dir/x.ini", saved, error));
}

TEST(WatchTable, ApplyTakesWhatParsesAndKeepsTheRest) {
  struct Row {
    const char* min;
    double expect;
  };
  const Row numbers[] = {
      {"12.5", 12.5},
      {" -3 ", -3.0},
      {"1e3", 1000.0},
      {"abc", 42.0},
      {"", 42.0},
      {"0x10", 42.0},
      {"inf", 42.0},
      {"1e999", 0.0},
      {"1.7976931348623157e308", 0.0},
      {"-1.7976931348623157e308", 0.0},
  };
  // Each row starts from scaleMin 42: decimal text, surrounding spaces and exponents parse; text
  // that does not parse, empty text, hexadecimal and "inf" keep 42; values at or beyond the
  // largest double are stored as 0.0.
  for (const Row& r : numbers) {
    WatchRecords records;
    records[0].scaleMin = 42.0;
    WatchTableEdit edit;
    edit.rows[0] = {"n", "1", r.min, "100"};
    double interval = 0.1;
    ApplyWatchTable(edit, records, interval);
    EXPECT_EQ(records[0].scaleMin, r.expect) << "\"" << r.min << "\"";
  }

  struct IntervalRow {
    const char* text;
    double expect;
    bool restart;
  };
  // Intervals from 0.001 to 30 s are taken and return true, which asks for a new run; values
  // outside, unparsable text, and 0.1, equal to the current interval, keep 0.1 and return false.
  const IntervalRow intervals[] = {{"0.001", 0.001, true}, {"30", 30.0, true},   {"0.0009", 0.1, false},
                                   {"31", 0.1, false},     {"fast", 0.1, false}, {"0.1", 0.1, false}};
  for (const IntervalRow& r : intervals) {
    WatchRecords records;
    WatchTableEdit edit;
    double interval = 0.1;
    // With no interval text and no rows, Apply changes nothing and returns false.
    EXPECT_FALSE(ApplyWatchTable(edit, records, interval)) << "an empty field keeps the interval";
    edit.interval = r.text;
    interval = 0.1;
    EXPECT_EQ(ApplyWatchTable(edit, records, interval), r.restart) << r.text;
    EXPECT_EQ(interval, r.expect) << r.text;
  }

  WatchRecords records;
  WatchTableEdit edit;
  // A 26-character name and a 90-character expression are cut to 16 characters and to
  // kWatchExpressionLength.
  edit.rows[2] = {"a name longer than sixteen", std::string(90, 'x'), "0", "1"};
  double interval = 0.1;
  EXPECT_TRUE(ApplyWatchTable(edit, records, interval)) << "a new expression starts a new run";
  EXPECT_EQ(records[2].name, "a name longer th");
  EXPECT_EQ(records[2].expression.size(), kWatchExpressionLength);
  EXPECT_TRUE(records[2].changed);
  // Only the row that was written is marked as changed.
  EXPECT_FALSE(records[3].changed);
}

TEST(WatchTable, ValuesShowWithOneToThreeDecimals) {
  const std::pair<double, const char*> rows[] = {
      {0, "0.0"},      {100, "100.0"},   {-2.5, "-2.5"},          {0.1234, "0.123"},
      {1.0005, "1.0"}, {-0.0001, "0.0"}, {12345.678, "12345.678"}};
  // At most three decimals and at least one, trailing zeros dropped: 1.0005 shows "1.0" and
  // -0.0001 shows "0.0" without a sign.
  for (const auto& [v, text] : rows) EXPECT_EQ(FormatScaleValue(v), text) << v;
}

}  // namespace
}  // namespace busprobe
