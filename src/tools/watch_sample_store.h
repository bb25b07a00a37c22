// The samples of one plotter run, for those who read them after the tick took them: the plot
// (which draws only what is new since its last look), the CSV writer of a headless run. Every
// run gets a number of its own, so a reader can never draw a new run's samples onto an old run's
// curve; the store holds the newest kCapacity samples of the run (more than any screen is wide),
// so its memory stays fixed however long the plotter runs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "tools/watch_records.h"

namespace busprobe {

struct WatchSample {
  double timeSec = 0;                       // the sample time on the CAN clock
  std::array<double, kWatchCount> value{};  // per watch; the last good value for one in error
  uint16_t sampledMask = 0;                 // watches that took part (bit n: watch n)
  uint16_t errorMask = 0;                   // watches whose evaluation failed for this sample
  bool sampled(int watch) const { return (sampledMask >> watch) & 1; }
  bool error(int watch) const { return (errorMask >> watch) & 1; }
};

class WatchSampleStore {
 public:
  static constexpr uint64_t kCapacity = 16384;  // a power of two: the ring index is a mask

  WatchSampleStore() : ring_(new WatchSample[kCapacity]) {}

  // Forgets the samples and gives the next ones a new run number.
  void startRun() {
    ++run_;
    first_ = end_ = 0;
  }
  void append(const WatchSample& s) {
    ring_[end_ & (kCapacity - 1)] = s;
    ++end_;
    if (end_ - first_ > kCapacity) first_ = end_ - kCapacity;
  }

  uint64_t run() const { return run_; }
  // Sample numbers within the run: [first(), end()) are held.
  uint64_t first() const { return first_; }
  uint64_t end() const { return end_; }
  uint64_t size() const { return end_ - first_; }
  // n must lie in [first(), end()).
  const WatchSample& at(uint64_t n) const { return ring_[n & (kCapacity - 1)]; }

 private:
  std::unique_ptr<WatchSample[]> ring_;
  uint64_t run_ = 1;
  uint64_t first_ = 0, end_ = 0;
};

// A reader's place in the store: what it has taken of which run.
struct WatchStoreCursor {
  uint64_t run = 0;
  uint64_t next = 0;

  // The range still to read; `newRun` tells the reader to forget what it drew. Samples that
  // fell out of the store before the reader came are skipped.
  struct Span {
    uint64_t from, to;
    bool newRun;
  };
  Span take(const WatchSampleStore& store) {
    Span s{0, 0, false};
    if (run != store.run()) {
      run = store.run();
      next = store.first();
      s.newRun = true;
    }
    if (next < store.first()) next = store.first();
    s.from = next;
    s.to = store.end();
    next = s.to;
    return s;
  }
};

}  // namespace busprobe
