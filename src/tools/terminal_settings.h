// The text terminal's keys in section "TerminalWindow" of the configuration (the window's place,
// "Left" .. "Height", is kept with the other windows' places).
#pragma once

#include <cstdint>
#include <string>

namespace busprobe {

class IniFile;

struct TerminalSettings {
  static constexpr int kNeverSend = -1;
  // Transmit option bits.
  static constexpr int kSendImmediately = 1;
  static constexpr int kSendLines = 2;
  static constexpr int kAcknowledge = 4;

  int formStyle = 0;  // 1: kept on top of the main window
  int maxTextLines = 500;
  std::string fontName = "Courier New";
  int fontSize = 10;
  int fontStyle = 0;
  int canProtocol = 0;
  // Identifier words (bus index in bits 30..31); transmit kNeverSend: never send.
  int64_t canIdRx = 0x7F1;
  int64_t canIdTx = 0x7F0;
  int txOptions = kSendImmediately;
  int emulationMode = 5;

  bool operator==(const TerminalSettings&) const = default;
};

// The values the "Max number of text lines" menu offers.
inline constexpr int kTerminalTextLineChoices[] = {25, 100, 500, 1000};

void ReadTerminalSettings(const IniFile& ini, TerminalSettings& s);
void WriteTerminalSettings(IniFile& ini, const TerminalSettings& s);

}  // namespace busprobe
