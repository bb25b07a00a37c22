// Where the user screen's buttons and value scrollers sit, and how a slider's position and a
// scroller's value map onto each other. The window places its widgets by these rules, and the
// headless dump lists the same rectangles.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace busprobe {

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ScreenRect&) const = default;
};

inline constexpr int kSliderPositions = 1000;
inline constexpr int kButtonHeight = 25;

// Buttons in number order, left to right: width W / c - 16 held in 30..150, a gap of
// (W - c * width) / (c + 2) but at least 4 before the first and between them; the row sits
// kButtonHeight high, 4 pixels above `bottom`.
std::vector<ScreenRect> LayOutButtons(int visibleCount, int windowWidth, int bottom);

struct ScrollerPlace {
  ScreenRect label;   // above the slider, as high as the gap
  ScreenRect slider;  // full width, 4 pixels from each side
};

// `count` sliders stacked at the bottom of the client area: 32 pixels high, 14 between them (the
// label's room). When fewer than 100 pixels would stay above them, the gap becomes 8 and the
// height (clientHeight - 100) / count - 8, but at least 4.
std::vector<ScrollerPlace> LayOutScrollers(int count, int clientWidth, int clientHeight);

// The value of slider position p (0..1000): min + p * 0.001 * (max - min).
double ScrollerValueAt(double min, double max, int position);
// The slider position that shows `value`: round((value - min) * 1000 / (max - min)) held in
// 0..1000; none when max is not above min or the value is not a finite number.
std::optional<int> ScrollerPositionFor(double min, double max, double value);
// The label's text: the name, "=" and the value with at least one and at most three decimals.
std::string ScrollerLabelText(const std::string& name, double value);

}  // namespace busprobe
