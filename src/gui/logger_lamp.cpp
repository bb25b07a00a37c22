/*
 * Draws the logger lamp as a black-outlined circle filled with the colour last given to setRgb. It
 * also offers a right-click menu built from four actions that the lamp owns; the lamp does not act
 * on them itself, whoever holds the accessors connects them.
 */
#include "gui/logger_lamp.h"

#include <QMenu>
#include <QPainter>

namespace busprobe {

// The four actions take the lamp as parent, so they live exactly as long as it does. They are made
// in the initialiser list, so the accessors return valid pointers as soon as construction ends.
LoggerLamp::LoggerLamp(Captions& captions, QWidget* parent)
    : QFrame(parent),
      record_(captions.text(new QAction(this), "Start &Recording logfile")),
      play_(captions.text(new QAction(this), "Start &Playing logfile")),
      stop_(captions.text(new QAction(this), "&Stop player + recorder")),
      configure_(captions.text(new QAction(this), "Configure built-in logger")) {
  setObjectName(QStringLiteral("Shape_LoggerLamp"));
  setFixedSize(kSize, kSize);
  captions.tip(this, "Logger: red = recording, green = playing");
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, &LoggerLamp::showPopup);
}

void LoggerLamp::setRgb(uint32_t rgb) {
  // The core reports the colour on every tick, so an unchanged value must not schedule a repaint.
  if (rgb == rgb_) return;
  rgb_ = rgb;
  update();
}

void LoggerLamp::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(QColor::fromRgb(static_cast<QRgb>(rgb_)));
  // The rectangle is shrunk by one pixel on each side so the one-pixel outline is not cut off at
  // the widget's edge.
  painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
}

void LoggerLamp::showPopup(const QPoint& pos) {
  QMenu menu(this);
  menu.addAction(record_);
  menu.addAction(play_);
  menu.addAction(stop_);
  menu.addSeparator();
  menu.addAction(configure_);
  // exec blocks until an item is chosen or the menu is dismissed. The menu object dies on return,
  // but the actions survive because the lamp owns them.
  menu.exec(mapToGlobal(pos));
}

}  // namespace busprobe
