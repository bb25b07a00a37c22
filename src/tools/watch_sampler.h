// The plotter's sampling: every tick it works out which samples are due at the sampling
// interval, evaluates every defined watch for each of them with the script evaluator (through
// the narrow WatchEvaluator, so this layer knows nothing of the interpreter's wiring), keeps each
// watch's current and previous value and error flag, stores the samples of the run for the plot
// and feeds the spectrum source's ring. It runs headless as well; the window only draws what it
// finds here. No Qt.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "tools/watch_sample_store.h"
#include "tools/watch_settings.h"

namespace busprobe {

// How the sampler evaluates a watch's expression: as a float, with the script cursor's reference
// time set to the sample time (so `time` and the frame reads see the sample's moment). False when
// the evaluation failed or gave no finite number.
class WatchEvaluator {
 public:
  virtual ~WatchEvaluator() = default;
  virtual bool evaluate(std::string_view expression, double referenceTimeSec, double& value) = 0;
};

struct WatchValueState {
  double current = 0;
  double previous = 0;
  bool error = false;  // the last evaluation failed
};

class WatchSampler {
 public:
  // A stalled application catches up with at most this many samples a tick; older ones are
  // dropped, not queued.
  static constexpr int kMaxSamplesPerTick = 400;
  // Watches whose expressions take long (an SDO read each) must not stall the tick either: once
  // a tick has spent this long evaluating, its remaining due samples are dropped like those
  // beyond the 400. One sample is always taken whole.
  static constexpr double kEvaluationBudgetMs = 25.0;
  static constexpr int kSpectrumRingSize = 16384;

  WatchSampler(WatchEvaluator& evaluator, const Clock& clock);

  // The definitions, the interval and the spectrum's choices. Who changes an expression or the
  // interval calls definitionsChanged; the table's rows marked `changed` are rewritten by the
  // next partial refresh.
  WatchSettings& settings() { return settings_; }
  const WatchSettings& settings() const { return settings_; }
  // A definition changed: with `samplesAffected` (an expression, a watch's taking part, the
  // interval) a running plotter begins a new run, whose samples never join the old curve.
  // Either way the window rewrites its table in full.
  void definitionsChanged(bool samplesAffected);
  // Moves watch `from` to number `to` (MoveWatchRecord): its current and previous value and error
  // flag go along, and the spectrum keeps analysing the watch it analysed. The curves are drawn
  // by number, so a running plotter begins a new run rather than continue a curve in another
  // watch's place. False when nothing moved.
  bool moveWatch(int from, int to);
  // Sets the interval when it lies in 0.001..30 and differs; true when it changed.
  bool setInterval(double seconds);

  // "Run": sets running and clears the error flags; from stopped, a new run begins.
  void run();
  void stop();
  bool running() const { return running_; }
  // "Apply" gives every watch a fresh chance.
  void clearErrors() {
    for (WatchValueState& v : values_) v.error = false;
  }

  // The tick's call with the sample time "now" (seconds, CAN clock). Returns how many samples
  // were taken.
  int sample(double nowSec);

  const WatchValueState& value(int watch) const { return values_[static_cast<size_t>(watch)]; }
  const WatchSampleStore& store() const { return store_; }
  // The text of the table's value column: the value as "###0.0##", or "Error !".
  std::string valueText(int watch) const;

  // The newest n samples of the spectrum source (oldest first), n one of the FFT sizes and at most
  // the ring; false otherwise. Samples not yet taken in this run are 0.
  bool spectrumSamples(int n, std::vector<float>& out) const;
  // The source channel, clamped to the watches; changing it empties the ring.
  void setSpectrumSource(int channel);

  // A script asked for a full refresh of the table (def_watch, scope.ch ...): taken once.
  bool takeFullRefreshRequest() {
    const bool r = fullRefresh_;
    fullRefresh_ = false;
    return r;
  }
  void requestFullRefresh() { fullRefresh_ = true; }
  // Samples taken since the program started (all runs): a cheap "anything new?" for the windows.
  uint64_t samplesTaken() const { return taken_; }

 private:
  void startRun();

  WatchEvaluator& evaluator_;
  const Clock& clock_;
  WatchSettings settings_;
  std::array<WatchValueState, kWatchCount> values_{};
  WatchSampleStore store_;
  bool running_ = false;
  bool scheduled_ = false;  // nextSampleSec_ is set (it is set to "now" on the first call of a run)
  double nextSampleSec_ = 0;
  std::unique_ptr<float[]> ring_;
  int ringWrite_ = 0;
  bool fullRefresh_ = true;
  uint64_t taken_ = 0;
};

}  // namespace busprobe
