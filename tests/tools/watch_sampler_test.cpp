// The plotter's sampling on a manual clock: the schedule and its 400-sample catch-up, failing and
// slow expressions, which watches take part, runs that never mix, and the spectrum source's ring.
#include "tools/watch_sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

namespace busprobe {
namespace {

// Expressions are names of functions of the sample time; "fail" always fails, "slow" takes 10 ms
// of clock time.
class FakeEvaluator final : public WatchEvaluator {
 public:
  // Keeps a reference to the fixture's clock so that "slow" can spend clock time; the fixture
  // declares the clock first, so it is built before the evaluator and the sampler that hold it.
  explicit FakeEvaluator(ManualClock& clock) : clock_(clock) {}
  // Counts every call, then answers by the expression's text: "t" yields the sample time itself,
  // any text not listed yields 1.0, and "nan" reports success with a NaN so that only the
  // sampler's own check can turn it into an error.
  bool evaluate(std::string_view expression, double t, double& value) override {
    ++calls;
    if (expression == "fail") return false;
    if (expression == "nan") {
      value = std::nan("");
      return true;
    }
    // After advancing the clock, "slow" falls through to the plain 1.0 answer, so it is slow but
    // never fails.
    if (expression == "slow") clock_.advance(10.0);
    if (expression == "flaky") {
      // Returning false leaves value unwritten, so the sampler has only its last good value, 7, to
      // show.
      if (failNext) return false;
      value = 7;
      return true;
    }
    value = expression == "t" ? t : 1.0;
    return true;
  }
  bool failNext = false;
  int calls = 0;

