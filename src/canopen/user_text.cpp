/*
 * Formats a translated printf-style message into a std::string, whatever its length.
 */
#include "canopen/user_text.h"

#include <cstdarg>
#include <cstdio>

namespace busprobe {

std::string FormatUserText(const Translator* translator, const char* format, ...) {
  const char* shown = UserText(translator, format);
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so a copy is kept for a second pass when the text does not
  // fit in 256 bytes: for n = 300 the string grows to 301 for the NUL and is then cut to 300. A
  // negative n gives an empty string.
  va_copy(again, args);
  char text[256];
  const int n = std::vsnprintf(text, sizeof text, shown, args);
  va_end(args);
  std::string out;
  if (n >= 0 && static_cast<size_t>(n) < sizeof text) {
    out.assign(text, static_cast<size_t>(n));
  } else if (n >= 0) {
    // Paths make some lines long; they are shown whole.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), shown, again);
    out.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

}  // namespace busprobe
