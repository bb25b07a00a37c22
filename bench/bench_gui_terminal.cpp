// The terminal window's redraw: a full screen of coloured text (the colours change every 4 cells,
// a worst case for the runs painted at once) painted whole, and one changed line, on the
// offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <string>

#include "base/clock.h"
#include "gui/terminal_window.h"

namespace busprobe {
namespace {

QApplication& Qt() {
  static int argc = 1;
  static char name[] = "bench_gui_terminal";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

struct ColouredScreen {
  ColouredScreen() : terminal(clock, [](CanFrame&) { return true; }), widget(terminal) {
    QFont font(QStringLiteral("Courier New"), 10);
    font.setStyleHint(QFont::Monospace);
    widget.setTerminalFont(font);
    widget.resize(widget.sizeHint());
    terminal.open();
    std::string text;
    for (int line = 0; line < 25; ++line) {
      for (int c = 0; c < 80; c += 4) {
        text +=
            "\x1b[3" + std::to_string((line + c) % 8) + ";4" + std::to_string((line + c / 4 + 1) % 8) + "m";
        text += "Ab1 ";
      }
    }
    for (size_t pos = 0; pos < text.size(); pos += 8) {
      CanFrame f;
      f.id = 0x7F1;
      f.length = static_cast<uint8_t>(std::min<size_t>(8, text.size() - pos));
      std::copy_n(text.data() + pos, f.length, f.data);
      terminal.onFrame(f);
    }
    clock.advance(50);
    terminal.tick();
    image = QImage(widget.size(), QImage::Format_RGB32);
  }
  // The application must exist before the first widget.
  bool qtStarted = (Qt(), true);
  ManualClock clock;
  Terminal terminal;
  TerminalScreenWidget widget;
  QImage image;
};

void FullScreenRedraw(benchmark::State& state) {
  ColouredScreen s;
  for (auto _ : state) {
    s.widget.render(&s.image);
    benchmark::DoNotOptimize(s.image.constBits());
  }
}
BENCHMARK(FullScreenRedraw)->Unit(benchmark::kMillisecond);

void OneLineRedraw(benchmark::State& state) {
  ColouredScreen s;
  const QSize cell = s.widget.cellSize();
  const QRegion line(0, 3 * cell.height(), s.widget.width(), cell.height());
  for (auto _ : state) {
    s.widget.render(&s.image, QPoint(), line);
    benchmark::DoNotOptimize(s.image.constBits());
  }
}
BENCHMARK(OneLineRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace busprobe

BENCHMARK_MAIN();
