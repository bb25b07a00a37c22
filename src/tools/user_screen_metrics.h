// How big a text is on the user screen. The screen's cursor moves by the sizes of what it draws,
// so scripts depend on them: the windows measure with the real fonts, while headless runs and
// tests measure with a fixed metric so that a script places its text the same way on every
// machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace busprobe {

// Style bits of SetFont.
inline constexpr int kFontUnderline = 1;
inline constexpr int kFontBold = 2;
inline constexpr int kFontItalic = 4;

struct UserScreenFont {
  std::string name = "Courier New";
  int height = 12;  // pixels (8 points)
  int style = 0;    // kFontUnderline | kFontBold | kFontItalic
  bool operator==(const UserScreenFont&) const = default;
};

struct TextExtent {
  int width = 0;
  int height = 0;
};

class UserScreenMetrics {
 public:
  virtual ~UserScreenMetrics() = default;
  // The size of one line of text (no line breaks) drawn in the font; the height is the font's
  // line height also for an empty text.
  virtual TextExtent measure(const UserScreenFont& font, std::string_view text) const = 0;
};

// Every character is as wide as three fifths of the font's height (at least one pixel) and a line
// is as high as the font; bytes of one UTF-8 character count once.
class FixedUserScreenMetrics final : public UserScreenMetrics {
 public:
  TextExtent measure(const UserScreenFont& font, std::string_view text) const override;
  static int characterWidth(int fontHeight);
};

}  // namespace busprobe
