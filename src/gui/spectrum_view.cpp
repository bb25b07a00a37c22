/*
 * Draws the spectrum analyser's chart from stored values: a ten-by-ten grid inside margins sized
 * from the label font, frequency and amplitude labels on every second division, then the dB bins
 * as one polyline mapped through the chosen ranges. show() only stores the bins, the bin spacing,
 * the ranges and the colour, and asks for a repaint. paintEvent derives everything else from those
 * members, so a resize redraws without new data. A range that is empty or reversed keeps the grid
 * but drops its labels and the curve.
 */
#include "gui/spectrum_view.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace busprobe {

SpectrumView::SpectrumView(QWidget* parent) : QWidget(parent) {
  setMinimumSize(400, 240);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
}

void SpectrumView::show(std::vector<double> db, double hzPerBin, const SpectrumSettings& ranges,
                        QColor colour) {
  db_ = std::move(db);
  // A bin spacing that is zero, negative, infinite or NaN becomes 1 Hz, so the bin range computed
  // in paintEvent never divides by zero.
  hzPerBin_ = hzPerBin > 0 && std::isfinite(hzPerBin) ? hzPerBin : 1.0;
  ranges_ = ranges;
  colour_ = colour;
  update();
}

namespace {

// Formats one number with snprintf into a 64-byte buffer; longer output is cut short rather than
// overrunning it.
QString Label(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return QString::fromLatin1(text);
}

}  // namespace

void SpectrumView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(11);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  // The left margin fits the label "-200 dB" plus 8 pixels, and the bottom margin fits one text
  // line plus 8 pixels.
  const int left = metrics.horizontalAdvance(QStringLiteral("-200 dB")) + 8;
  const int bottom = height() - metrics.height() - 8;
  const int right = width() - 12, top = 10;
  // If the plot area would be under 20 pixels in either direction, only the white background is
  // drawn.
  if (right - left < 20 || bottom - top < 20) return;
  const double fmin = ranges_.fminHz, fmax = ranges_.fmaxHz;
  const double amin = ranges_.aminDb, amax = ranges_.amaxDb;
  // An empty or reversed range would divide by zero or mirror the axis, so the matching labels and
  // the whole curve are skipped; the grid is still drawn.
  const bool xOk = fmax > fmin, yOk = amax > amin;
  const auto xOf = [&](double f) { return left + (f - fmin) / (fmax - fmin) * (right - left); };
  const auto yOf = [&](double a) { return bottom - (a - amin) / (amax - amin) * (bottom - top); };

  // Grid and labels: ten divisions each way.
  painter.setPen(QColor(208, 208, 208));
  for (int i = 0; i <= 10; ++i) {
    const int x = left + (right - left) * i / 10;
    const int y = top + (bottom - top) * i / 10;
    painter.drawLine(x, top, x, bottom);
    painter.drawLine(left, y, right, y);
  }
  painter.setPen(Qt::black);
  painter.drawRect(left, top, right - left, bottom - top);
  // Labels go on every second division, six per axis; each frequency label is centred under its
  // line and clamped so it stays inside the widget.
  for (int i = 0; i <= 10 && xOk; i += 2) {
    const double f = fmin + (fmax - fmin) * i / 10;
    const QString text = Label("%lg", f) + QStringLiteral(" Hz");
    const int x = left + (right - left) * i / 10 - metrics.horizontalAdvance(text) / 2;
    painter.drawText(std::clamp(x, 0, std::max(0, width() - metrics.horizontalAdvance(text))), height() - 6,
                     text);
  }
  for (int i = 0; i <= 10 && yOk; i += 2) {
    const double a = amin + (amax - amin) * i / 10;
    const QString text = Label("%lg", a) + QStringLiteral(" dB");
    painter.drawText(2, static_cast<int>(bottom - (bottom - top) * i / 10.0) + metrics.ascent() / 2, text);
  }
  if (!xOk || !yOk || db_.empty()) return;

  // The extra pixel keeps the frame's right and bottom edges inside the clip.
  painter.setClipRect(left, top, right - left + 1, bottom - top + 1);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(colour_, 1.5));
  // Only the bins in the range, plus one on either side so the curve reaches the edges.
  const double first = std::max(0.0, std::floor(fmin / hzPerBin_) - 1);
  // For example, with fmin 100 Hz, fmax 1000 Hz and 10 Hz per bin, bins 9 to 101 are drawn, capped
  // at the last stored bin. If first ends up past last, the path stays empty.
  const double last = std::min(static_cast<double>(db_.size()) - 1, std::ceil(fmax / hzPerBin_) + 1);
  QPainterPath path;
  bool started = false;
  for (double k = first; k <= last; k += 1.0) {
    // Values far outside the amplitude range are held within 1000 dB of it, so their points keep
    // moderate coordinates; the clip hides whatever falls outside the plot.
    const double a = std::clamp(db_[static_cast<size_t>(k)], amin - 1000.0, amax + 1000.0);
    const QPointF p(xOf(k * hzPerBin_), yOf(a));
    if (started) {
      path.lineTo(p);
    } else {
      path.moveTo(p);
      started = true;
    }
  }
  painter.drawPath(path);
}

}  // namespace busprobe
