// Feeds standard input to the terminal's escape parser and prints the screen dump: the screen as
// another emulator's test compares it. Arguments: the emulation mode (1..5, default 4, ANSI) and
// the size of the pieces the stream is cut into (default: all at once), since frames and ticks
// may cut a sequence anywhere.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "tools/terminal_dump.h"
#include "tools/terminal_parser.h"
#include "tools/terminal_screen.h"

int main(int argc, char** argv) {
  using namespace busprobe;
  const int mode = argc > 1 ? std::atoi(argv[1]) : static_cast<int>(TerminalEmulation::kAnsi);
  const long piece = argc > 2 ? std::atol(argv[2]) : 0;
  const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  TerminalScreen screen;
  TerminalParser parser(screen);
  parser.setEmulation(TerminalEmulationFromInt(mode));
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
  const size_t step = piece > 0 ? static_cast<size_t>(piece) : input.size();
  for (size_t at = 0; at < input.size(); at += step)
    parser.feed(bytes + at, std::min(step, input.size() - at));
  std::fputs(TerminalScreenDump(screen).c_str(), stdout);
  return 0;
}
