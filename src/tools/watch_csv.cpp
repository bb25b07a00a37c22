/*
 * Writes the sampler's samples into a CSV file. open creates the file and resets the cursor, the
 * header state, the failure flag and the row count. Each writeNew takes the store's samples since
 * the last call through the cursor. It writes one row per sample in which any watch took part,
 * preceded by a header whenever the watches or their expressions differ from the last header.
 * Write errors only set failed_, which close reports after flushing and closing.
 */
#include "tools/watch_csv.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "tools/tool_text.h"

namespace busprobe {

WatchCsvWriter::~WatchCsvWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

std::string CsvField(const std::string& text) {
  // A field without comma, quote, CR or LF is returned as is; otherwise quotes are doubled and the
  // whole is wrapped, e.g. a"b,c becomes "a""b,c".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
  return out;
}

bool WatchCsvWriter::open(const std::string& path, std::string& error, const Translator* tr) {
  // Reopening closes the previous file first, and the reset cursor makes the new file start with
  // the store's current run.
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) {
    error = ToolText(tr, "Could not create \"%s\": %s", path.c_str(), std::strerror(errno));
    return false;
  }
  path_ = path;
  cursor_ = WatchStoreCursor{};
  headerWritten_ = false;
  failed_ = false;
  rows_ = 0;
  return true;
}

void WatchCsvWriter::writeHeaderIfChanged(const WatchSampler& sampler, uint16_t mask) {
  std::vector<std::string> expressions;
  for (int w = 0; w < kWatchCount; ++w)
    if ((mask >> w) & 1) expressions.push_back(sampler.settings().watches[static_cast<size_t>(w)].expression);
  // Expressions are compared as well, since a watch can get a new expression under the same number
  // and so the same mask.
  if (headerWritten_ && mask == headerMask_ && expressions == headerExpressions_) return;
  line_ = "time_s";
  for (const std::string& e : expressions) line_ += "," + CsvField(e);
  line_ += '\n';
  if (std::fputs(line_.c_str(), file_) < 0) failed_ = true;
  headerWritten_ = true;
  headerMask_ = mask;
  headerExpressions_ = std::move(expressions);
}

void WatchCsvWriter::writeNew(const WatchSampler& sampler) {
  if (file_ == nullptr) return;
  const WatchSampleStore& store = sampler.store();
  const WatchStoreCursor::Span span = cursor_.take(store);
  char number[64];
  for (uint64_t n = span.from; n < span.to; ++n) {
    const WatchSample& s = store.at(n);
    // A sample of no watch has no column to fill.
    if (s.sampledMask == 0) continue;
    writeHeaderIfChanged(sampler, s.sampledMask);
    // Time is written with six decimals, i.e. to the microsecond.
    std::snprintf(number, sizeof number, "%.6f", s.timeSec);
    line_ = number;
    for (int w = 0; w < kWatchCount; ++w) {
      if (!s.sampled(w)) continue;
      line_ += ',';
      // A watch in error keeps its comma but leaves the field empty, so later columns stay under
      // their header names.
      if (s.error(w)) continue;
      // to_chars without a precision gives the shortest text that reads back as the same double.
      const auto r = std::to_chars(number, number + sizeof number, s.value[static_cast<size_t>(w)]);
      line_.append(number, r.ptr);
    }
    line_ += '\n';
    if (std::fputs(line_.c_str(), file_) < 0) failed_ = true;
    ++rows_;
  }
}

bool WatchCsvWriter::close(std::string& error, const Translator* tr) {
  // Without an open file only an earlier write failure is reported, and error is left untouched.
  if (file_ == nullptr) return !failed_;
  if (std::fflush(file_) != 0) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  if (failed_) error = ToolText(tr, "Could not write \"%s\"", path_.c_str());
  return !failed_;
}

}  // namespace busprobe