 private:
  ManualClock& clock_;
};

class WatchSamplerTest : public ::testing::Test {
 protected:
  // Fills watch n in the sampler's own settings and reports the change with true, as an expression
  // change does, so the store starts a new run; the default range 0..100 makes the watch drawable.
  void define(int n, const std::string& name, const std::string& expr, double lo = 0, double hi = 100) {
    WatchRecord& w = sampler.settings().watches[static_cast<size_t>(n)];
    w.name = name;
    w.expression = expr;
    w.scaleMin = lo;
    w.scaleMax = hi;
    sampler.definitionsChanged(true);
  }
  ManualClock clock{5000};
  FakeEvaluator evaluator{clock};
  WatchSampler sampler{evaluator, clock};
};

TEST_F(WatchSamplerTest, DueSamplesFollowTheIntervalAndCatchUpWithAtMost400) {
  define(0, "time", "t");
  ASSERT_TRUE(sampler.setInterval(0.01));
  // Before run() no sample is due at all.
  EXPECT_EQ(sampler.sample(100.0), 0) << "stopped: nothing is sampled";
  sampler.run();
  struct Step {
    double now;
    int taken;
    const char* why;
  };
  const Step steps[] = {
      {100.000, 1, "the first call of a run samples now"},
      {100.0405, 4, "40 ms at 10 ms: four new columns"},
      {100.0805, 4, ""},
      {100.085, 0, "nothing due yet"},
      {110.085, 400, "blocked for 10 s: only the newest 400"},
      {110.1205, 4, "the schedule goes on from now"},
      {105.000, 1, "the clock went back: the schedule restarts now"},
  };
  // Worked steps at 10 ms: 100.0405 covers 100.01..100.04; 110.085 is 1000 intervals late and is
  // capped at 400; the next four are 110.085..110.115, all at or before 110.1205.
  for (const Step& s : steps) EXPECT_EQ(sampler.sample(s.now), s.taken) << s.now << " " << s.why;

  // The 400 of the catch-up are the newest ones: spaced by the interval, ending an interval
  // before the moment they were taken.
  const WatchSampleStore& store = sampler.store();
  // 414 samples in all: the step where the clock went back still adds to the same store.
  ASSERT_EQ(store.size(), 1u + 4 + 4 + 400 + 4 + 1);
  // Index 0 is the first sample and 1..8 are the two groups of four, so the catch-up starts at 9.
  const uint64_t firstOfCatchUp = 9;
  // The catch-up is laid back from now: 110.085 - 400 × 0.01 = 106.085 for the first, 110.075 for
  // the last.
  EXPECT_NEAR(store.at(firstOfCatchUp).timeSec, 110.085 - 400 * 0.01, 1e-9);
  EXPECT_NEAR(store.at(firstOfCatchUp + 399).timeSec, 110.085 - 0.01, 1e-9);
  EXPECT_NEAR(store.at(firstOfCatchUp + 399).value[0], 110.085 - 0.01, 1e-9)
      << "evaluated at its sample time";
  EXPECT_NEAR(store.at(1).timeSec, 100.01, 1e-9);
}

TEST_F(WatchSamplerTest, OnlyNamedWatchesWithAnExpressionAreSampledAndARangeIsNeededToDraw) {
  define(0, "a", "t");
  define(1, "", "t");  // no name
  define(2, "b", "");  // no expression
  define(3, "flat", "t", 0, 0);
  sampler.run();
  sampler.sample(1.0);
  const WatchSample& s = sampler.store().at(sampler.store().first());
  // Bits 0 and 3 only: watch 1 has no name and watch 2 has no expression, so neither is sampled.
  EXPECT_EQ(s.sampledMask, 0b1001);
  EXPECT_TRUE(sampler.settings().watches[3].sampled());
  EXPECT_FALSE(sampler.settings().watches[3].drawn());
  EXPECT_TRUE(sampler.settings().watches[0].drawn());
  // Watch 3 evaluates "t" at time 1.0 and shows it with one decimal, even though its 0..0 range
  // keeps it off the plot.
  EXPECT_EQ(sampler.valueText(3), "1.0");
}

TEST_F(WatchSamplerTest, AFailingExpressionKeepsItsLastValueShowsErrorAndRunClearsTheFlag) {
  define(0, "f", "flaky");
  define(1, "always", "fail");
  define(2, "nan", "nan");
  sampler.setInterval(1.0);
  sampler.run();
  sampler.sample(10.0);
  EXPECT_EQ(sampler.valueText(0), "7.0");
  evaluator.failNext = true;
  // One interval later the flaky watch fails: its flag is set while its current value stays at 7.
  sampler.sample(11.0);
  EXPECT_TRUE(sampler.value(0).error);
  EXPECT_EQ(sampler.value(0).current, 7.0) << "a flat line at the last value";
  EXPECT_EQ(sampler.valueText(0), "Error !");
  EXPECT_EQ(sampler.valueText(1), "Error !");
  EXPECT_EQ(sampler.valueText(2), "Error !") << "a value that is no number cannot be drawn";
  const WatchSample& last = sampler.store().at(sampler.store().end() - 1);
  // One bit for each of the failing watches 0, 1 and 2, the NaN included.
  EXPECT_EQ(last.errorMask, 0b111);
  EXPECT_EQ(last.value[0], 7.0);

  // run() on a running sampler clears the error flags but takes no sample and keeps the run, so
  // the store still holds two samples.
  sampler.run();  // already running: the flags are cleared, the run goes on
  EXPECT_FALSE(sampler.value(0).error);
  EXPECT_EQ(sampler.store().size(), 2u);
}

TEST_F(WatchSamplerTest, SlowExpressionsDropTheRestOfTheTicksSamplesInsteadOfStallingIt) {
  define(0, "slow", "slow");
  sampler.setInterval(0.001);
  sampler.run();
  sampler.sample(1.0);
  const double before = clock.nowMs();
  // 400 ms at a 1 ms interval makes 400 due; each "slow" evaluation costs 10 ms, so the budget
  // ends the tick after a few.
  const int taken = sampler.sample(1.4);  // 400 due
  EXPECT_GE(taken, 1);
  EXPECT_LE(taken, 4) << "25 ms of 10 ms evaluations";
  // The budget may be overrun by at most the one 10 ms evaluation that crossed it.
  EXPECT_LE(clock.nowMs() - before, WatchSampler::kEvaluationBudgetMs + 10.0);
  EXPECT_EQ(sampler.sample(1.4), 0) << "the dropped samples are not taken later";
}

TEST_F(WatchSamplerTest, ANewRunNeverContinuesTheOldOnesSamples) {
  define(0, "time", "t");
  sampler.setInterval(0.1);
  sampler.run();
  sampler.sample(1.0);
  sampler.sample(1.35);
  WatchStoreCursor reader;
  WatchStoreCursor::Span span = reader.take(sampler.store());
  // A fresh cursor's first span counts as a new run; 1.0, then 1.1, 1.2 and 1.3 make the four
  // samples.
  EXPECT_TRUE(span.newRun);
  EXPECT_EQ(span.to - span.from, 4u);

  struct Case {
    const char* what;
    std::function<void()> act;
    bool newRun;
  };
  const Case cases[] = {
      {"more samples", [] {}, false},
      {"stop and run",
       [&] {
         sampler.stop();
         sampler.run();
       },
       true},
      {"an expression changed", [&] { define(0, "time", "t + 0"); }, true},
      {"the interval changed", [&] { sampler.setInterval(0.2); }, true},
      {"a range changed", [&] { sampler.definitionsChanged(false); }, false},
  };
  double now = 2.0;
  for (const Case& c : cases) {
    c.act();
    // Two samples a second apart, so that even a case that restarts the schedule adds at least one
    // sample to the span.
    sampler.sample(now);
    sampler.sample(now += 1.0);
    span = reader.take(sampler.store());
    EXPECT_EQ(span.newRun, c.newRun) << c.what;
    EXPECT_GT(span.to, span.from) << c.what;
    if (c.newRun) {
      // A new run numbers its samples from 0 again, so the cursor must start over instead of going
      // on from its old position.
      EXPECT_EQ(span.from, 0u) << c.what;
    }
  }
}

TEST_F(WatchSamplerTest, TheStoreKeepsItsNewestSamplesOnlyAndALateReaderSkipsTheLostOnes) {
  define(0, "one", "1");
  sampler.setInterval(0.001);
  sampler.run();
  sampler.sample(0.0);
  WatchStoreCursor reader;
  reader.take(sampler.store());
  double now = 0.0;
  // Each step is 400 ms late at 1 ms, giving 60 × 400 = 24000 samples, more than the store holds.
  for (int i = 0; i < 60; ++i) sampler.sample(now += 0.4);  // 24000 samples
  const WatchSampleStore& store = sampler.store();
  EXPECT_EQ(store.size(), WatchSampleStore::kCapacity);
  const WatchStoreCursor::Span span = reader.take(store);
  EXPECT_FALSE(span.newRun);
  // The reader's old position lies before the oldest kept sample, so the span starts at first()
  // and the lost samples are skipped within the same run.
  EXPECT_EQ(span.from, store.first());
  EXPECT_EQ(span.to - span.from, WatchSampleStore::kCapacity);
}

TEST_F(WatchSamplerTest, TheSpectrumRingHoldsTheSourcesNewestSamplesOldestFirst) {
  define(2, "time", "t");
  sampler.settings().spectrum.sourceChannel = 2;
  sampler.setInterval(1.0);
  sampler.run();
  // Watch 2 evaluates "t", so the samples taken at 1..70 s put the values 1..70 into the ring.
  for (int i = 0; i < 70; ++i) sampler.sample(1.0 + i);
  std::vector<float> block;
  ASSERT_TRUE(sampler.spectrumSamples(64, block));
  ASSERT_EQ(block.size(), 64u);
  // The newest 64 of 70 values are 7..70, oldest first.
  EXPECT_EQ(block.front(), 7.0f);
  EXPECT_EQ(block.back(), 70.0f);
  ASSERT_TRUE(sampler.spectrumSamples(128, block));
  // Only 70 slots are filled, so the 58 oldest places of a 128 block read as zero.
  EXPECT_EQ(block.front(), 0.0f) << "not yet sampled";
  // Each of these sizes is refused.
  for (int n : {0, 63, 100, 32768}) EXPECT_FALSE(sampler.spectrumSamples(n, block)) << n;

  sampler.setSpectrumSource(1);
  ASSERT_TRUE(sampler.spectrumSamples(64, block));
  // Switching the source empties the ring instead of keeping watch 2's values.
  EXPECT_EQ(block.back(), 0.0f) << "another source starts empty";
}

}  // namespace
}  // namespace busprobe

