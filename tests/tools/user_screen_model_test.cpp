// The user screen's state: text placement with the fixed metric (a line of the default font is
// 12 pixels high, a character 7 wide), what the surface keeps, events, and absurd numbers.
#include "tools/user_screen_model.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>

namespace busprobe {
namespace {

struct Drawn {
  int x, y;
  std::string text;
  bool operator==(const Drawn&) const = default;
};

std::vector<Drawn> TextItems(const UserScreen& screen) {
  std::vector<Drawn> out;
  for (const SurfaceItem& item : screen.surface().items())
    if (item.kind == SurfaceItem::Kind::kText) out.push_back({item.rect.x, item.rect.y, item.text});
  return out;
}

UserScreen OpenScreen(int width = 400, int height = 300) {
  UserScreen screen;
  UserScreenOpening o;
  o.width = width;
  o.height = height;
  screen.open(o);
  return screen;
}

TEST(UserScreenModel, TextMovesTheCursorByLinesWithAndWithoutLineFeed) {
  struct Row {
    const char* text;
    bool lineFeed;
    std::vector<Drawn> drawn;
    int endX, endY;
  };
  const Row rows[] = {
      {"A\nB", true, {{10, 20, "A"}, {10, 32, "B"}}, 10, 44},
      {"ab", false, {{10, 20, "ab"}}, 24, 20},
      {"ab\ncd", false, {{10, 20, "ab"}, {10, 32, "cd"}}, 24, 32},
      {"", true, {}, 10, 32},  // an empty text is one empty line
      {"", false, {}, 10, 20},
      {"A\r\nB\n\rC", true, {{10, 20, "A"}, {10, 32, "B"}, {10, 44, "C"}}, 10, 56},  // pairs break once
      {"A\n\nB", true, {{10, 20, "A"}, {10, 44, "B"}}, 10, 56},                      // a blank line
      {"A\r\n", false, {{10, 20, "A"}}, 10, 32},
      {"A\n", true, {{10, 20, "A"}}, 10, 32},  // a closing break is not one more line
  };
  for (const Row& row : rows) {
    UserScreen screen = OpenScreen();
    screen.moveTo(10, 20);
    screen.write(row.text, row.lineFeed);
    EXPECT_EQ(TextItems(screen), row.drawn) << row.text;
    EXPECT_EQ(screen.cursorX(), row.endX) << row.text;
    EXPECT_EQ(screen.cursorY(), row.endY) << row.text;
  }

  // Without a line feed the next print goes on behind the text; a bigger font moves further.
  UserScreen screen = OpenScreen();
  screen.write("ab", false);
  screen.setFont("Arial", 20, kFontBold);  // 20 * 110 / 72 = 30 pixels
  screen.write("c", true);
  EXPECT_EQ(TextItems(screen), (std::vector<Drawn>{{0, 0, "ab"}, {14, 0, "c"}}));
  EXPECT_EQ(screen.cursorY(), 30);
  EXPECT_EQ(screen.font(), (UserScreenFont{"Arial", 30, kFontBold}));
  screen.setFont("", 0, 0);  // name and size kept, the style as given
  EXPECT_EQ(screen.font(), (UserScreenFont{"Arial", 30, 0}));
  screen.resetFont();
  EXPECT_EQ(screen.font(), UserScreenFont{});
}

TEST(UserScreenModel, TheSurfaceForgetsWhatIsHidden) {
  UserScreen screen = OpenScreen();
  // A value rewritten in place stays one item.
  for (int i = 0; i < 1000; ++i) {
    screen.moveTo(10, 10);
    screen.write(i % 2 ? "12.5" : "99.0", true);
  }
  EXPECT_EQ(TextItems(screen), (std::vector<Drawn>{{10, 10, "12.5"}}));

  // ClearEOL clears as high as a line from the cursor to the right edge, in the given colour.
  screen.moveTo(100, 40);
  screen.write("kept", true);
  screen.moveTo(5, 10);
  screen.clearToEndOfLine(0x0000FF);
  EXPECT_EQ(TextItems(screen), (std::vector<Drawn>{{100, 40, "kept"}}));
  const SurfaceItem& fill = screen.surface().items().back();
  EXPECT_EQ(fill.rect, (ScreenRect{5, 10, 395, 12}));
  EXPECT_EQ(fill.background, 0x0000FFu);
  screen.clearToEndOfLine(-1);
  EXPECT_EQ(screen.surface().items().back().background, kScreenWhite);

  // Text wholly off the surface is not kept; text partly on it is.
  screen.moveTo(-100, 10);
  screen.write("gone", true);
  screen.moveTo(395, 290);
  screen.write("edge", true);
  EXPECT_EQ(TextItems(screen).back(), (Drawn{395, 290, "edge"}));
  EXPECT_EQ(TextItems(screen).size(), 2u);

  // ClearScreen keeps the window's colours and leaves one fill.
  screen.clear(0x00FF00, 0x000000);
  ASSERT_EQ(screen.surface().items().size(), 1u);
  EXPECT_EQ(screen.surface().items().front().background, 0x000000u);
  EXPECT_EQ(screen.cursorX(), 0);

  // However a script scatters text, the list stays bounded.
  for (int i = 0; i < 5000; ++i) {
    screen.moveTo(i % 397, (i / 397) % 297);
    screen.write("x", false);
  }
  EXPECT_LE(screen.surface().items().size(), UserScreenSurface::kMaxItems);
}

TEST(UserScreenModel, ButtonsAndScrollersRaiseEventsTheInterpreterTakesOnce) {
  UserScreen screen = OpenScreen(640, 480);
  EXPECT_TRUE(screen.setButton(1, "Go", "gosub Go"));
  EXPECT_TRUE(screen.setButton(2, " hidden", "never"));
  EXPECT_TRUE(screen.setButton(3, "Stop", "x := 0"));
  EXPECT_FALSE(screen.setButton(7, "Bad", ""));
  EXPECT_FALSE(screen.setButton(0, "Bad", ""));
  // Two visible: 150 wide, gaps of (640 - 300) / 4 = 85, at the bottom.
  EXPECT_EQ(screen.buttonPlace(1), (ScreenRect{85, 480 - 29, 150, kButtonHeight}));
  EXPECT_EQ(screen.buttonPlace(2), ScreenRect{});
  EXPECT_EQ(screen.buttonPlace(3).x, 85 + 150 + 85);

  UserScreenEvent event;
  screen.clickButton(2);  // hidden: nothing
  EXPECT_FALSE(screen.takeEvent(event));
  screen.clickButton(1);
  screen.clickButton(3);  // the last click counts
  ASSERT_TRUE(screen.takeEvent(event));
  EXPECT_EQ(event.command, "x := 0");
  EXPECT_TRUE(event.variable.empty());
  EXPECT_FALSE(screen.takeEvent(event));

  EXPECT_FALSE(screen.setScroller(4, "v", 0, 1, ""));
  EXPECT_TRUE(screen.setScroller(1, "speed", 0, 10, "gosub Speed"));
  // The button row moves up above the scroller.
  EXPECT_EQ(screen.buttonPlace(1).y, 480 - 46 - 29);
  std::map<std::string, double> variables;
  const auto lookup = [&variables](const std::string& name) -> std::optional<double> {
    const auto it = variables.find(name);
    return it == variables.end() ? std::nullopt : std::optional<double>(it->second);
  };

  // The user moves to the middle: 5.0, one event.
  screen.moveScroller(1, 500);
  // Not taken yet: the program's value does not pull the slider back.
  variables["speed"] = 1.0;
  EXPECT_FALSE(screen.followVariables(lookup));
  ASSERT_TRUE(screen.takeEvent(event));
  EXPECT_EQ(event.command, "gosub Speed");
  EXPECT_EQ(event.variable, "speed");
  EXPECT_DOUBLE_EQ(event.value, 5.0);
  EXPECT_FALSE(screen.takeEvent(event));
  screen.moveScroller(1, 500);  // the same value again: no event
  EXPECT_FALSE(screen.takeEvent(event));

  // The program writes 2.5: the slider goes to 250 without an event.
  variables["speed"] = 2.5;
  EXPECT_TRUE(screen.followVariables(lookup));
  EXPECT_EQ(screen.scroller(1).position, 250);
  EXPECT_FALSE(screen.takeEvent(event));
  EXPECT_FALSE(screen.followVariables(lookup));  // nothing new

  // Opening again hides the controls and forgets what was pending.
  screen.clickButton(1);
  screen.open(UserScreenOpening{});
  EXPECT_FALSE(screen.takeEvent(event));
  EXPECT_FALSE(screen.button(1).visible);
  EXPECT_FALSE(screen.scrollerPlace(1).has_value());

  // The user's close: no events any more, the flag is taken once.
  screen.setButton(1, "Go", "gosub Go");
  screen.clickButton(1);
  screen.closeByUser();
  EXPECT_FALSE(screen.isOpen());
  EXPECT_FALSE(screen.takeEvent(event));
  EXPECT_TRUE(screen.takeClosedByUser());
  EXPECT_FALSE(screen.takeClosedByUser());
}

TEST(UserScreenModel, AbsurdNumbersGiveAUsableScreen) {
  UserScreen screen;
  // Nothing is drawn while no window exists.
  screen.write("lost", true);
  screen.clearToEndOfLine(0);
  EXPECT_TRUE(screen.surface().items().empty());
  EXPECT_EQ(screen.dump(), "");

  UserScreenOpening o;
  o.x = INT_MAX;
  o.y = 5;
  o.width = -5;
  o.height = 2000000000;
  o.backgroundColour = 0x7F123456;  // only the colour bits count
  o.title = std::string(400, 't');
  ASSERT_TRUE(screen.open(o));
  EXPECT_EQ(screen.opening().width, kMinScreenSize);
  EXPECT_EQ(screen.opening().height, kMaxScreenSize);
  EXPECT_EQ(screen.opening().x, kScreenCoordinateLimit);
  EXPECT_EQ(screen.opening().title.size(), kUserScreenTitleChars);
  EXPECT_EQ(screen.backgroundColour(), 0x123456u);

  screen.moveTo(INT_MAX, INT_MIN);
  EXPECT_EQ(screen.cursorX(), kScreenCoordinateLimit);
  EXPECT_EQ(screen.cursorY(), -kScreenCoordinateLimit);
  for (int i = 0; i < 10; ++i) screen.write(std::string(300, 'w'), false);
  EXPECT_EQ(screen.cursorX(), kScreenCoordinateLimit);
  screen.clearToEndOfLine(0);

  screen.setFont(std::string(50, 'F'), 2000000000, -1);
  EXPECT_EQ(screen.font().height, kMaxFontHeight);
  EXPECT_EQ(screen.font().name.size(), kFontNameChars);
  EXPECT_EQ(screen.font().style, kFontUnderline | kFontBold | kFontItalic);
  EXPECT_EQ(FontHeightForPoints(8), 12);
  EXPECT_EQ(FontHeightForPoints(-3), 1);

  screen.moveScroller(1, 500);  // not defined: nothing
  screen.setScroller(2, "v", 0, 1e308, "");
  screen.moveScroller(2, 99999);
  EXPECT_EQ(screen.scroller(2).position, kSliderPositions);
  EXPECT_TRUE(std::isfinite(screen.scroller(2).value));
  screen.clickButton(100);
  UserScreenEvent event;
  EXPECT_TRUE(screen.takeEvent(event));  // the scroller's
  EXPECT_FALSE(screen.takeEvent(event));
}

TEST(UserScreenModel, TheDumpListsWindowTextAndControls) {
  UserScreen screen = OpenScreen(400, 300);
  screen.moveTo(10, 20);
  screen.write("Hello, panel", true);
  screen.setButton(2, "Start", "gosub Start");
  screen.setScroller(3, "speed", 0, 10, "");
  screen.moveScroller(3, 250);
  screen.setMousePosition(17, 33);
  EXPECT_EQ(screen.mouseClipboardText(), "MoveTo(17,33)");
  EXPECT_EQ(screen.dump(),
            "window -1 -1 400 300 Busprobe\n"
            "text 10 20 84 12 Hello, panel\n"
            "button 2 83 225 150 25 Start\n"
            "scroller 3 4 268 392 32 speed=2.5\n");
}

}  // namespace
}  // namespace busprobe
