#include "canopen/user_text.h"

#include <cstdarg>
#include <cstdio>

namespace busprobe {

std::string FormatUserText(const Translator* translator, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, TranslatedText(translator, format), args);
  va_end(args);
  if (n < 0) return {};
  return std::string(text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
}

}  // namespace busprobe
