/*
 * Tests the configuration layer: the read and write function of each settings record, whole-file
 * load and save, and keeping content the application does not own. Key tables from the subsystems'
 * test helpers are joined and handed to test::ExpectTableCarries with each record's reader and
 * writer. A fixture gives every test a fresh temporary directory and the instance-0 file name. It
 * loads by filling an IniFile and visiting CoreRecords through SettingsIo, and it saves through
 * UpdateConfigurationFile with a callback that visits the same records. Further tests pin down the
 * reading rules, the FirstRun value, the file naming and saves that cannot write.
 */
#include "app/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/directory_keys.h"
#include "base/key_list_check.h"
#include "can/can_keys.h"
#include "canopen/canopen_keys.h"
#include "interp/interp_keys.h"
#include "traffic/traffic_keys.h"

namespace busprobe {
namespace {

namespace fs = std::filesystem;
using test::Key;
using test::Keys;

// Every main section in one file, as the subsystems' own tests list them.
std::vector<Key> MainKeys() {
  return test::Joined({test::BusKeys(), test::DirectoryKeys(), test::DisplayKeys(), test::TriggerKeys(),
                       test::InterpreterKeys(), test::LoggingKeys(), test::CanMessageKeys(),
                       test::PlayerKeys(), test::SdoKeys(), Keys({{"LastSession", "$CurrFile"}}, 5000),
                       Keys({{"CANopen_LSS", "SlaveOptions MasterOptions WantedFirstNodeID WantedCANBaudrate ScanDelay_us"}},
                            5100),
                       Keys({{"CANopenODScanner", "ScanFrom ScanTo ExcludeFrom0..19 ExcludeTo0..19 Options"}}, 5200)});
}

std::vector<Key> WindowKeys() {
  std::vector<Key> k =
      Keys({{"MainWindow", "$SearchString ScriptReadOnly DisplayBaseForInspector LanguageTestMode $Language"},
            {"LastSession", "$RecentFile0..4"}},
           6000);
  // Added outside the table because writing replaces any FirstRun with 0 (see
  // FirstRunIsAlwaysStoredAsZero), so only the value 0 comes back unchanged.
  k.push_back({"MainWindow", "FirstRun", "0"});  // always stored as 0
  return k;
}

std::vector<Key> BrowserKeys() {
  return Keys({{"RemoteObjectDictionaryViewer", "DontReadLargeObjects"}}, 6200);
}

// Sections and keys of tools this version does not have. The file keeps them for the version
// that does, so they must come out of a load and save exactly as they went in.
std::vector<Key> KeysOfOtherTools() {
  // CANopenODScanner and LastSession also appear among the application's own keys. This checks
  // that foreign keys survive beside them in one section.
  std::vector<Key> k = Keys(
      {
          {"CANopenODScanner", "ScanFrom ScanTo ExcludeFrom0..19 ExcludeTo0..19"},
          {"LastSession", "$WatchSettings"},
          {"WatchesAndPlotter", "$Name0..14 $Expr0..14 ScaleMin0..14 ScaleMax0..14"},
          {"SpectrumAnalyserByVantor",
           "SourceChannel FFT_Size Display_fmin_Hz Display_fmax_Hz Display_Amin_dB"},
          {"FirmwareUpdater", "Protocol $LoadedBinFile $SavedBinFile"},
      },
      7000);
  // Values in the forms those tools write; none of them may be rewritten in another form.
  k.push_back({"WatchesAndPlotter", "SamplingInterval_sec", "0.1"});
  k.push_back({"SpectrumAnalyserByVantor", "Display_Amax_dB", "1.0E1"});
  // The leading and trailing spaces must survive. On disk this value is expected inside double
  // quotes (see the line check in KeysOfToolsNotBuiltSurviveALoadAndSave).
  k.push_back({"LastSession", "RecentFile9", "  padded  "});
  return k;
}

TEST(ConfigFile, EveryKeyIsReadAndWrittenUnderItsName) {
  // The sound keys are checked with MainSettings because its reader and writer carry them.
  test::ExpectTableCarries<MainSettings>(test::Joined({MainKeys(), test::SoundKeys()}), ReadMainSettings,
                                         WriteMainSettings);
  test::ExpectTableCarries<MainWindowSettings>(WindowKeys(), ReadMainWindowSettings, WriteMainWindowSettings);
  test::ExpectTableCarries<DictionaryBrowserSettings>(BrowserKeys(), ReadDictionaryBrowserSettings,
                                                      WriteDictionaryBrowserSettings);
  test::ExpectTableCarries<CanInterfaceSettings>(test::InterfaceKeys(), ReadInterfaceSettings,
                                                 WriteInterfaceSettings);
}

class ConfigFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX inside this writable buffer and returns it, so dir_ is
    // a new unique directory.
    std::string tmpl = (fs::temp_directory_path() / "config_test_XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    // Instance 0 gives ".../NVK_Busprobe.ini" (see FileNameAndInstance).
    path_ = BuildIniFileName(dir_, 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The application's own records, read from the file in one pass and saved back in one.
  struct Records {
    MainSettings main;
    MainWindowSettings window;
    DictionaryBrowserSettings browser;
    CanInterfaceSettings intf;
    // The tests read r's members after loadInto, so the visit must reach them through this bundle.
    CoreRecords core() { return CoreRecords{main, window, browser, intf}; }
  };
  void loadInto(Records& r) const {
    IniFile ini;
    const IniFile::LoadResult loaded = ini.load(path_);
    CoreRecords core = r.core();
    // Interface settings are taken from the file only when it loaded or does not exist. On any
    // other result, such as the path being a directory, r.intf keeps its values.
    core.interfaceReadable = loaded == IniFile::LoadResult::kOk || loaded == IniFile::LoadResult::kMissing;
    SettingsIo io(ini, 0);
    VisitCoreRecords(io, core);
  }
  Records loadAll() const {
    Records r;
    loadInto(r);
    return r;
  }
  bool saveAll(Records& r, std::string* error = nullptr) const {
    // Hands the callback an IniFile to write the records into. It returns false and fills error
    // when the file cannot be read or written (see SavesThatCannotWriteReportAndChangeNothing).
    return UpdateConfigurationFile(
        path_,
        [&r](IniFile& ini) {
          SettingsIo io(ini);
          VisitCoreRecords(io, r.core());
        },
        error);
  }

  std::string dir_, path_;
};

template <class Record, class Write>
std::string TextOf(Write write, const Record& record) {
  IniFile ini;
  write(ini, record);
  return ini.text();
}

TEST_F(ConfigFileOnDisk, FullRoundTripKeepsForeignContent) {
  // The starting file holds a comment, an unknown section and an unknown key in a known section,
  // all of which must survive the save.
  std::ofstream(path_) << "; hand-written note\n[FromLaterVersion]\nFancy=yes\n[CanSettings]\nObsolete=1\n";
  Records r;
  ReadMainSettings(test::FileOf(MainKeys()), r.main);
  r.main.audioOutputDevice = 1;
  ReadMainWindowSettings(test::FileOf(WindowKeys()), r.window);
  ReadInterfaceSettings(test::FileOf(test::InterfaceKeys()), r.intf);
  std::string error;
  ASSERT_TRUE(saveAll(r, &error)) << error;

  const Records back = loadAll();
  EXPECT_EQ(TextOf(WriteMainSettings, back.main), TextOf(WriteMainSettings, r.main));
  EXPECT_EQ(TextOf(WriteMainWindowSettings, back.window), TextOf(WriteMainWindowSettings, r.window));
  EXPECT_EQ(back.intf, r.intf);
  EXPECT_EQ(back.main.audioOutputDevice, 1);

  IniFile file;
  ASSERT_EQ(file.load(path_), IniFile::LoadResult::kOk);
  // rfind(..., 0) == 0 tests that the saved file still begins with exactly the original text, so
  // nothing is inserted before or inside it.
  EXPECT_EQ(
      file.text().rfind("; hand-written note\n[FromLaterVersion]\nFancy=yes\n[CanSettings]\nObsolete=1\n", 0),
      0u);
}

TEST_F(ConfigFileOnDisk, KeysOfToolsNotBuiltSurviveALoadAndSave) {
  const std::vector<Key> others = KeysOfOtherTools();
  // Among the application's own keys, some in the same sections (LastSession).
  ASSERT_TRUE(test::FileOf(test::Joined({others, WindowKeys()})).save(path_));

  Records r = loadAll();
  r.main.interp.txDelay = 12.5;  // a changed setting, so the save really writes
  r.window.recentFiles[0] = "changed.cmd";
  ASSERT_TRUE(saveAll(r));

  IniFile file;
  ASSERT_EQ(file.load(path_), IniFile::LoadResult::kOk);
  const std::string text = "\n" + file.text();
  for (const Key& k : others) {
    EXPECT_EQ(file.getString(k.section, k.key, "<missing>"), k.value) << k.key;
    EXPECT_NE(
        text.find("\n" + k.key + "=" + (k.value.front() == ' ' ? "\"" + k.value + "\"" : k.value) + "\n"),
        std::string::npos)
        << "line of " << k.key;
  }
  EXPECT_EQ(file.getString("LastSession", "RecentFile0", ""), "changed.cmd");
}

TEST_F(ConfigFileOnDisk, FreshConfigurationGivesTheDefaults) {
  Records r;
  // Every value set here differs from its default. With no file, the load must put each default
  // back, except cvudpFlags.
  r.main.display.fontName = "changed";
  r.main.player.minTxDelayMs = 7;
  r.main.trigger.missingMessageTimeoutMs = 1;
  r.main.audioOutputDevice = 0;
  r.intf.interfaceType = kIntfSocketCan;
  r.intf.cvudpFlags = 3;  // no stored value: the current one stays
  loadInto(r);

  MainSettings expected;
  expected.currFile = "Programs/default.cmd";
  EXPECT_EQ(TextOf(WriteMainSettings, r.main), TextOf(WriteMainSettings, expected));
  EXPECT_EQ(r.main.trigger.missingMessageTimeoutMs, 2000);
  // The missing file still sets the audio device, from the 0 set above to 2.
  EXPECT_EQ(r.main.audioOutputDevice, 2);

  CanInterfaceSettings expectedIntf;
  expectedIntf.cvudpFlags = 3;
  EXPECT_EQ(r.intf, expectedIntf);
  EXPECT_EQ(r.intf.interfaceType, kIntfVirtual);
  EXPECT_FALSE(fs::exists(path_));  // loading never creates the file
}

TEST(ConfigFile, CompositionAppliesTheReadingRules) {
  MainSettings s;
  s.dirs.htmlBrowser = "built-in";
  ReadMainSettings(
      IniFile::parse("[CanDisplay]\nMaxWindowLines=5\n[Logging]\nLogRxMsgs=0\nLogTxMsgs=0\nLogOthers=0\n"
                     "[Interpreter]\nTxDelay=abc\n[Directories]\nHtmlBrowser=\x01nonsense\n"),
      s);
  // A MaxWindowLines of 5 comes out as 20, and all three logging flags at 0 still leaves Rx and Tx
  // logging at 1.
  EXPECT_EQ(s.display.maxWindowLines, 20);
  EXPECT_EQ(s.logging.logRxMsgs, 1);
  EXPECT_EQ(s.logging.logTxMsgs, 1);
  // An unparsable TxDelay gives 100, and a browser value with a control byte keeps the current
  // "built-in".
  EXPECT_EQ(s.interp.txDelay, 100.0);
  EXPECT_EQ(s.dirs.htmlBrowser, "built-in");

  // The default command file follows the Programs folder read before it, cut to 80 bytes.
  const std::string programs(300, 'p');
  // A 300-byte folder is stored as its first 255 bytes. currFile takes only the first 80 of them
  // plus "/default.cmd", 92 bytes in all.
  ReadMainSettings(IniFile::parse("[Directories]\nPrograms=" + programs + "\n"), s);
  EXPECT_EQ(s.dirs.programs, programs.substr(0, 255));
  EXPECT_EQ(s.currFile, programs.substr(0, 80) + "/default.cmd");
}

TEST(ConfigFile, FirstRunIsAlwaysStoredAsZero) {
  MainWindowSettings w;
  ReadMainWindowSettings(IniFile::parse("[MainWindow]\nScriptReadOnly=1\n"), w);
  // FirstRun reads as 1 when the file has no such key.
  EXPECT_EQ(w.firstRun, 1);
  EXPECT_EQ(w.scriptReadOnly, 1);
  IniFile ini;
  WriteMainWindowSettings(ini, w);
  EXPECT_EQ(ini.getInt("MainWindow", "FirstRun", 1), 0);
}

TEST(ConfigFile, FileNameAndInstance) {
  EXPECT_EQ(BuildIniFileName("/opt/bp", 0), "/opt/bp/NVK_Busprobe.ini");
  // A trailing slash is not doubled, and instance 1 inserts "1" before ".ini".
  EXPECT_EQ(BuildIniFileName("/opt/bp/", 1), "/opt/bp/NVK_Busprobe1.ini");
  const std::string deep = "/" + std::string(300, 'd');
  // A folder of 301 bytes is used whole, without truncation.
  EXPECT_EQ(BuildIniFileName(deep, 0), deep + "/NVK_Busprobe.ini");
}

TEST_F(ConfigFileOnDisk, SavesThatCannotWriteReportAndChangeNothing) {
  const auto save = [](const std::string& path, std::string* error) {
    return UpdateConfigurationFile(path, [](IniFile& ini) { WriteMainSettings(ini, MainSettings{}); }, error);
  };
  std::string error;
  // The parent folders do not exist, so the write fails with a message.
  EXPECT_FALSE(save(dir_ + "/no/such/dir/NVK_Busprobe.ini", &error));
  EXPECT_NE(error.find("Could not write configuration file"), std::string::npos);

  // Something that cannot be read is not replaced by a file holding only our keys, and the
  // interface keeps what it had.
  fs::create_directory(path_);
  fs::create_directory(path_ + "/inside");
  error.clear();
  EXPECT_FALSE(save(path_, &error));
  EXPECT_NE(error.find("Could not read configuration file"), std::string::npos);
  EXPECT_TRUE(fs::exists(path_ + "/inside"));
  Records r;
  r.intf.interfaceType = kIntfSocketCan;
  loadInto(r);
  EXPECT_EQ(r.intf.interfaceType, kIntfSocketCan);
}

}  // namespace
}  // namespace busprobe
