/*
 * Holds the user screen's state for the script, the window and the interpreter. Script calls such
 * as open, write and setButton change the surface, the cursor and the controls; the window's calls
 * (clickButton, moveScroller, closeByUser) record user actions; takeEvent hands these to the
 * interpreter one at a time. Button and scroller places are worked out on demand from which
 * controls are shown, and layOut only counts changes so the window knows to redo its controls.
 * Text width and height come from the injected metrics, or from fixed ones when none is set.
 */
#include "tools/user_screen_model.h"

#include <algorithm>
#include <cstdio>

namespace busprobe {

namespace {

int HoldCoordinate(int v) {
  return std::clamp(v, -kScreenCoordinateLimit, kScreenCoordinateLimit);
}

// Negative means the fallback; otherwise only the low 24 bits are kept, so 0x1FF0000 becomes
// 0xFF0000.
ScreenColour ColourOr(int64_t colour, ScreenColour fallback) {
  return colour < 0 ? fallback : static_cast<ScreenColour>(colour & 0xFFFFFF);
}

// Keeps at most `limit` bytes of the text.
std::string Cut(std::string_view text, std::size_t limit) {
  return std::string(text.substr(0, limit));
}

void AppendLine(std::string& out, const char* kind, int number, const ScreenRect& r,
                const std::string& text) {
  char head[96];
  // Buttons and scrollers pass their number; window and text lines pass 0 and get none.
  if (number > 0)
    std::snprintf(head, sizeof head, "%s %d %d %d %d %d ", kind, number, r.x, r.y, r.width, r.height);
  else
    std::snprintf(head, sizeof head, "%s %d %d %d %d ", kind, r.x, r.y, r.width, r.height);
  out += head;
  out += text;
  out += '\n';
}

}  // namespace

int FontHeightForPoints(int64_t points) {
  // Points are held in range before the multiplication so it cannot overflow. Example: 8 points
  // give 880 / 72 = 12 pixels.
  const int64_t clampedPoints = std::clamp<int64_t>(points, 1, 1000000);
  return static_cast<int>(std::clamp<int64_t>(clampedPoints * 110 / 72, 1, kMaxFontHeight));
}

// The metrics object is only pointed to; the window's one must outlive its use here.
UserScreen::UserScreen(const UserScreenMetrics* metrics) : metrics_(metrics ? metrics : &fixed_) {}

void UserScreen::setMetrics(const UserScreenMetrics* metrics) {
  metrics_ = metrics ? metrics : &fixed_;
}

bool UserScreen::open(const UserScreenOpening& opening) {
  // Captions and commands stay stored; only their visibility and definition are dropped below.
  opening_ = opening;
  opening_.title = Cut(opening.title, kUserScreenTitleChars);
  // A negative x or y is kept as -1, meaning centred.
  opening_.x = opening.x < 0 ? -1 : HoldCoordinate(opening.x);
  opening_.y = opening.y < 0 ? -1 : HoldCoordinate(opening.y);
  opening_.width = std::clamp(opening.width, kMinScreenSize, kMaxScreenSize);
  opening_.height = std::clamp(opening.height, kMinScreenSize, kMaxScreenSize);
  // Set before clear, which fills the surface only while open.
  open_ = true;
  closedByUser_ = false;
  for (UserScreenButton& b : buttons_) b.visible = false;
  for (UserScreenScroller& s : scrollers_) {
    s.defined = false;
    s.changed = false;
  }
  pendingButton_ = 0;
  mouseX_ = mouseY_ = -1;
  surface_.reset(opening_.width, opening_.height, kScreenWhite);
  ++openings_;
  clear(opening.textColour, opening.backgroundColour);
  layOut();
  return open_;
}

void UserScreen::close() {
  if (!open_) return;
  open_ = false;
  pendingButton_ = 0;
  // The font, captions and scroller settings are kept for the next open.
  surface_.reset(0, 0, kScreenWhite);
  layOut();
}

void UserScreen::clear(int64_t textColour, int64_t backgroundColour) {
  // Cursor and colours are reset even while closed.
  cursorX_ = cursorY_ = margin_ = 0;
  textColour_ = ColourOr(textColour, kScreenBlack);
  backgroundColour_ = ColourOr(backgroundColour, kScreenWhite);
  if (!open_) return;
  surface_.fill({0, 0, surface_.width(), surface_.height()}, backgroundColour_);
}

void UserScreen::clearToEndOfLine(int64_t colour) {
  if (!open_) return;
  const int height = metrics_->measure(font_, "Q").height;
  surface_.fill({cursorX_, cursorY_, std::max(surface_.width() - cursorX_, 0), height},
                ColourOr(colour, kScreenWhite));
}

void UserScreen::moveTo(int x, int y) {
  // The margin follows x, so each new line returns to this column.
  cursorX_ = margin_ = HoldCoordinate(x);
  cursorY_ = HoldCoordinate(y);
}

void UserScreen::setFont(std::string_view name, int64_t sizePoints, int style) {
  if (!name.empty()) font_.name = Cut(name, kFontNameChars);
  if (sizePoints > 0) font_.height = FontHeightForPoints(sizePoints);
  font_.style = style & (kFontUnderline | kFontBold | kFontItalic);
}

void UserScreen::resetFont() {
  font_ = UserScreenFont{};
}

void UserScreen::drawPart(std::string_view part) {
  const std::string text = Cut(part, kScreenLineChars);
  const TextExtent size = metrics_->measure(font_, text);
  surface_.addText({cursorX_, cursorY_, size.width, size.height}, text, font_, textColour_,
                   backgroundColour_);
}

// Moves down by the line's measured height and back to the margin.
void UserScreen::newLine(std::string_view part) {
  const TextExtent size = metrics_->measure(font_, Cut(part, kScreenLineChars));
  cursorY_ = HoldCoordinate(cursorY_ + size.height);
  cursorX_ = margin_;
}

// Draws each piece between line breaks, then moves to the next line. Example: "ab\r\ncd" without
// line feed draws "ab", starts a new line, skips the LF paired with the CR, draws "cd" and leaves
// the cursor after "cd"; with line feed it also starts a new line after "cd".
void UserScreen::write(std::string_view text, bool lineFeed) {
  if (!open_) return;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    if (!end && text[i] != '\r' && text[i] != '\n') continue;
    const std::string_view part = text.substr(start, i - start);
    drawPart(part);
    if (end && !lineFeed) {
      cursorX_ = HoldCoordinate(cursorX_ + metrics_->measure(font_, Cut(part, kScreenLineChars)).width);
      break;
    }
    newLine(part);
    if (end) break;
    // CR LF and LF CR are one line break.
    if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != text[i]) ++i;
    start = i + 1;
    // A text that ends with a line break has nothing more to draw, with or without line feed.
    if (start == text.size()) break;
  }
}

