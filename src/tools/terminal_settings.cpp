/*
 * Reads and writes the terminal window's keys in the "TerminalWindow" section. VisitTerminal
 * carries the shared key list once and runs it through a SettingsReader or a SettingsWriter, each
 * field with its default from a fresh TerminalSettings. The two identifier words go apart from
 * that list so their 32 bits keep the bus index. After reading, out-of-range values are held in
 * range or replaced by defaults.
 */
#include "tools/terminal_settings.h"

#include <algorithm>

#include "base/ini_file.h"
#include "base/settings_keys.h"

namespace busprobe {

namespace {

constexpr const char* kSection = "TerminalWindow";

template <class S, class V>
void VisitTerminal(S& s, V& v) {
  // A default-built TerminalSettings supplies each key's default value.
  const TerminalSettings d;
  v.integer(kSection, "FormStyle", s.formStyle, d.formStyle);
  v.integer(kSection, "MaxTextLines", s.maxTextLines, d.maxTextLines);
  v.text(kSection, "FontName", s.fontName, 80, d.fontName);
  v.integer(kSection, "FontSize", s.fontSize, d.fontSize);
  v.integer(kSection, "FontStyle", s.fontStyle, d.fontStyle);
  v.integer(kSection, "CanProtocol", s.canProtocol, d.canProtocol);
  v.integer(kSection, "TxOptions", s.txOptions, d.txOptions);
  v.integer(kSection, "EmulationMode", s.emulationMode, d.emulationMode);
}

// An identifier word is 32 bits with the bus index on top: written as the int the file has
// always held (bus 2 and 3 come out negative), read back into the same bits; -1 stays "never".
int64_t ReadIdWord(const IniFile& ini, const char* key, int64_t def) {
  // Example: bus 2 with identifier 0x7F1 is the word 0x800007F1, stored as the int -2147481615;
  // the uint32 cast gives back 2147485681. Only -1 is kept negative.
  const int v = ini.getInt(kSection, key, static_cast<int>(def));
  return v == -1 ? -1 : static_cast<int64_t>(static_cast<uint32_t>(v));
}

}  // namespace

void ReadTerminalSettings(const IniFile& ini, TerminalSettings& s) {
  SettingsReader r(ini);
  VisitTerminal(s, r);
  const TerminalSettings d;
  s.canIdRx = ReadIdWord(ini, "CanIdRx", d.canIdRx);
  s.canIdTx = ReadIdWord(ini, "CanIdTx", d.canIdTx);
  // Holds the line count to 25..1000, the range the menu's choices span.
  s.maxTextLines = std::clamp(s.maxTextLines, 25, 1000);
  // An emulation mode outside 1..5 or a font size outside 4..72 falls back to its default (5 and
  // 10).
  if (s.emulationMode < 1 || s.emulationMode > 5) s.emulationMode = d.emulationMode;
  if (s.fontSize < 4 || s.fontSize > 72) s.fontSize = d.fontSize;
  // Keeps only the three transmit option bits.
  s.txOptions &= 7;
}

void WriteTerminalSettings(IniFile& ini, const TerminalSettings& s) {
  SettingsWriter w(ini);
  VisitTerminal(s, w);
  ini.setInt(kSection, "CanIdRx", static_cast<int>(static_cast<uint32_t>(s.canIdRx)));
  // A negative transmit word is written as -1 (kNeverSend), which reading keeps as -1.
  ini.setInt(kSection, "CanIdTx", s.canIdTx < 0 ? -1 : static_cast<int>(static_cast<uint32_t>(s.canIdTx)));
}

}  // namespace busprobe
