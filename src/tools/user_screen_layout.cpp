#include "tools/user_screen_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace busprobe {

std::vector<ScreenRect> LayOutButtons(int visibleCount, int windowWidth, int bottom) {
  std::vector<ScreenRect> places;
  if (visibleCount <= 0) return places;
  const int width = std::clamp(windowWidth / visibleCount - 16, 30, 150);
  const int gap = std::max((windowWidth - visibleCount * width) / (visibleCount + 2), 4);
  const int y = bottom - 4 - kButtonHeight;
  for (int i = 0; i < visibleCount; ++i) places.push_back({gap + i * (width + gap), y, width, kButtonHeight});
  return places;
}

std::vector<ScrollerPlace> LayOutScrollers(int count, int clientWidth, int clientHeight) {
  std::vector<ScrollerPlace> places;
  if (count <= 0) return places;
  int height = 32;
  int gap = 14;
  if (clientHeight - count * (height + gap) < 100) {
    gap = 8;
    height = std::max((clientHeight - 100) / count - 8, 4);
  }
  const int width = std::max(clientWidth - 8, 1);
  int top = clientHeight - count * (height + gap);
  for (int i = 0; i < count; ++i, top += height + gap) {
    places.push_back({{4, top, width, gap}, {4, top + gap, width, height}});
  }
  return places;
}

double ScrollerValueAt(double min, double max, int position) {
  return min + position * 0.001 * (max - min);
}

std::optional<int> ScrollerPositionFor(double min, double max, double value) {
  if (!(max > min) || !std::isfinite(value)) return std::nullopt;
  const double position = std::round((value - min) * kSliderPositions / (max - min));
  // Held in range as a double first: a far-off value must not overflow the conversion.
  return static_cast<int>(std::clamp(position, 0.0, static_cast<double>(kSliderPositions)));
}

std::string ScrollerLabelText(const std::string& name, double value) {
  char number[64];
  // Far-off values (and infinities) in exponent form: "%.3f" of 1e300 has 300 digits.
  if (!std::isfinite(value) || std::fabs(value) >= 1e15) {
    std::snprintf(number, sizeof number, "%g", value);
  } else {
    std::snprintf(number, sizeof number, "%.3f", value);
    std::string text(number);
    // Trailing zeros go, down to one decimal; a value that rounds to zero shows no sign.
    while (text.size() > 2 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
    if (text == "-0.0") text = "0.0";
    return name + "=" + text;
  }
  return name + "=" + number;
}

}  // namespace busprobe