bool UserScreen::setButton(int n, std::string_view caption, std::string_view command) {
  if (n < 1 || n > kUserScreenButtons) return false;
  UserScreenButton& b = buttons_[static_cast<std::size_t>(n - 1)];
  b.caption = Cut(caption, kButtonCaptionChars);
  b.command = Cut(command, kButtonCommandChars);
  // A caption that is empty or starts with a blank or control character hides the button.
  b.visible = !b.caption.empty() && static_cast<unsigned char>(b.caption[0]) > ' ';
  layOut();
  return true;
}

bool UserScreen::setScroller(int n, std::string_view name, double min, double max, std::string_view command) {
  if (n < 1 || n > kUserScreenScrollers) return false;
  UserScreenScroller& s = scrollers_[static_cast<std::size_t>(n - 1)];
  s.name = Cut(name, kScrollerNameChars);
  s.command = Cut(command, kScrollerCommandChars);
  s.min = min;
  s.max = max;
  s.defined = true;
  s.changed = false;
  // The slider keeps its earlier position, so the value is recomputed for the new range.
  s.value = ScrollerValueAt(min, max, s.position);
  layOut();
  return true;
}

bool UserScreen::followVariables(
    const std::function<std::optional<double>(const std::string& name)>& valueOf) {
  if (!open_) return false;
  bool moved = false;
  for (UserScreenScroller& s : scrollers_) {
    // A scroller with a user move not yet taken is skipped, so the program cannot overwrite that
    // move before the interpreter sees it.
    if (!s.defined || s.changed) continue;
    const std::optional<double> value = valueOf(s.name);
    if (!value || *value == s.value) continue;
    const std::optional<int> position = ScrollerPositionFor(s.min, s.max, *value);
    if (!position) continue;
    s.position = *position;
    s.value = *value;
    moved = true;
  }
  if (moved) layOut();
  return moved;
}

void UserScreen::clickButton(int n) {
  if (!open_ || n < 1 || n > kUserScreenButtons || !buttons_[static_cast<std::size_t>(n - 1)].visible) return;
  // Only one click is held; a later click replaces an earlier one not yet taken.
  pendingButton_ = n;
}

