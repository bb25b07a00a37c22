// The spectrum analyser's arithmetic: the transform against a plain DFT, the Hann window, the
// 0 dB reference of a sine whose amplitude is the watch's scale, and sizes it must refuse.
#include "tools/spectrum_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace busprobe {
namespace {

TEST(SpectrumFft, TheTransformEqualsAPlainDftForEverySize) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  for (int n : {64, 128, 1024}) {
    std::vector<std::complex<double>> x(static_cast<size_t>(n));
    for (auto& v : x) v = {noise(random), noise(random)};
    std::vector<std::complex<double>> fast = x;
    Fft(n).forward(fast.data());
    for (int k : {0, 1, n / 3, n / 2, n - 1}) {
      std::complex<double> sum = 0;
      for (int i = 0; i < n; ++i)
        sum += x[static_cast<size_t>(i)] * std::polar(1.0, -2.0 * std::numbers::pi * i * k / n);
      EXPECT_NEAR(std::abs(fast[static_cast<size_t>(k)] - sum), 0.0, 1e-9) << n << " bin " << k;
    }
  }
}

TEST(SpectrumFft, HannWindowIsZeroAtBothEndsOneInTheMiddleAndSymmetric) {
  const std::vector<double> w = HannWindow(65);
  ASSERT_EQ(w.size(), 65u);
  EXPECT_NEAR(w[0], 0.0, 1e-15);
  EXPECT_NEAR(w[64], 0.0, 1e-15);
  EXPECT_NEAR(w[32], 1.0, 1e-15);
  EXPECT_NEAR(w[16], 0.5, 1e-12);
  for (size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], w[w.size() - 1 - i], 1e-12);
}

// A sine of amplitude A on a bin's frequency shows as 0 dB in that bin when the watch's scale is
// A, whichever of its ends is the larger; half the amplitude is -6 dB; silence is the floor.
TEST(SpectrumFft, ASineWhoseAmplitudeIsTheScaleShowsAs0dBInItsBin) {
  struct Row {
    int n, bin;
    double amplitude, scaleMin, scaleMax, expectDb;
  };
  const Row rows[] = {
      {1024, 100, 500.0, -500.0, 500.0, 0.0},
      {16384, 1000, 3.0, -3.0, 0.0, 0.0},
      {64, 8, 1.0, 0.0, 0.0, 0.0},  // both ends 0: the reference is 1
      {256, 20, 50.0, 0.0, 100.0, -6.02},
  };
  SpectrumComputer computer;
  for (const Row& r : rows) {
    std::vector<float> samples(static_cast<size_t>(r.n));
    for (int i = 0; i < r.n; ++i)
      samples[static_cast<size_t>(i)] =
          static_cast<float>(r.amplitude * std::sin(2.0 * std::numbers::pi * r.bin * i / r.n));
    const std::vector<double>& db = computer.compute(samples.data(), r.n, r.scaleMin, r.scaleMax);
    ASSERT_EQ(db.size(), static_cast<size_t>(r.n / 2));
    size_t peak = 0;
    for (size_t k = 1; k < db.size(); ++k)
      if (db[k] > db[peak]) peak = k;
    EXPECT_EQ(peak, static_cast<size_t>(r.bin)) << r.n;
    // The window over N-1 intervals weighs a little more than half: 0.14 dB at 64 points, less
    // with more.
    EXPECT_NEAR(db[peak], r.expectDb, r.n >= 1024 ? 0.01 : 0.15) << r.n;
    EXPECT_LT(db[static_cast<size_t>(r.bin + 5)], -40.0) << "far from the sine: leakage only";
  }
  const std::vector<float> silence(64, 0.0f);
  const std::vector<double>& floor = computer.compute(silence.data(), 64, -1, 1);
  EXPECT_DOUBLE_EQ(floor[3], -200.0);
}

TEST(SpectrumFft, SizesOutsideTheOfferedPowersOfTwoAreRefused) {
  SpectrumComputer computer;
  const std::vector<float> samples(32768, 1.0f);
  for (int n : {0, -64, 32, 63, 65, 100, 1000, 32768}) {
    EXPECT_FALSE(IsValidFftSize(n)) << n;
    EXPECT_TRUE(computer.compute(samples.data(), n, 0, 1).empty()) << n;
    EXPECT_EQ(Fft(n).size(), 0) << n;
  }
  EXPECT_TRUE(computer.compute(nullptr, 64, 0, 1).empty());
  for (int n : kFftSizes)
    EXPECT_EQ(computer.compute(samples.data(), n, 0, 1).size(), static_cast<size_t>(n / 2));
}

}  // namespace
}  // namespace busprobe
