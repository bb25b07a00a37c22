// Characters per second through the terminal: the escape parser writing onto the screen (goal at
// least 50 MB/s), for plain text and for text coloured every few words, with lines that scroll;
// and the whole receive side, frames of 8 characters into the ring and the tick taking them out.
#include <benchmark/benchmark.h>

#include <string>

#include "base/clock.h"
#include "tools/terminal.h"

namespace busprobe {
namespace {

// About 1 MB of console output: 78-character lines, CR LF, and (coloured) an SGR sequence
// before every 12 characters.
std::string ConsoleText(bool coloured) {
  std::string out;
  const char* words = "status: ok  temp=23.5C  load=0.42  uptime 12:34:56  node 0x7F1 ready  ";
  int colour = 0;
  while (out.size() < (1u << 20)) {
    for (int i = 0; i < 78; ++i) {
      if (coloured && i % 12 == 0) {
        out += "\x1b[3" + std::to_string(colour % 8) + ";4" + std::to_string((colour + 3) % 8) + "m";
        ++colour;
      }
      out.push_back(words[(out.size() + static_cast<size_t>(i)) % 70]);
    }
    out += "\r\n";
  }
  return out;
}

void ParserAndScreen(benchmark::State& state, bool coloured) {
  const std::string text = ConsoleText(coloured);
  TerminalScreen screen;
  TerminalParser parser(screen);
  parser.setEmulation(TerminalEmulation::kAnsi);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (auto _ : state) {
    // In pieces of a tick's worth, as the terminal hands them over.
    for (size_t pos = 0; pos < text.size(); pos += Terminal::kCharactersPerTick)
      parser.feed(bytes + pos, std::min(Terminal::kCharactersPerTick, text.size() - pos));
    benchmark::DoNotOptimize(screen.cell(0, 0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK_CAPTURE(ParserAndScreen, plain, false);
BENCHMARK_CAPTURE(ParserAndScreen, coloured, true);

void FramesRingAndTick(benchmark::State& state) {
  const std::string text = ConsoleText(true);
  ManualClock clock;
  Terminal terminal(clock, [](CanFrame&) { return true; });
  terminal.setEmulation(TerminalEmulation::kAnsi);
  terminal.open();
  size_t pos = 0;
  for (auto _ : state) {
    // One tick's worth: 1024 frames of 8 characters, then the tick.
    for (int i = 0; i < 1024; ++i) {
      CanFrame f;
      f.id = 0x7F1;
      f.length = 8;
      if (pos + 8 > text.size()) pos = 0;
      std::copy_n(text.data() + pos, 8, f.data);
      pos += 8;
      terminal.onFrame(f);
    }
    clock.advance(50);
    terminal.tick();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 8192);
}
BENCHMARK(FramesRingAndTick);

}  // namespace
}  // namespace busprobe

BENCHMARK_MAIN();
