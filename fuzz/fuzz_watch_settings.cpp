// A watch settings file is an INI file users pass around and edit: any bytes must read into
// settings the program can use (interval, FFT size, ranges and channel within their bounds, texts
// within their lengths), and what is then written must read back as the same settings. The table
// rows typed from the same bytes go through "Apply" within the same bounds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ini_file.h"
#include "tools/spectrum_fft.h"
#include "tools/watch_settings.h"

using namespace busprobe;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckUsable(const WatchSettings& s) {
  Check(s.samplingIntervalSec >= kMinSamplingInterval && s.samplingIntervalSec <= kMaxSamplingInterval);
  Check(IsValidFftSize(s.spectrum.fftSize));
  Check(s.spectrum.sourceChannel >= 0 && s.spectrum.sourceChannel < kWatchCount);
  Check(s.spectrum.fminHz >= 0 && s.spectrum.fmaxHz >= 0);
  Check(std::fabs(s.spectrum.aminDb) <= kSpectrumDbLimit && std::fabs(s.spectrum.amaxDb) <= kSpectrumDbLimit);
  for (const WatchRecord& w : s.watches) {
    Check(w.name.size() <= kWatchNameLength && w.expression.size() <= kWatchExpressionLength);
    Check(std::isfinite(w.scaleMin) && std::isfinite(w.scaleMax));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  WatchSettings first;
  ReadWatchSettings(IniFile::parse(text), first);
  CheckUsable(first);

  IniFile written;
  WriteWatchSettings(written, first);
  WatchSettings second;
  ReadWatchSettings(IniFile::parse(written.text()), second);
  Check(second.samplingIntervalSec == first.samplingIntervalSec);
  Check(second.spectrum == first.spectrum);
  for (size_t i = 0; i < first.watches.size(); ++i) Check(second.watches[i] == first.watches[i]);

  // The same bytes typed into the table: one line a cell.
  WatchTableEdit edit;
  size_t from = 0;
  for (size_t cell = 0; cell < 4 * kWatchCount + 1 && from <= text.size(); ++cell) {
    const size_t nl = text.find('\n', from);
    const std::string_view line =
        text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
    WatchTableRow& row = edit.rows[(cell / 4) % kWatchCount];
    std::string* fields[] = {&row.name, &row.expression, &row.scaleMin, &row.scaleMax};
    if (cell == 4 * kWatchCount)
      edit.interval = std::string(line);
    else
      *fields[cell % 4] = std::string(line);
    if (nl == std::string_view::npos) break;
    from = nl + 1;
  }
  WatchSettings applied;
  ApplyWatchTable(edit, applied.watches, applied.samplingIntervalSec);
  CheckUsable(applied);
  return 0;
}
