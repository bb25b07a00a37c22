/*
 * Keeps the drawing surface as a bounded deque of fill and text items rather than as pixels. reset
 * sets the size, clears the list and adds one fill over the whole surface. fill and addText build
 * an item and pass it to add. add clips the item to the surface and drops it when none of it is on
 * the surface. Otherwise it removes every older item whose visible part the new one covers,
 * numbers it, appends it and trims the front of the list beyond kMaxItems.
 */
#include "tools/user_screen_surface.h"

#include <algorithm>

namespace busprobe {

namespace {

bool Empty(const ScreenRect& r) {
  return r.width <= 0 || r.height <= 0;
}

bool Contains(const ScreenRect& outer, const ScreenRect& inner) {
  // Right and bottom edges are summed in 64 bits, so an x or width near INT_MAX cannot overflow
  // the comparison.
  return inner.x >= outer.x && inner.y >= outer.y &&
         int64_t{inner.x} + inner.width <= int64_t{outer.x} + outer.width &&
         int64_t{inner.y} + inner.height <= int64_t{outer.y} + outer.height;
}

}  // namespace

void UserScreenSurface::reset(int width, int height, ScreenColour background) {
  // A negative size becomes 0, so the background fill below clips to empty and the list stays
  // empty.
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  items_.clear();
  fill({0, 0, width_, height_}, background);
}

ScreenRect UserScreenSurface::clipped(const ScreenRect& r) const {
  const int64_t left = std::max<int64_t>(r.x, 0);
  const int64_t top = std::max<int64_t>(r.y, 0);
  // A negative width counts as 0; e.g. x -5, width 20 on a 10-wide surface gives left 0, right
  // min(15, 10) = 10, width 10.
  const int64_t right = std::min<int64_t>(int64_t{r.x} + std::max(r.width, 0), width_);
  const int64_t bottom = std::min<int64_t>(int64_t{r.y} + std::max(r.height, 0), height_);
  if (right <= left || bottom <= top) return {};
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
          static_cast<int>(bottom - top)};
}

void UserScreenSurface::fill(const ScreenRect& rect, ScreenColour colour) {
  SurfaceItem item;
  item.kind = SurfaceItem::Kind::kFill;
  // A fill keeps only its clipped rectangle, while a text item keeps the rectangle as given and
  // gets its visible part in add.
  item.rect = clipped(rect);
  item.background = colour & 0xFFFFFF;
  add(std::move(item));
}

void UserScreenSurface::addText(const ScreenRect& rect, std::string text, const UserScreenFont& font,
                                ScreenColour foreground, ScreenColour background) {
  if (text.empty()) return;
  SurfaceItem item;
  item.kind = SurfaceItem::Kind::kText;
  item.rect = rect;
  item.text = std::move(text);
  item.font = font;
  item.foreground = foreground & 0xFFFFFF;
  item.background = background & 0xFFFFFF;
  add(std::move(item));
}

void UserScreenSurface::add(SurfaceItem item) {
  item.visible = clipped(item.rect);
  if (Empty(item.visible)) return;
  // Whatever the new item hides completely is gone from the picture.
  items_.erase(std::remove_if(items_.begin(), items_.end(),
                              [&](const SurfaceItem& old) { return Contains(item.visible, old.visible); }),
               items_.end());
  // Only kept items take a number, so items dropped as off-surface leave no gaps in the sequence.
  item.sequence = next_++;
  items_.push_back(std::move(item));
  while (items_.size() > kMaxItems) items_.pop_front();
}

}  // namespace busprobe
