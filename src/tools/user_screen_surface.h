// The user screen's drawing surface as the list of what was drawn on it: text lines (drawn on
// their own background, as the screen always draws text) and filled rectangles. The window paints
// the items in order into its image; the headless dump lists the text items.
//
// An item that a later one covers completely can no longer be seen and is dropped, so a script
// that rewrites a value at one place, clears lines or the whole screen keeps the list short. Items
// that fall entirely outside the surface are not kept. The list holds at most kMaxItems; beyond
// that the oldest go (a window that keeps up with the list has painted them already).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "tools/user_screen_layout.h"
#include "tools/user_screen_metrics.h"

namespace busprobe {

// A colour value as scripts write it: 0xBBGGRR.
using ScreenColour = uint32_t;
inline constexpr ScreenColour kScreenBlack = 0x000000;
inline constexpr ScreenColour kScreenWhite = 0xFFFFFF;

struct SurfaceItem {
  enum class Kind { kText, kFill };
  Kind kind = Kind::kFill;
  uint64_t sequence = 0;  // 1, 2, ... in drawing order, never reused while the surface lives
  ScreenRect rect;
  ScreenRect visible;  // the part of rect on the surface
  std::string text;    // kText
  UserScreenFont font;
  ScreenColour foreground = kScreenBlack;
  ScreenColour background = kScreenWhite;
};

class UserScreenSurface {
 public:
  static constexpr std::size_t kMaxItems = 4096;

  // A new surface of that size, filled with `background`.
  void reset(int width, int height, ScreenColour background);
  int width() const { return width_; }
  int height() const { return height_; }

  void fill(const ScreenRect& rect, ScreenColour colour);
  void addText(const ScreenRect& rect, std::string text, const UserScreenFont& font, ScreenColour foreground,
               ScreenColour background);

  const std::deque<SurfaceItem>& items() const { return items_; }
  // The sequence number the next item gets.
  uint64_t nextSequence() const { return next_; }

 private:
  void add(SurfaceItem item);
  // The part of `rect` on the surface; empty (width or height 0) when none.
  ScreenRect clipped(const ScreenRect& rect) const;

  int width_ = 0;
  int height_ = 0;
  uint64_t next_ = 1;
  std::deque<SurfaceItem> items_;
};

}  // namespace busprobe