void UserScreen::moveScroller(int n, int position) {
  if (!open_ || n < 1 || n > kUserScreenScrollers) return;
  UserScreenScroller& s = scrollers_[static_cast<std::size_t>(n - 1)];
  if (!s.defined) return;
  s.position = std::clamp(position, 0, kSliderPositions);
  const double value = ScrollerValueAt(s.min, s.max, s.position);
  // A move that does not change the value raises no event.
  if (value == s.value) return;
  s.value = value;
  s.changed = true;
  layOut();
}

void UserScreen::closeByUser() {
  if (!open_) return;
  close();
  // Set after close, since close leaves the flag untouched.
  closedByUser_ = true;
}

void UserScreen::setMousePosition(int x, int y) {
  mouseX_ = x < 0 ? -1 : HoldCoordinate(x);
  mouseY_ = y < 0 ? -1 : HoldCoordinate(y);
}

std::string UserScreen::mouseClipboardText() const {
  char text[48];
  // While the mouse is unknown, the text holds -1 for both coordinates.
  std::snprintf(text, sizeof text, "MoveTo(%d,%d)", mouseX_, mouseY_);
  return text;
}

bool UserScreen::takeEvent(UserScreenEvent& event) {
  if (!open_) return false;
  // A pending button goes before any scroller; each call returns one event.
  if (pendingButton_ != 0) {
    event = {buttons_[static_cast<std::size_t>(pendingButton_ - 1)].command, {}, 0};
    pendingButton_ = 0;
    return true;
  }
  for (UserScreenScroller& s : scrollers_) {
    if (!s.defined || !s.changed) continue;
    s.changed = false;
    event = {s.command, s.name, s.value};
    return true;
  }
  return false;
}

bool UserScreen::takeClosedByUser() {
  const bool was = closedByUser_;
  closedByUser_ = false;
  return was;
}

ScreenRect UserScreen::buttonPlace(int n) const {
  if (!open_ || n < 1 || n > kUserScreenButtons || !buttons_[static_cast<std::size_t>(n - 1)].visible)
    return {};
  // n is visible, so index becomes its place among the visible buttons, counted from 0.
  int visible = 0;
  int index = -1;
  for (int i = 1; i <= kUserScreenButtons; ++i) {
    if (!buttons_[static_cast<std::size_t>(i - 1)].visible) continue;
    if (i == n) index = visible;
    ++visible;
  }
  // The row sits just above the scrollers, or at the bottom of the window without any.
  int bottom = opening_.height;
  for (int i = 1; i <= kUserScreenScrollers; ++i) {
    if (const std::optional<ScrollerPlace> place = scrollerPlace(i)) {
      bottom = place->label.y;
      break;
    }
  }
  return LayOutButtons(visible, opening_.width, bottom)[static_cast<std::size_t>(index)];
}

std::optional<ScrollerPlace> UserScreen::scrollerPlace(int n) const {
  if (!open_ || n < 1 || n > kUserScreenScrollers || !scrollers_[static_cast<std::size_t>(n - 1)].defined)
    return std::nullopt;
  // Defined scrollers are stacked in number order, n's place being its index among them.
  int defined = 0;
  int index = -1;
  for (int i = 1; i <= kUserScreenScrollers; ++i) {
    if (!scrollers_[static_cast<std::size_t>(i - 1)].defined) continue;
    if (i == n) index = defined;
    ++defined;
  }
  return LayOutScrollers(defined, opening_.width, opening_.height)[static_cast<std::size_t>(index)];
}

std::string UserScreen::dump() const {
  std::string out;
  // Closed screens dump nothing.
  if (!open_) return out;
  AppendLine(out, "window", 0, {opening_.x, opening_.y, opening_.width, opening_.height}, opening_.title);
  for (const SurfaceItem& item : surface_.items()) {
    if (item.kind == SurfaceItem::Kind::kText) AppendLine(out, "text", 0, item.rect, item.text);
  }
  for (int n = 1; n <= kUserScreenButtons; ++n) {
    if (button(n).visible) AppendLine(out, "button", n, buttonPlace(n), button(n).caption);
  }
  for (int n = 1; n <= kUserScreenScrollers; ++n) {
    if (const std::optional<ScrollerPlace> place = scrollerPlace(n))
      AppendLine(out, "scroller", n, place->slider, ScrollerLabelText(scroller(n).name, scroller(n).value));
  }
  return out;
}

}  // namespace busprobe
