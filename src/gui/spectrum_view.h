// The spectrum analyser's chart: the dB values of the bins between the chosen frequencies and
// amplitudes, with labelled axes ("%lg Hz", "dB"). It only draws what the window computed.
#pragma once

#include <QColor>
#include <QWidget>
#include <vector>

#include "tools/watch_settings.h"

namespace busprobe {

class SpectrumView : public QWidget {
  Q_OBJECT

 public:
  explicit SpectrumView(QWidget* parent = nullptr);

  // Bins 0..N/2-1 in dB, the Hz per bin (1 / (N * interval)), the ranges and the curve's colour.
  void show(std::vector<double> db, double hzPerBin, const SpectrumSettings& ranges, QColor colour);
  const std::vector<double>& shown() const { return db_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<double> db_;
  double hzPerBin_ = 1.0;
  SpectrumSettings ranges_;
  QColor colour_;
};

}  // namespace busprobe
