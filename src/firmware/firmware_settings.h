// Section FirmwareUpdater of the configuration: the bootloader protocol chosen and the names of
// the last image loaded and saved.
#pragma once

#include <string>

namespace busprobe {

class IniFile;

struct FirmwareSettings {
  int protocol = 0;  // 0: raw CAN, 1: CANopen
  std::string loadedBinFile;
  std::string savedBinFile;
};

void ReadFirmwareSettings(const IniFile& ini, FirmwareSettings& s);
void WriteFirmwareSettings(IniFile& ini, const FirmwareSettings& s);

}  // namespace busprobe
