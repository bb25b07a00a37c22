// Any received byte stream through the terminal's escape parser, in every emulation: the screen
// must come out the same whether the stream arrives whole or cut at the places the input picks
// (frames and ticks cut sequences anywhere), the cursor stays on the screen, and the whole
// terminal (frames with announcements, the tick, the rings) takes the same stream without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/clock.h"
#include "tools/terminal.h"
#include "tools/terminal_dump.h"

using namespace busprobe;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const auto emulation = static_cast<TerminalEmulation>(1 + data[0] % 5);
  const uint8_t cutStep = data[1];
  data += 2;
  size -= 2;

  TerminalScreen whole;
  TerminalParser p(whole);
  p.setEmulation(emulation);
  p.feed(data, size);

  TerminalScreen cut;
  TerminalParser q(cut);
  q.setEmulation(emulation);
  size_t pos = 0, step = 1 + cutStep % 13;
  while (pos < size) {
    const size_t n = step < size - pos ? step : size - pos;
    q.feed(data + pos, n);
    pos += n;
    step = 1 + (step * 7 + cutStep) % 17;
  }
  if (TerminalScreenDump(whole) != TerminalScreenDump(cut)) std::abort();
  if (whole.cursorLine() < 0 || whole.cursorLine() >= TerminalScreen::kLines || whole.cursorColumn() < 0 ||
      whole.cursorColumn() >= TerminalScreen::kColumns)
    std::abort();

  ManualClock clock;
  size_t sent = 0;
  Terminal terminal(clock, [&sent](CanFrame& f) {
    if (f.length > 8) std::abort();
    ++sent;
    return true;
  });
  terminal.setEmulation(emulation);
  if (cutStep & 1) terminal.toggleAcknowledge();
  terminal.open();
  for (size_t at = 0; at < size; at += 8) {
    CanFrame f;
    f.id = 0x7F1;
    f.length = static_cast<uint8_t>(size - at < 8 ? size - at : 8);
    for (size_t i = 0; i < f.length; ++i) f.data[i] = data[at + i];
    terminal.onFrame(f);
    if ((at / 8) % 64 == 63) {
      clock.advance(50);
      terminal.tick();
    }
  }
  clock.advance(50);
  terminal.tick();
  terminal.takeRedraw();
  return 0;
}
