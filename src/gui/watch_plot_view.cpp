/*
 * Draws the watch samples as a strip chart in a bitmap that is at least the widget's size.
 * takeNewSamples reads only the samples a cursor has not yet seen, scrolls the bitmap left by
 * their count and draws them in the freed right columns. redrawAll clears the bitmap and draws the
 * newest samples that fit, moving the cursor to the end so they are not drawn twice. drawSample
 * writes grid and division pixels straight into the bitmap and draws each watch's line from its
 * previous value. paintEvent only copies the bitmap to the screen.
 */
#include "gui/watch_plot_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace busprobe {

namespace {

// The low byte of the table entry is red, the next byte green and the third byte blue.
QColor WatchColour(int watch) {
  const uint32_t bgr = kWatchColours[static_cast<size_t>(watch)];
  return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kGridGrey = qRgb(208, 208, 208);
const QRgb kDivisionBlack = qRgb(0, 0, 0);

// The time grid: a line every second at fast intervals, every 15 s up to a minute, else a minute.
double DivisionSeconds(double interval) {
  // For example, a 0.01 s interval gives a black line at each whole second, and a 1 s interval one
  // every 15 s.
  if (interval <= 0.05) return 1.0;
  if (interval <= 60.0) return 15.0;
  return 60.0;
}

}  // namespace

WatchPlotView::WatchPlotView(const WatchSampler& sampler, QWidget* parent)
    : QWidget(parent), sampler_(sampler), image_(kMinWidth, kMinHeight, QImage::Format_RGB32) {
  setMinimumSize(kMinWidth, kMinHeight);
  // paintEvent fills every exposed pixel from the bitmap, so Qt need not clear the background
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  image_.fill(kWhite);
}

int WatchPlotView::yOf(const WatchRecord& w, double v) const {
  const int h = image_.height();
  // Maps scaleMin to the bottom row and scaleMax to the top row. With h=300, a 0 to 10 scale and
  // v=5: 299 - 0.5*299 = 149.5, rounded to 150.
  const double y = (h - 1) - (v - w.scaleMin) / (w.scaleMax - w.scaleMin) * (h - 1);
  // A value at or above scaleMax, and a NaN result, go to the top row; values below scaleMin go to
  // the bottom row.
  if (!(y > 0)) return 0;
  if (y > h - 1) return h - 1;
  return static_cast<int>(std::lround(y));
}

void WatchPlotView::scrollLeft(int columns) {
  const int w = image_.width();
  // The count is capped at the width. With width 620 and 3 columns, pixels 3..619 move to 0..616
  // and 617..619 turn white.
  columns = std::min(columns, w);
  for (int y = 0; y < image_.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
    std::memmove(line, line + columns, sizeof(QRgb) * static_cast<size_t>(w - columns));
    std::fill(line + (w - columns), line + w, kWhite);
  }
}

void WatchPlotView::drawSample(QPainter& painter, int column, const WatchSample& s) {
  const int h = image_.height();
  // Eleven grey rows, at tenths of the height. With h=300 they are rows 0, 29, 59, ..., 299, drawn
  // only in this column.
  for (int i = 0; i <= 10; ++i) {
    const int y = std::min(h - 1, (h - 1) * i / 10);
    reinterpret_cast<QRgb*>(image_.scanLine(y))[column] = kGridGrey;
  }
  const double division = DivisionSeconds(sampler_.settings().samplingIntervalSec);
  // A black column marks where the sample's time enters a new division. For example, with 1 s
  // divisions, times 4.98 and 5.02 fall into divisions 4 and 5.
  if (havePrevious_ && std::floor(s.timeSec / division) != std::floor(previous_.timeSec / division))
    for (int y = 0; y < h; ++y) reinterpret_cast<QRgb*>(image_.scanLine(y))[column] = kDivisionBlack;

  for (int n = 0; n < kWatchCount; ++n) {
    const WatchRecord& w = sampler_.settings().watches[static_cast<size_t>(n)];
    if (!w.drawn() || !s.sampled(n)) continue;
    painter.setPen(WatchColour(n));
    const int y = yOf(w, s.value[static_cast<size_t>(n)]);
    // A watch is joined to its previous value only if that sample also had it and there is a
    // column to its left; otherwise it gets a single point.
    if (havePrevious_ && previous_.sampled(n) && column > 0)
      painter.drawLine(column - 1, yOf(w, previous_.value[static_cast<size_t>(n)]), column, y);
    else
      painter.drawPoint(column, y);
  }
  // The sample is kept so the next column can draw from it.
  previous_ = s;
  havePrevious_ = true;
  ++columnsDrawn_;
}

void WatchPlotView::takeNewSamples() {
  const WatchSampleStore& store = sampler_.store();
  const WatchStoreCursor::Span span = cursor_.take(store);
  if (span.newRun) {
    image_.fill(kWhite);
    havePrevious_ = false;
    columnsDrawn_ = 0;
  }
  // For example, if 5 new samples arrive on a 620-wide bitmap, the bitmap scrolls by 5 and they go
  // into columns 615..619.
  const uint64_t count = span.to - span.from;
  if (count == 0) {
    if (span.newRun) update();
    // A new run with no samples still shows the cleared chart.
    return;
  }
  const int w = image_.width();
  // More new samples than columns: only the newest fill the chart, and they join no old line.
  uint64_t from = span.from;
  if (count >= static_cast<uint64_t>(w)) {
    // For example, 900 new samples from 100 to 1000 on a 620-wide bitmap keep only 380..999, which
    // fill columns 0..619.
    from = span.to - static_cast<uint64_t>(w);
    image_.fill(kWhite);
    havePrevious_ = false;
  } else {
    scrollLeft(static_cast<int>(count));
  }
  const int first = w - static_cast<int>(span.to - from);
  QPainter painter(&image_);
  for (uint64_t n = from; n < span.to; ++n)
    drawSample(painter, first + static_cast<int>(n - from), store.at(n));
  painter.end();
  update();
}

void WatchPlotView::redrawAll() {
  image_.fill(kWhite);
  havePrevious_ = false;
  columnsDrawn_ = 0;
  const WatchSampleStore& store = sampler_.store();
  // Read up to now, then draw the newest that fit.
  cursor_.take(store);
  // For example, with 1000 stored samples and a width of 620, samples 380..999 fill the whole
  // width; with only 200 samples they go into columns 420..619.
  const uint64_t available = store.end() - store.first();
  const uint64_t shown = std::min<uint64_t>(available, static_cast<uint64_t>(image_.width()));
  const uint64_t from = store.end() - shown;
  const int first = image_.width() - static_cast<int>(shown);
  QPainter painter(&image_);
  for (uint64_t n = from; n < store.end(); ++n)
    drawSample(painter, first + static_cast<int>(n - from), store.at(n));
  painter.end();
  update();
}

void WatchPlotView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.drawImage(event->rect(), image_, event->rect());
}

void WatchPlotView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Never narrower than before: the scroll box then scrolls instead of losing history.
  if (width() > minimumWidth()) setMinimumWidth(width());
  // The bitmap is never smaller than the minimum size, and is rebuilt and redrawn only when its
  // size really changes; resized is emitted either way.
  const int w = std::max(width(), kMinWidth), h = std::max(height(), kMinHeight);
  if (w != image_.width() || h != image_.height()) {
    image_ = QImage(w, h, QImage::Format_RGB32);
    redrawAll();
  }
  emit resized();
}

}  // namespace busprobe
