/*
 * Describes the application's settings in the configuration file as visitor passes. Each Visit
 * function lists sections, keys, targets and defaults once, and a SettingsReader, SettingsWriter
 * or SettingsIo walks the same list to read or to write, so both directions stay alike. Update is
 * a read-modify-write of an IniFile that saves only when the text changed. Two helpers build an
 * instance's file name and recognise the files saved into the configuration directory.
 */
#include "app/config_file.h"

#include <cstddef>

#include "base/settings_keys.h"
#include "interp/variable_file.h"

namespace busprobe {

namespace {

// A Programs folder "/p" gives "/p/default.cmd"; the folder first goes through CutSettingText with
// a limit of 80.
std::string DefaultCurrFile(const std::string& programs) {
  return CutSettingText(programs, 80) + "/default.cmd";
}

template <class S, class V>
void VisitLastSession(S& s, V& v) {
  // Programs has been read by now, so the default command file follows the configured folder.
  v.text("LastSession", "CurrFile", s.currFile, kSettingPathLen, DefaultCurrFile(s.dirs.programs));
}

template <class W, class V>
void VisitMainWindow(W& w, V& v) {
  // A default-constructed record supplies every key's default.
  const MainWindowSettings d;
  const char* mw = "MainWindow";
  v.text(mw, "SearchString", w.searchString, kSettingPathLen, d.searchString);
  v.integer(mw, "ScriptReadOnly", w.scriptReadOnly, d.scriptReadOnly);
  v.integer(mw, "DisplayBaseForInspector", w.displayBaseForInspector, d.displayBaseForInspector);
  v.integer(mw, "FirstRun", w.firstRun, d.firstRun);
  v.integer(mw, "LanguageTestMode", w.languageTestMode, d.languageTestMode);
  v.text(mw, "Language", w.language, kSettingPathLen, d.language);
  // One RecentFile key per slot of recentFiles, kept in LastSession rather than MainWindow.
  for (size_t i = 0; i < w.recentFiles.size(); ++i)
    v.text("LastSession", IndexedKey("RecentFile", i), w.recentFiles[i], kSettingPathLen, d.recentFiles[i]);
}

template <class B, class V>
void VisitDictionaryBrowsers(B& b, V& v) {
  v.integer("RemoteObjectDictionaryViewer", "DontReadLargeObjects", b.dontReadLargeObjects,
            DictionaryBrowserSettings().dontReadLargeObjects);
}

// Read-modify-write: what the file holds besides our keys must survive, so a file that exists
// but cannot be read is not replaced.
template <class Fn>
bool Update(const std::string& path, std::string* error, const Translator* translator, Fn&& write) {
  IniFile ini;
  const IniFile::LoadResult loaded = ini.load(path, error, translator);
  // Any other load result goes on with the loaded document.
  if (loaded == IniFile::LoadResult::kFailed || loaded == IniFile::LoadResult::kRefused) return false;
  const std::string before = ini.text();
  write(ini);
  // Comparing the text before and after leaves the file untouched when no key changed.
  if (ini.text() == before) return true;  // nothing to write
  return ini.save(path, error, translator);
}

}  // namespace

bool UpdateConfigurationFile(const std::string& path, const std::function<void(IniFile&)>& write,
                             std::string* error, const Translator* translator) {
  return Update(path, error, translator, write);
}

std::string BuildIniFileName(const std::string& directory, int instanceNumber) {
  std::string name = directory;
  // ("/cfg", 2) gives "/cfg/NVK_Busprobe2.ini"; instance 0 or below gives "/cfg/NVK_Busprobe.ini";
  // an empty directory gives a bare file name.
  if (!name.empty() && name.back() != '/') name += '/';
  name += "NVK_Busprobe";
  if (instanceNumber > 0) name += std::to_string(instanceNumber);
  return name + ".ini";
}

bool IsSavedConfigDirectoryFile(std::string_view name) {
  if (name == kVariablesFileName) return true;
  constexpr std::string_view kStem = "NVK_Busprobe", kExt = ".ini";
  // "NVK_Busprobe.ini" matches with an empty number and "NVK_Busprobe12.ini" matches;
  // "NVK_Busprobe_x.ini" does not, because only digits may stand between stem and extension.
  if (name.size() < kStem.size() + kExt.size() || name.substr(0, kStem.size()) != kStem ||
      name.substr(name.size() - kExt.size()) != kExt)
    return false;
  const std::string_view number = name.substr(kStem.size(), name.size() - kStem.size() - kExt.size());
  for (const char c : number)
    if (c < '0' || c > '9') return false;
  return true;
}

// Records are visited in this order on both passes; LastSession comes last because its default
// depends on the Programs folder read with dirs.
void VisitMainSettings(SettingsIo& io, MainSettings& s) {
  io.record(s.bus, ReadCanBusSettings, WriteCanBusSettings);
  io.record(s.dirs, ReadDirectorySettings, WriteDirectorySettings);
  io.record(s.display, ReadDisplaySettings, WriteDisplaySettings);
  io.record(s.trigger, ReadTriggerSettings, WriteTriggerSettings);
  io.record(s.interp, ReadInterpreterSettings, WriteInterpreterSettings);
  io.record(s.logging, ReadLoggingSettings, WriteLoggingSettings);
  io.record(s.canMessages, ReadCanMessageNames, WriteCanMessageNames);
  io.record(s.player, ReadPlayerSettings, WritePlayerSettings);
  io.record(s.sdo, ReadSdoSettings, WriteSdoSettings);
  io.record(s.lss, ReadLssSettings, WriteLssSettings);
  io.record(s.odScanner, ReadDictionaryScanSettings, WriteDictionaryScanSettings);
  // The audio device and LastSession have no record pair of their own, so each direction is
  // spelled out.
  if (io.reading()) {
    ReadAudioOutputDevice(io.in(), s.audioOutputDevice);
    SettingsReader r(io.in());
    VisitLastSession(s, r);
  } else {
    WriteAudioOutputDevice(io.out(), s.audioOutputDevice);
    SettingsWriter w(io.out());
    VisitLastSession(s, w);
  }
}

void ReadMainSettings(const IniFile& ini, MainSettings& s) {
  SettingsIo io(ini, 0);
  VisitMainSettings(io, s);
}

void WriteMainSettings(IniFile& ini, const MainSettings& s) {
  SettingsIo io(ini);
  VisitMainSettings(io, const_cast<MainSettings&>(s));  // the writing pass only reads the record
}

void ReadMainWindowSettings(const IniFile& ini, MainWindowSettings& w) {
  SettingsReader r(ini);
  VisitMainWindow(w, r);
}

void WriteMainWindowSettings(IniFile& ini, const MainWindowSettings& w) {
  // The copy is changed, so the caller's record keeps its own FirstRun.
  MainWindowSettings stored = w;
  stored.firstRun = 0;
  SettingsWriter wr(ini);
  VisitMainWindow(stored, wr);
}

void ReadDictionaryBrowserSettings(const IniFile& ini, DictionaryBrowserSettings& b) {
  SettingsReader r(ini);
  VisitDictionaryBrowsers(b, r);
}

void WriteDictionaryBrowserSettings(IniFile& ini, const DictionaryBrowserSettings& b) {
  SettingsWriter w(ini);
  VisitDictionaryBrowsers(b, w);
}

void VisitCoreRecords(SettingsIo& io, const CoreRecords& r) {
  // When reading a file that could not be read, the interface record is skipped and keeps its
  // current values; writing always includes it.
  if (!io.reading() || r.interfaceReadable)
    io.record(r.canInterface, ReadInterfaceSettings, WriteInterfaceSettings);
  VisitMainSettings(io, r.main);
  io.record(r.window, ReadMainWindowSettings, WriteMainWindowSettings);
  io.record(r.browser, ReadDictionaryBrowserSettings, WriteDictionaryBrowserSettings);
}

}  // namespace busprobe
