// What the watch list keeps in files: the watch definitions and the sampling interval (section
// "WatchesAndPlotter"), the spectrum analyser's choices ("SpectrumAnalyserByVantor"), the
// window's state ("WatchPlotWindow": running, visible, active page; its geometry belongs to the
// window place store) and the last watch settings file ("LastSession" `WatchSettings`). The same
// two watch sections make a watch settings file of its own (Load/Save settings), which keeps
// whatever else the chosen file holds.
#pragma once

#include <string>

#include "tools/watch_records.h"

namespace busprobe {

class Translator;

class IniFile;

struct SpectrumSettings {
  int sourceChannel = 0;  // 0..14
  int fftSize = 256;      // one of kFftSizes
  double fminHz = 0.0;    // each at least 0
  double fmaxHz = 100.0;
  double aminDb = -80.0;  // each within -200..200
  double amaxDb = 10.0;
  bool operator==(const SpectrumSettings&) const = default;
};

inline constexpr double kSpectrumDbLimit = 200.0;

struct WatchSettings {
  double samplingIntervalSec = kDefaultSamplingInterval;
  WatchRecords watches;
  SpectrumSettings spectrum;
};

// The window's own keys besides its geometry.
struct WatchWindowState {
  int running = 0;
  int visible = 0;
  int activePage = 0;  // 0 table, 1 plot, 2 spectrum, 3 special options
  bool operator==(const WatchWindowState&) const = default;
};
inline constexpr int kWatchPageTable = 0, kWatchPagePlot = 1, kWatchPageSpectrum = 2, kWatchPageOptions = 3;
inline constexpr int kWatchPageCount = 4;

// Reading keeps the defaults for values the program could not use: an interval outside
// 0.001..30, an FFT size that is not a power of two in 64..16384, a source channel outside
// 0..14, a negative frequency, a dB value outside -200..200, a page that does not exist.
void ReadWatchSettings(const IniFile& ini, WatchSettings& s);
void WriteWatchSettings(IniFile& ini, const WatchSettings& s);
void ReadWatchWindowState(const IniFile& ini, WatchWindowState& s);
void WriteWatchWindowState(IniFile& ini, const WatchWindowState& s);
void ReadLastWatchFile(const IniFile& ini, std::string& path);
void WriteLastWatchFile(IniFile& ini, const std::string& path);

// A watch settings file: true when read (a missing or unreadable file: false with the reason,
// the settings untouched).
bool LoadWatchSettingsFile(const std::string& path, WatchSettings& s, std::string& error,
                           const Translator* tr = nullptr);
// Writes the two sections into the file (created when missing, other content kept).
bool SaveWatchSettingsFile(const std::string& path, const WatchSettings& s, std::string& error,
                           const Translator* tr = nullptr);

}  // namespace busprobe
