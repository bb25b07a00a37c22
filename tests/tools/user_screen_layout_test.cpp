// The user screen's layout rules and scroller arithmetic, row by row.
#include "tools/user_screen_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace busprobe {
namespace {

// Width is windowWidth / count - 16 held between 30 and 150; the gap is what is left divided by
// count + 2 and is at least 4. One button in 640: (640 - 150) / 3 = 163.
TEST(UserScreenLayout, ButtonsShareTheWidthWithClampedSizesAndGaps) {
  struct Row {
    int count, windowWidth;
    int width, gap;
  };
  const Row rows[] = {
      {3, 640, 150, 38},                     // 640 / 3 - 16 = 197, held at 150; (640 - 450) / 5 = 38
      {1, 640, 150, 163}, {6, 640, 90, 12},  // 640 / 6 - 16 = 90; (640 - 540) / 8 = 12
      {4, 400, 84, 10},                      // 400 / 4 - 16 = 84; (400 - 336) / 6 = 10
      {6, 200, 30, 4},                       // 200 / 6 - 16 = 17, held at 30; the gap would be 2, held at 4
      {2, 50, 30, 4},  // a window narrower than its buttons: they overflow, no negative sizes
  };
  for (const Row& row : rows) {
    const std::vector<ScreenRect> places = LayOutButtons(row.count, row.windowWidth, 300);
    ASSERT_EQ(places.size(), static_cast<size_t>(row.count));
    for (int i = 0; i < row.count; ++i) {
      const ScreenRect& r = places[static_cast<size_t>(i)];
      EXPECT_EQ(r.width, row.width) << row.count << " in " << row.windowWidth;
      // Buttons start one gap in from the left and stand one width plus one gap apart.
      EXPECT_EQ(r.x, row.gap + i * (row.width + row.gap)) << row.count << " in " << row.windowWidth;
      // The row sits 4 pixels above the given bottom edge, here 300.
      EXPECT_EQ(r.y, 300 - 4 - kButtonHeight);
      EXPECT_EQ(r.height, kButtonHeight);
    }
  }
  EXPECT_TRUE(LayOutButtons(0, 640, 300).empty());
}

// Each scroller takes a label of 14 and a slider of 32, 46 in all, stacked up from the bottom. If
// less than 100 would be left above, the slider becomes (height - 100) / count - 8 with a gap of
// 8, at least 4.
TEST(UserScreenLayout, ScrollersStackAtTheBottomAndShrinkToLeaveTheSurface100Pixels) {
  struct Row {
    int count, width, height;
    int firstTop, sliderHeight, gap;
  };
  const Row rows[] = {
      {1, 640, 480, 480 - 46, 32, 14}, {3, 640, 480, 480 - 3 * 46, 32, 14},
      {3, 400, 238, 100, 32, 14},       // 238 - 138 = 100 is not below 100: full size
      {3, 400, 237, 102, 37, 8},        // 99 would be left: (237 - 100) / 3 - 8 = 37
      {3, 400, 200, 101, 25, 8},        // (200 - 100) / 3 - 8 = 25
      {3, 400, 60, 60 - 3 * 12, 4, 8},  // too small for anything: 4 pixels each, no negatives
  };
  for (const Row& row : rows) {
    const std::vector<ScrollerPlace> places = LayOutScrollers(row.count, row.width, row.height);
    ASSERT_EQ(places.size(), static_cast<size_t>(row.count));
    for (int i = 0; i < row.count; ++i) {
      const ScrollerPlace& p = places[static_cast<size_t>(i)];
      // The first top is the height minus count times (slider plus gap): 237 - 3 * 45 = 102.
      const int top = row.firstTop + i * (row.sliderHeight + row.gap);
      // The label spans the width less 4 on each side and is as high as the gap; the slider sits
      // right below it.
      EXPECT_EQ(p.label, (ScreenRect{4, top, row.width - 8, row.gap})) << row.height << " #" << i;
      EXPECT_EQ(p.slider, (ScreenRect{4, top + row.gap, row.width - 8, row.sliderHeight}))
          << row.height << " #" << i;
    }
  }
}

TEST(UserScreenLayout, SliderPositionsAndValuesMapBothWays) {
  struct Row {
    double min, max;
    int position;
    double value;
  };
  const Row toValue[] = {
      {0, 10, 500, 5.0}, {0, 10, 0, 0.0}, {0, 10, 1000, 10.0}, {-5, 5, 250, -2.5}, {10, 0, 300, 7.0}};
  for (const Row& row : toValue)
    EXPECT_DOUBLE_EQ(ScrollerValueAt(row.min, row.max, row.position), row.value) << row.position;

  const double inf = std::numeric_limits<double>::infinity();
  struct Back {
    double min, max, value;
    std::optional<int> position;
  };
  // Going back rounds to the nearest position, 0.004 to 0 and 0.006 to 1, and holds it within 0 to
  // 1000; an empty or reversed range, NaN or infinity give no position, so the slider stays put.
  const Back toPosition[] = {
      {0, 10, 2.5, 250},
      {0, 10, 5.0, 500},
      {0, 10, 0.004, 0},
      {0, 10, 0.006, 1},
      {0, 10, 20, 1000},
      {0, 10, -3, 0},
      {0, 10, 1e308, 1000},
      {0, 10, -1e308, 0},
      {5, 5, 5, std::nullopt},   // no range: the slider stays
      {10, 0, 5, std::nullopt},  // max below min
      {0, 10, std::nan(""), std::nullopt},
      {0, 10, inf, std::nullopt},
  };
  for (const Back& row : toPosition)
    EXPECT_EQ(ScrollerPositionFor(row.min, row.max, row.value), row.position) << row.value;
}

TEST(UserScreenLayout, LabelsShowOneToThreeDecimals) {
  // Trailing zeros go down to one decimal and at most three are kept; -0.0001 shows as 0.0 without
  // a sign and 1e20 in exponent form.
  const std::pair<double, const char*> rows[] = {
      {5.0, "speed=5.0"},     {2.5, "speed=2.5"},     {1.23456, "speed=1.235"}, {1234.5, "speed=1234.5"},
      {-0.0001, "speed=0.0"}, {-7.25, "speed=-7.25"}, {1e20, "speed=1e+20"},    {0.001, "speed=0.001"},
  };
  for (const auto& [value, text] : rows) EXPECT_EQ(ScrollerLabelText("speed", value), text);
}

}  // namespace
}  // namespace busprobe
