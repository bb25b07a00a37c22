/*
 * Takes watch samples on a fixed schedule driven by the time the caller passes in. run and stop
 * switch sampling on and off. startRun begins a new store run, drops the schedule and zeroes the
 * spectrum ring. Each sample call counts the interval points that have passed and evaluates every
 * sampled watch at each point within a wall-clock budget. It also feeds the spectrum source's
 * value into the ring and appends each sample to the store. Moving a watch or changing the
 * interval starts a new run while running; spectrumSamples reads the newest ring values oldest
 * first.
 */
#include "tools/watch_sampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/spectrum_fft.h"

namespace busprobe {

WatchSampler::WatchSampler(WatchEvaluator& evaluator, const Clock& clock)
    : evaluator_(evaluator), clock_(clock), ring_(new float[kSpectrumRingSize]()) {}

void WatchSampler::definitionsChanged(bool samplesAffected) {
  fullRefresh_ = true;
  // A new run is started only while running, because run() starts one anyway.
  if (samplesAffected && running_) startRun();
}

bool WatchSampler::moveWatch(int from, int to) {
  if (!MoveWatchRecord(settings_.watches, from, to)) return false;
  // Values move with their watch, so a shown value stays beside its record.
  MoveEntry(values_, from, to);
  // The ring holds the source watch's samples, which stay the source's under its new number.
  settings_.spectrum.sourceChannel = NumberAfterMove(settings_.spectrum.sourceChannel, from, to);
  definitionsChanged(true);
  return true;
}

bool WatchSampler::setInterval(double seconds) {
  if (!(seconds >= kMinSamplingInterval && seconds <= kMaxSamplingInterval)) return false;
  if (seconds == settings_.samplingIntervalSec) return false;
  settings_.samplingIntervalSec = seconds;
  definitionsChanged(true);
  return true;
}

void WatchSampler::run() {
  // Errors are cleared even when sampling already runs.
  clearErrors();
  if (running_) return;
  running_ = true;
  startRun();
}

void WatchSampler::stop() {
  running_ = false;
}

void WatchSampler::startRun() {
  store_.startRun();
  scheduled_ = false;
  std::fill(ring_.get(), ring_.get() + kSpectrumRingSize, 0.0f);
  ringWrite_ = 0;
}

void WatchSampler::setSpectrumSource(int channel) {
  channel = std::clamp(channel, 0, kWatchCount - 1);
  if (channel == settings_.spectrum.sourceChannel) return;
  settings_.spectrum.sourceChannel = channel;
  // The old channel's values would mix with the new one's in the ring, so it is emptied.
  std::fill(ring_.get(), ring_.get() + kSpectrumRingSize, 0.0f);
  ringWrite_ = 0;
}

int WatchSampler::sample(double nowSec) {
  if (!running_ || !std::isfinite(nowSec)) return 0;
  // The floor keeps a zero or negative interval from stalling the schedule.
  const double interval = std::max(settings_.samplingIntervalSec, kMinSamplingInterval);
  // The first call of a run starts the schedule now; a schedule more than an interval ahead
  // means the clock went back.
  if (!scheduled_ || nextSampleSec_ - nowSec > interval) {
    nextSampleSec_ = nowSec;
    scheduled_ = true;
  }
  int due = 0;
  double firstSec = nextSampleSec_;
  // E.g. interval 0.1, next 1.0, now 1.25: samples at 1.0, 1.1 and 1.2, so due is 3 and the next
  // sample is at 1.3.
  while (due < kMaxSamplesPerTick && nextSampleSec_ <= nowSec) {
    nextSampleSec_ += interval;
    ++due;
  }
  // Still behind after the cap: older points are dropped, and the taken samples are the last
  // kMaxSamplesPerTick intervals before now, with the next sample at now.
  if (due == kMaxSamplesPerTick && nextSampleSec_ <= nowSec) {
    nextSampleSec_ = nowSec;
    firstSec = nowSec - kMaxSamplesPerTick * interval;
  }
  if (due == 0) return 0;

  uint16_t sampledMask = 0;
  for (int w = 0; w < kWatchCount; ++w)
    if (settings_.watches[static_cast<size_t>(w)].sampled()) sampledMask |= static_cast<uint16_t>(1u << w);
  const int source = std::clamp(settings_.spectrum.sourceChannel, 0, kWatchCount - 1);
  const bool sourceSampled = (sampledMask >> source) & 1;

  const double startMs = clock_.nowMs();
  int taken = 0;
  WatchSample s;
  s.sampledMask = sampledMask;
  for (; taken < due; ++taken) {
    // At least one sample is always taken; points cut off by the budget are lost, since
    // nextSampleSec_ has already moved past them.
    if (taken > 0 && clock_.nowMs() - startMs > kEvaluationBudgetMs) break;
    const double t = firstSec + taken * interval;
    s.timeSec = t;
    s.errorMask = 0;
    for (int w = 0; w < kWatchCount; ++w) {
      WatchValueState& v = values_[static_cast<size_t>(w)];
      if (!((sampledMask >> w) & 1)) continue;
      v.previous = v.current;
      double x = 0;
      if (evaluator_.evaluate(settings_.watches[static_cast<size_t>(w)].expression, t, x) &&
          std::isfinite(x)) {
        v.current = x;
        v.error = false;
      } else {
        v.error = true;
        s.errorMask |= static_cast<uint16_t>(1u << w);
      }
      s.value[static_cast<size_t>(w)] = v.current;
    }
    if (sourceSampled) {
      ring_[static_cast<size_t>(ringWrite_)] =
          static_cast<float>(values_[static_cast<size_t>(source)].current);
      // The wrap by mask relies on kSpectrumRingSize being a power of two.
      ringWrite_ = (ringWrite_ + 1) & (kSpectrumRingSize - 1);
    }
    store_.append(s);
  }
  taken_ += static_cast<uint64_t>(taken);
  return taken;
}

std::string WatchSampler::valueText(int watch) const {
  if (watch < 0 || watch >= kWatchCount) return std::string();
  const WatchValueState& v = values_[static_cast<size_t>(watch)];
  return v.error ? "Error !" : FormatScaleValue(v.current);
}

bool WatchSampler::spectrumSamples(int n, std::vector<float>& out) const {
  if (!IsValidFftSize(n) || n > kSpectrumRingSize) return false;
  out.resize(static_cast<size_t>(n));
  // start lies n slots behind the write position; e.g. with a ring of 8, write position 3 and n 4:
  // start 7, one value from the end, then three from index 0.
  const int start = (ringWrite_ - n + kSpectrumRingSize) & (kSpectrumRingSize - 1);
  const int firstPart = std::min(n, kSpectrumRingSize - start);
  std::memcpy(out.data(), ring_.get() + start, sizeof(float) * static_cast<size_t>(firstPart));
  if (firstPart < n)
    std::memcpy(out.data() + firstPart, ring_.get(), sizeof(float) * static_cast<size_t>(n - firstPart));
  return true;
}

}  // namespace busprobe
