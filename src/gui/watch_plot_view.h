// The plotter's strip chart: a bitmap that scrolls left by one column per sample, on which only
// the samples new since the last look are drawn (grid segments, division lines and each drawable
// watch's line from its previous value), so a tick costs the same however long the plotter has
// run. The whole bitmap is drawn anew from the sample store only when it must be: a new run, a
// changed range, a resize.
#pragma once

#include <QImage>
#include <QWidget>

class QPainter;

#include "tools/watch_sampler.h"

namespace busprobe {

class WatchPlotView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinWidth = 620;
  static constexpr int kMinHeight = 300;

  WatchPlotView(const WatchSampler& sampler, QWidget* parent = nullptr);

  // Draws what the sampler stored since the last call; a new run starts on a white chart.
  void takeNewSamples();
  // Draws the newest samples the bitmap has room for from the store (ranges or colours changed).
  void redrawAll();
  const QImage& image() const { return image_; }
  // Samples drawn into the bitmap since it was last drawn anew (tests and benchmarks).
  uint64_t columnsDrawn() const { return columnsDrawn_; }

 signals:
  void resized();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void scrollLeft(int columns);
  // The grid pixels are written straight into the bitmap, the lines through the painter on it.
  void drawSample(QPainter& painter, int column, const WatchSample& s);
  int yOf(const WatchRecord& w, double v) const;

  const WatchSampler& sampler_;
  QImage image_;
  WatchStoreCursor cursor_;
  bool havePrevious_ = false;
  WatchSample previous_;
  uint64_t columnsDrawn_ = 0;
};

}  // namespace busprobe
