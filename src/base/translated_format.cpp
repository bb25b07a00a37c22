#include "base/translated_format.h"

#include <cstdio>

namespace busprobe {

const char* TranslatedText(const Translator* translator, const char* english) {
  return translator ? translator->translate(english) : english;
}

std::string FormatTranslatedV(const Translator* translator, const char* format, va_list args) {
  const char* used = TranslatedText(translator, format);
  va_list measure;
  va_copy(measure, args);
  const int size = std::vsnprintf(nullptr, 0, used, measure);
  va_end(measure);
  if (size <= 0) return std::string();
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), used, args);
  text.resize(static_cast<size_t>(size));
  return text;
}

std::string FormatTranslated(const Translator* translator, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatTranslatedV(translator, format, args);
  va_end(args);
  return text;
}

}  // namespace busprobe
