// The user screen: the operator panel a script opens, with a drawing surface for text, up to six
// buttons and up to three value scrollers. Script words (app/user_screen_subsystem) drive it; the
// window (gui/user_screen_window) shows it and reports the user's clicks, slider moves, mouse
// position and close; the interpreter takes the events between lines. Everything here is the
// screen's state: the window only draws it, and a headless run has the same screen without one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tools/user_screen_layout.h"
#include "tools/user_screen_metrics.h"
#include "tools/user_screen_surface.h"

namespace busprobe {

inline constexpr int kUserScreenButtons = 6;
inline constexpr int kUserScreenScrollers = 3;
inline constexpr std::size_t kUserScreenTitleChars = 255;
inline constexpr std::size_t kButtonCaptionChars = 39;
inline constexpr std::size_t kButtonCommandChars = 511;
inline constexpr std::size_t kScrollerNameChars = 39;
inline constexpr std::size_t kScrollerCommandChars = 39;
inline constexpr std::size_t kFontNameChars = 19;
inline constexpr std::size_t kScreenLineChars = 255;
// Window sizes are held in this range, coordinates within +-kScreenCoordinateLimit: a script's
// absurd numbers give a usable window and cannot overflow the cursor's arithmetic.
inline constexpr int kMinScreenSize = 50;
inline constexpr int kMaxScreenSize = 4096;
inline constexpr int kScreenCoordinateLimit = 1000000;
inline constexpr int kMaxFontHeight = 1000;

struct UserScreenOpening {
  std::string title = "Busprobe";
  int x = -1;  // negative x or y: centred on the screen
  int y = -1;
  int width = 640;
  int height = 480;
  int64_t textColour = -1;        // negative: black
  int64_t backgroundColour = -1;  // negative: white
  bool modal = false;             // ModalWindow
};

struct UserScreenButton {
  std::string caption;
  std::string command;
  bool visible = false;
};

struct UserScreenScroller {
  std::string name;
  std::string command;
  double min = 0;
  double max = 0;
  double value = 0;
  int position = 0;  // 0..kSliderPositions
  bool defined = false;
  bool changed = false;  // moved by the user, not yet taken by the interpreter
};

// One event for the interpreter: a button's command, or a scroller's command after its variable
// has been set to `value`.
struct UserScreenEvent {
  std::string command;
  std::string variable;  // empty for a button
  double value = 0;
};

class UserScreen {
 public:
  // Null: the fixed metric.
  explicit UserScreen(const UserScreenMetrics* metrics = nullptr);

  // The window measures with the real fonts; null goes back to the fixed metric.
  void setMetrics(const UserScreenMetrics* metrics);
  const UserScreenMetrics& metrics() const { return *metrics_; }

  // --- the script's side
  // Opens (or re-initialises) the screen: title, place and size, every control hidden, a clear
  // surface in the given colours, cursor and margin at 0, no pending event. True: it is open.
  bool open(const UserScreenOpening& opening);
  void close();
  bool isOpen() const { return open_; }
  // The cursor and margin to 0, the colours as given (negative: black text on white), the whole
  // surface in the background colour.
  void clear(int64_t textColour, int64_t backgroundColour);
  // From the cursor to the right edge, as high as a "Q" of the current font, in `colour`
  // (negative: white).
  void clearToEndOfLine(int64_t colour);
  void moveTo(int x, int y);
  // An empty name keeps the name, a size not above 0 keeps the height; style as given.
  void setFont(std::string_view name, int64_t sizePoints, int style);
  // A program start: "Courier New", 8 points, plain.
  void resetFont();
  // print: with a line feed every line ends with a new line; without, the cursor stays behind the
  // text of the last line. Lines break at CR, LF, CR LF and LF CR.
  void write(std::string_view text, bool lineFeed);
  // n 1..6; false for another number. A caption that begins with a character above blank shows
  // the button.
  bool setButton(int n, std::string_view caption, std::string_view command);
  // n 1..3; false for another number.
  bool setScroller(int n, std::string_view name, double min, double max, std::string_view command);
  // The program changed scrollers' variables: each defined scroller the user has not just moved
  // follows the value `valueOf` reports for its name (none: the variable is missing or holds no
  // number). True when a slider moved.
  bool followVariables(const std::function<std::optional<double>(const std::string& name)>& valueOf);