namespace busprobe {
namespace {

// Moving table rows: each row is a move and the numbers the five watches a..e (at 0..4) have
// after it; the records are renumbered, the moved rows marked, and values and error flags go
// along with their watches.
TEST_F(WatchSamplerTest, MovingAWatchRenumbersItsRowsAndTakesItsStateAlong) {
  // Each row moves watch from to number to; order names the original watch found at each number
  // 0..4 afterwards.
  struct Row {
    int from, to;
    const char* order;  // names of numbers 0..4 afterwards; "" when nothing moves
  };
  const Row rows[] = {
      {1, 0, "bacde"},  // move up
      {1, 2, "acbde"},  // move down
      {0, 4, "bcdea"},  // a far move: the rows between close up
      {4, 1, "aebcd"}, {0, 0, ""}, {0, -1, ""}, {14, 15, ""}, {-1, 0, ""},
  };
  for (const Row& row : rows) {
    sampler.stop();
    // Each row starts again from five fresh watches, so no row depends on the one before.
    sampler.settings() = WatchSettings{};
    for (int n = 0; n < 5; ++n)
      define(n, std::string(1, static_cast<char>('a' + n)), n == 2 ? "fail" : "t", n, 100 + n);
    sampler.settings().spectrum.sourceChannel = 1;  // watch b
    sampler.run();
    sampler.sample(10.0);
    // Clears the changed marks left by define, so only the move's marks are checked.
    for (WatchRecord& w : sampler.settings().watches) w.changed = false;
    const uint64_t run = sampler.store().run();
    const bool moved = sampler.moveWatch(row.from, row.to);
    // The last four rows are refused: the same number, or a number outside 0..14.
    ASSERT_EQ(moved, row.order[0] != 0) << row.from << "->" << row.to;
    const std::string order = moved ? row.order : "abcde";
    for (int n = 0; n < 5; ++n) {
      const WatchRecord& w = sampler.settings().watches[static_cast<size_t>(n)];
      const int was = order[static_cast<size_t>(n)] - 'a';
      SCOPED_TRACE(std::to_string(row.from) + "->" + std::to_string(row.to) + " at " + std::to_string(n));
      EXPECT_EQ(w.name, std::string(1, order[static_cast<size_t>(n)]));
      EXPECT_EQ(w.scaleMin, was);
      EXPECT_EQ(w.scaleMax, 100 + was);
      // Every row from from to to inclusive holds a new watch and is marked; 0→4 marks all five.
      EXPECT_EQ(w.changed, moved && n >= std::min(row.from, row.to) && n <= std::max(row.from, row.to));
      EXPECT_EQ(sampler.value(n).error, was == 2);
      EXPECT_EQ(sampler.valueText(n), was == 2 ? "Error !" : "10.0");
      if (order[static_cast<size_t>(n)] == 'b') {
        // The spectrum source follows watch b to its new number.
        EXPECT_EQ(sampler.settings().spectrum.sourceChannel, n);
      }
    }
    // The new numbers never continue the old curves.
    EXPECT_EQ(sampler.store().run(), moved ? run + 1 : run);
    // Number 5 was never defined and stays empty through any move.
    EXPECT_EQ(sampler.settings().watches[5].name, "");
  }
}

}  // namespace
}  // namespace busprobe
