/*
 * Reads and writes the watch list's settings through an ini file. One visitor template lists the
 * watch keys and another the window keys, and the same list drives both the reader and the writer,
 * so a key added there is both loaded and saved. After reading, any value out of range is replaced
 * by the default of a freshly constructed settings object. The file functions build on this:
 * loading works on a copy and marks each watch whose record differs, and saving loads the existing
 * file first so its other content stays.
 */
#include "tools/watch_settings.h"

#include "base/ini_file.h"
#include "base/settings_keys.h"
#include "tools/spectrum_fft.h"
#include "tools/tool_text.h"

namespace busprobe {
namespace {

constexpr const char* kWatchSection = "WatchesAndPlotter";
constexpr const char* kSpectrumSection = "SpectrumAnalyserByVantor";
constexpr const char* kWindowSection = "WatchPlotWindow";

// S is const when writing and mutable when reading, so one body serves both; d supplies each key's
// default value.
template <class S, class V>
void VisitWatches(S& s, V& v) {
  const WatchSettings d;
  v.real(kWatchSection, "SamplingInterval_sec", s.samplingIntervalSec, d.samplingIntervalSec);
  for (size_t i = 0; i < s.watches.size(); ++i) {
    auto& w = s.watches[i];
    // d.watches has the same type as s.watches and so the same length, which keeps dw within
    // range.
    const WatchRecord& dw = d.watches[i];
    v.text(kWatchSection, IndexedKey("Name", i), w.name, kWatchNameLength, dw.name);
    v.text(kWatchSection, IndexedKey("Expr", i), w.expression, kWatchExpressionLength, dw.expression);
    v.real(kWatchSection, IndexedKey("ScaleMin", i), w.scaleMin, dw.scaleMin);
    v.real(kWatchSection, IndexedKey("ScaleMax", i), w.scaleMax, dw.scaleMax);
  }
  auto& sp = s.spectrum;
  v.integer(kSpectrumSection, "SourceChannel", sp.sourceChannel, d.spectrum.sourceChannel);
  v.integer(kSpectrumSection, "FFT_Size", sp.fftSize, d.spectrum.fftSize);
  v.real(kSpectrumSection, "Display_fmin_Hz", sp.fminHz, d.spectrum.fminHz);
  v.real(kSpectrumSection, "Display_fmax_Hz", sp.fmaxHz, d.spectrum.fmaxHz);
  v.real(kSpectrumSection, "Display_Amin_dB", sp.aminDb, d.spectrum.aminDb);
  v.real(kSpectrumSection, "Display_Amax_dB", sp.amaxDb, d.spectrum.amaxDb);
}

template <class S, class V>
void VisitWindow(S& s, V& v) {
  const WatchWindowState d;
  v.integer(kWindowSection, "Running", s.running, d.running);
  v.integer(kWindowSection, "Visible", s.visible, d.visible);
  v.integer(kWindowSection, "ActivePage", s.activePage, d.activePage);
}

// NaN fails both comparisons, so it counts as out of range like 250 or -300.
bool DbInRange(double v) {
  return v >= -kSpectrumDbLimit && v <= kSpectrumDbLimit;
}

}  // namespace

void ReadWatchSettings(const IniFile& ini, WatchSettings& s) {
  SettingsReader r(ini);
  VisitWatches(s, r);
  const WatchSettings d;
  // The negated test also rejects NaN, which fails every comparison: 45 s or NaN both fall back to
  // the default interval.
  if (!(s.samplingIntervalSec >= kMinSamplingInterval && s.samplingIntervalSec <= kMaxSamplingInterval))
    s.samplingIntervalSec = d.samplingIntervalSec;
  SpectrumSettings& sp = s.spectrum;
  if (sp.sourceChannel < 0 || sp.sourceChannel >= kWatchCount) sp.sourceChannel = d.spectrum.sourceChannel;
  if (!IsValidFftSize(sp.fftSize)) sp.fftSize = d.spectrum.fftSize;
  // Catches negative values and NaN alike.
  if (!(sp.fminHz >= 0)) sp.fminHz = d.spectrum.fminHz;
  if (!(sp.fmaxHz >= 0)) sp.fmaxHz = d.spectrum.fmaxHz;
  if (!DbInRange(sp.aminDb)) sp.aminDb = d.spectrum.aminDb;
  if (!DbInRange(sp.amaxDb)) sp.amaxDb = d.spectrum.amaxDb;
}

void WriteWatchSettings(IniFile& ini, const WatchSettings& s) {
  SettingsWriter w(ini);
  VisitWatches(s, w);
}

void ReadWatchWindowState(const IniFile& ini, WatchWindowState& s) {
  SettingsReader r(ini);
  VisitWindow(s, r);
  // Any non-zero value becomes 1, so later comparisons see only 0 or 1.
  s.running = s.running != 0;
  s.visible = s.visible != 0;
  if (s.activePage < 0 || s.activePage >= kWatchPageCount) s.activePage = 0;
}

void WriteWatchWindowState(IniFile& ini, const WatchWindowState& s) {
  SettingsWriter w(ini);
  VisitWindow(s, w);
}

void ReadLastWatchFile(const IniFile& ini, std::string& path) {
  SettingsReader r(ini);
  // The caller's path is passed as the default, so the key's fallback is the path already held.
  const std::string current = path;
  r.text("LastSession", "WatchSettings", path, kSettingPathLen, current);
}

void WriteLastWatchFile(IniFile& ini, const std::string& path) {
  SettingsWriter w(ini);
  w.text("LastSession", "WatchSettings", path, kSettingPathLen, std::string());
}

bool LoadWatchSettingsFile(const std::string& path, WatchSettings& s, std::string& error,
                           const Translator* tr) {
  IniFile ini;
  std::string why;
  const IniFile::LoadResult loaded = ini.load(path, &why);
  // A missing file gets its own message; any other failure uses the loader's reason when it gave
  // one.
  if (loaded == IniFile::LoadResult::kMissing) {
    error = ToolText(tr, "File not found: %s", path.c_str());
    return false;
  }
  if (loaded != IniFile::LoadResult::kOk) {
    error = why.empty() ? ToolText(tr, "Could not read %s", path.c_str()) : why;
    return false;
  }
  // Reading into a copy leaves s untouched until the whole file was read, and each watch read
  // differently from the current one is flagged changed.
  WatchSettings read = s;
  ReadWatchSettings(ini, read);
  for (size_t i = 0; i < read.watches.size(); ++i)
    read.watches[i].changed = !(read.watches[i] == s.watches[i]);
  s = read;
  return true;
}

bool SaveWatchSettingsFile(const std::string& path, const WatchSettings& s, std::string& error,
                           const Translator* tr) {
  IniFile ini;
  std::string why;
  const IniFile::LoadResult loaded = ini.load(path, &why);
  // A file that exists but cannot be read would lose its other content: not overwritten.
  if (loaded != IniFile::LoadResult::kOk && loaded != IniFile::LoadResult::kMissing) {
    error = why.empty() ? ToolText(tr, "Could not read %s", path.c_str()) : why;
    return false;
  }
  WriteWatchSettings(ini, s);
  // A failed save reports its reason through error.
  return ini.save(path, &error);
}

}  // namespace busprobe
