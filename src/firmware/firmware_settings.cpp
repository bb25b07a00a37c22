/*
 * Reads and writes the FirmwareUpdater section through one visitor, so both directions share the
 * key names, the path length limit and the defaults.
 */
#include "firmware/firmware_settings.h"

#include "base/ini_file.h"
#include "base/settings_keys.h"

namespace busprobe {
namespace {

template <class S, class V>
void VisitFirmware(S& s, V& v) {
  // A default-constructed settings object supplies each key's default value.
  const FirmwareSettings d;
  const char* sec = "FirmwareUpdater";
  v.integer(sec, "Protocol", s.protocol, d.protocol);
  v.text(sec, "LoadedBinFile", s.loadedBinFile, kSettingPathLen, d.loadedBinFile);
  v.text(sec, "SavedBinFile", s.savedBinFile, kSettingPathLen, d.savedBinFile);
}

}  // namespace

void ReadFirmwareSettings(const IniFile& ini, FirmwareSettings& s) {
  SettingsReader r(ini);
  VisitFirmware(s, r);
}

void WriteFirmwareSettings(IniFile& ini, const FirmwareSettings& s) {
  SettingsWriter w(ini);
  VisitFirmware(s, w);
}

}  // namespace busprobe
