#include "tools/user_screen_metrics.h"

#include <algorithm>

namespace busprobe {

int FixedUserScreenMetrics::characterWidth(int fontHeight) {
  return std::max(1, (std::max(fontHeight, 1) * 3 + 2) / 5);
}

TextExtent FixedUserScreenMetrics::measure(const UserScreenFont& font, std::string_view text) const {
  int characters = 0;
  for (char ch : text) {
    // Continuation bytes of a UTF-8 sequence do not start a character.
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++characters;
  }
  return {characters * characterWidth(font.height), std::max(font.height, 1)};
}

}  // namespace busprobe
