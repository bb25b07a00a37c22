// The headless record of the plotter (--watch-csv): every sample taken becomes a CSV row (RFC
// 4180): the sample time in seconds, then one column per watch that took part in the sample,
// its value, empty while the watch is in error. A header row names the watches' expressions; it
// is written before the first row and again whenever the watches taking part or their
// expressions change, so each block of rows is described by the header above it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/watch_sampler.h"

namespace busprobe {

class Translator;

class WatchCsvWriter {
 public:
  WatchCsvWriter() = default;
  ~WatchCsvWriter();
  WatchCsvWriter(const WatchCsvWriter&) = delete;
  WatchCsvWriter& operator=(const WatchCsvWriter&) = delete;

  // Creates (or empties) the file; false with the reason.
  bool open(const std::string& path, std::string& error, const Translator* tr = nullptr);
  bool isOpen() const { return file_ != nullptr; }
  // Writes the samples the sampler took since the last call.
  void writeNew(const WatchSampler& sampler);
  // Flushes and closes; false with the reason when any write failed.
  bool close(std::string& error, const Translator* tr = nullptr);
  uint64_t rowsWritten() const { return rows_; }

 private:
  void writeHeaderIfChanged(const WatchSampler& sampler, uint16_t mask);

  std::FILE* file_ = nullptr;
  std::string path_;
  WatchStoreCursor cursor_;
  bool headerWritten_ = false;
  uint16_t headerMask_ = 0;
  std::vector<std::string> headerExpressions_;
  bool failed_ = false;
  uint64_t rows_ = 0;
  std::string line_;
};

// A CSV field: quoted when it holds a comma, a quote or a line break (quotes doubled).
std::string CsvField(const std::string& text);

}  // namespace busprobe