  // --- the user's side (the window)
  void clickButton(int n);
  // Slider n moved by the user to `position` (0..1000). The window sets its sliders to the
  // positions the program gave them with their signals blocked, so that only the user's moves
  // come here and raise events.
  void moveScroller(int n, int position);
  // The window was closed by its user while open.
  void closeByUser();
  void setMousePosition(int x, int y);
  // Where the mouse was last seen over the surface; -1: not yet.
  int mouseX() const { return mouseX_; }
  int mouseY() const { return mouseY_; }
  bool mouseKnown() const { return mouseX_ >= 0 && mouseY_ >= 0; }
  // What the context menu's "Copy mouse pos as ..." copies: "MoveTo(x,y)".
  std::string mouseClipboardText() const;

  // --- the interpreter's side
  // The next event (the button clicked last, then changed scrollers in number order); taking it
  // clears it. False when none is pending or the screen is closed.
  bool takeEvent(UserScreenEvent& event);
  // Set by closeByUser, cleared by open and by taking it.
  bool takeClosedByUser();

  // --- what the window and the dump read
  const UserScreenOpening& opening() const { return opening_; }
  const UserScreenSurface& surface() const { return surface_; }
  const UserScreenFont& font() const { return font_; }
  int cursorX() const { return cursorX_; }
  int cursorY() const { return cursorY_; }
  int margin() const { return margin_; }
  ScreenColour textColour() const { return textColour_; }
  ScreenColour backgroundColour() const { return backgroundColour_; }
  const UserScreenButton& button(int n) const { return buttons_[static_cast<std::size_t>(n - 1)]; }
  const UserScreenScroller& scroller(int n) const { return scrollers_[static_cast<std::size_t>(n - 1)]; }
  // Places of the visible buttons and defined scrollers (zero rectangles for the others).
  ScreenRect buttonPlace(int n) const;
  std::optional<ScrollerPlace> scrollerPlace(int n) const;
  // Counts that tell the window what to do again: a new opening (size, title, new surface), a
  // change of the controls (captions, layout, slider positions, labels).
  uint64_t openings() const { return openings_; }
  uint64_t controlChanges() const { return controlChanges_; }

  // One line per item: "window X Y W H title", then "text X Y W H text" for each text item in
  // drawing order, "button N X Y W H caption" and "scroller N X Y W H label"; nothing while closed.
  std::string dump() const;

 private:
  void drawPart(std::string_view part);
  void newLine(std::string_view part);
  void layOut() { ++controlChanges_; }

  FixedUserScreenMetrics fixed_;
  const UserScreenMetrics* metrics_;
  UserScreenOpening opening_;
  UserScreenSurface surface_;
  bool open_ = false;
  bool closedByUser_ = false;
  UserScreenFont font_;
  int cursorX_ = 0;
  int cursorY_ = 0;
  int margin_ = 0;
  ScreenColour textColour_ = kScreenBlack;
  ScreenColour backgroundColour_ = kScreenWhite;
  std::array<UserScreenButton, kUserScreenButtons> buttons_;
  std::array<UserScreenScroller, kUserScreenScrollers> scrollers_;
  int pendingButton_ = 0;
  int mouseX_ = -1;
  int mouseY_ = -1;
  uint64_t openings_ = 0;
  uint64_t controlChanges_ = 0;
};

// Points to pixels as SetFont converts them: size * 110 / 72, held in 1..kMaxFontHeight.
int FontHeightForPoints(int64_t points);

}  // namespace busprobe
