// The configuration file: its name, and the loading and saving of the settings records it carries.
//
// Each subsystem owns the key table of its record (one list for reading and writing, so the two
// cannot drift apart); this composes the application's own. The application reads the file once
// at start-up and writes it once at shutdown (UpdateConfigurationFile): a read-modify-write that
// keeps every section and key nobody owns (among them those of tools this version does not have)
// and replaces the file atomically. Windows keep their state in records read and written in these
// passes, never in the file directly.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "app/subsystem.h"
#include "base/ini_file.h"
#include "can/interface_settings.h"

namespace busprobe {

class Translator;

// One read-modify-write of the configuration file: `write` puts every record into the document,
// which replaces the file atomically when it changed. A file that exists but cannot be read is
// not replaced (false, with the reason): its other sections would be lost.
bool UpdateConfigurationFile(const std::string& path, const std::function<void(IniFile&)>& write,
                             std::string* error, const Translator* translator = nullptr);

// `directory` + "/" (unless it already ends in '/') + "NVK_Busprobe.ini"; an instance number
// n > 0 gives "NVK_Busprobe<n>.ini". The directory is taken whole: cutting a long one would
// name a different place.
std::string BuildIniFileName(const std::string& directory, int instanceNumber);

// The files the program saves into the configuration directory: the configuration file of any
// instance ("NVK_Busprobe.ini", "NVK_Busprobe<n>.ini") and "current_vars.txt". Their temporary
// files, left by a save that was killed, are removed at start-up.
bool IsSavedConfigDirectoryFile(std::string_view name);

// The main sections: "CanSettings", "Directories", "CanDisplay", "Trigger", "Interpreter",
// "Logging", "CanMessages", "LogfilePlayer", "CANopen_SDO", "CANopen_LSS", "CANopenODScanner",
// "SoundInterface" (a value outside 0..2 reads as 2) and CurrFile of "LastSession" (by default
// the Programs folder, cut to 80 bytes, + "/default.cmd"), in one list for both directions. The
// reading rules are those of each record's table.
void VisitMainSettings(SettingsIo& io, MainSettings& s);
void ReadMainSettings(const IniFile& ini, MainSettings& s);
void WriteMainSettings(IniFile& ini, const MainSettings& s);

// "MainWindow" (its keys besides the window's place) and RecentFile0..4 of "LastSession".
// FirstRun is always written as 0: the next start is not the first one.
void ReadMainWindowSettings(const IniFile& ini, MainWindowSettings& w);
void WriteMainWindowSettings(IniFile& ini, const MainWindowSettings& w);

// "RemoteObjectDictionaryViewer" (DontReadLargeObjects).
void ReadDictionaryBrowserSettings(const IniFile& ini, DictionaryBrowserSettings& b);
void WriteDictionaryBrowserSettings(IniFile& ini, const DictionaryBrowserSettings& b);

// The records the application itself keeps in the configuration file (its subsystems and the
// windows' places have passes of their own). "CanInterface" has its key table with the record; a
// fresh configuration reads a fresh record, except CvUDP_flags, which keeps its current value when
// missing; a file that exists but cannot be read keeps the interface record as it was
// (interfaceReadable false).
struct CoreRecords {
  MainSettings& main;
  MainWindowSettings& window;
  DictionaryBrowserSettings& browser;
  CanInterfaceSettings& canInterface;
  bool interfaceReadable = true;
};
void VisitCoreRecords(SettingsIo& io, const CoreRecords& records);

}  // namespace busprobe
