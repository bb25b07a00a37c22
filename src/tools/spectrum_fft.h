// The spectrum analyser's arithmetic: an in-place radix-2 complex FFT for the power-of-two sizes
// the analyser offers, the Hann window it multiplies the samples by, and the amplitude spectrum
// in dB, scaled so that a sine whose amplitude equals the watch's scale shows as 0 dB. No Qt; the
// watch window draws what this computes.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace busprobe {

inline constexpr int kMinFftSize = 64;
inline constexpr int kMaxFftSize = 16384;
// The sizes offered: 64, 128, ... 16384.
inline constexpr int kFftSizes[] = {64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384};

bool IsValidFftSize(int n);

// A transform of one size: the twiddle factors and the bit-reversal order are computed once, so
// that the five transforms a second of a 16384-point spectrum cost only the butterflies.
class Fft {
 public:
  // An invalid size gives a plan of size 0 whose transform does nothing.
  explicit Fft(int n);
  int size() const { return n_; }
  // Forward transform, X[k] = sum x[i] * exp(-2 pi j i k / N); `data` must hold size() values.
  void forward(std::complex<double>* data) const;

 private:
  int n_ = 0;
  std::vector<std::complex<double>> twiddles_;  // exp(-2 pi j k / N), k < N/2
  std::vector<int> reversed_;                   // bit-reversed index of each position
};

// Hann window of length n: 0.5 - 0.5 * cos(2 pi i / (n - 1)).
std::vector<double> HannWindow(int n);

// Magnitudes below this count as it before the logarithm (-200 dB), so silence is finite.
inline constexpr double kSpectrumFloor = 1e-10;

// The amplitude spectrum of a block of samples, reused from one computation to the next.
class SpectrumComputer {
 public:
  // The dB values of bins 0..N/2-1 of the N samples at `samples` (oldest first): each sample is
  // weighted by the Hann window, transformed, and the magnitude taken as |X[k]| * 4 / (N * A),
  // where A is the larger of |scaleMin| and |scaleMax| (1 when both are 0), as 20 log10. Empty
  // for a size that is not one of kFftSizes.
  const std::vector<double>& compute(const float* samples, int n, double scaleMin, double scaleMax);

 private:
  Fft fft_{0};
  std::vector<double> window_;
  std::vector<std::complex<double>> work_;
  std::vector<double> db_;
};

}  // namespace busprobe
