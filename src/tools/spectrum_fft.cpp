/*
 * Computes the analyser's amplitude spectrum. Fft precomputes the twiddle factors and the
 * bit-reversal order for one of the kFftSizes, and forward() reorders the data and runs the
 * butterfly stages in place. SpectrumComputer keeps one Fft, its Hann window and a work buffer,
 * and rebuilds them only when the block size changes. Each compute() windows the samples,
 * transforms them and turns bins 0..N/2-1 into dB; any other size gives an empty result.
 */
#include "tools/spectrum_fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace busprobe {

bool IsValidFftSize(int n) {
  return std::find(std::begin(kFftSizes), std::end(kFftSizes), n) != std::end(kFftSizes);
}

Fft::Fft(int n) {
  if (!IsValidFftSize(n)) return;
  n_ = n;
  twiddles_.resize(static_cast<size_t>(n / 2));
  for (int k = 0; k < n / 2; ++k) {
    const double angle = -2.0 * std::numbers::pi * k / n;
    twiddles_[static_cast<size_t>(k)] = {std::cos(angle), std::sin(angle)};
  }
  // bits is log2 n, e.g. 6 for 64; with n 8, index 1 (001) maps to 4 (100) and 3 (011) to 6 (110).
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  reversed_.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    reversed_[static_cast<size_t>(i)] = r;
  }
}

void Fft::forward(std::complex<double>* data) const {
  const int n = n_;
  for (int i = 0; i < n; ++i) {
    const int r = reversed_[static_cast<size_t>(i)];
    // Swapping only when r > i exchanges each pair once; swapping again at r would undo it.
    if (r > i) std::swap(data[i], data[r]);
  }
  // Iterative Cooley-Tukey; the twiddle of a stage of length `len` is every (n/len)-th of the
  // full table.
  for (int len = 2; len <= n; len <<= 1) {
    const int half = len / 2;
    const int stride = n / len;
    for (int start = 0; start < n; start += len) {
      for (int k = 0; k < half; ++k) {
        const std::complex<double> t = twiddles_[static_cast<size_t>(k * stride)] * data[start + k + half];
        const std::complex<double> u = data[start + k];
        data[start + k] = u + t;
        data[start + k + half] = u - t;
      }
    }
  }
}

std::vector<double> HannWindow(int n) {
  std::vector<double> w(static_cast<size_t>(std::max(n, 0)));
  // For n 1, n - 1 would be 0 in the divisor, so its single weight is 1; n <= 0 gives an empty
  // window.
  if (n == 1) w[0] = 1.0;
  for (int i = 0; n > 1 && i < n; ++i)
    w[static_cast<size_t>(i)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
  return w;
}

const std::vector<double>& SpectrumComputer::compute(const float* samples, int n, double scaleMin,
                                                     double scaleMax) {
  db_.clear();
  if (!IsValidFftSize(n) || samples == nullptr) return db_;
  // fft_ starts with size 0, so the first call always builds the plan.
  if (fft_.size() != n) {
    fft_ = Fft(n);
    window_ = HannWindow(n);
    work_.resize(static_cast<size_t>(n));
  }
  for (int i = 0; i < n; ++i)
    work_[static_cast<size_t>(i)] = {samples[i] * window_[static_cast<size_t>(i)], 0.0};
  fft_.forward(work_.data());
  // The window halves a sine's peak and the one-sided spectrum halves it again, so amplitude A
  // gives |X[k]| near N*A/4, which the factor brings to 1 (0 dB): N 1024, A 1 gives 256 * 4/1024 =
  // 1.
  double a = std::max(std::fabs(scaleMin), std::fabs(scaleMax));
  if (!(a > 0) || !std::isfinite(a)) a = 1.0;
  const double factor = 4.0 / (n * a);
  db_.resize(static_cast<size_t>(n / 2));
  for (int k = 0; k < n / 2; ++k) {
    const double m = std::abs(work_[static_cast<size_t>(k)]) * factor;
    db_[static_cast<size_t>(k)] =
        20.0 * std::log10(m < kSpectrumFloor || !std::isfinite(m) ? kSpectrumFloor : m);
  }
  return db_;
}

}  // namespace busprobe
