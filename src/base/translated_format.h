// Helpers for code that shows fixed English texts and printf formats through an optional
// Translator. A translated format is only used when it consumes the same arguments, in the same
// order, as the English one: a faulty language file must cost a translation, never read an
// argument of the wrong type.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "base/translator.h"

namespace busprobe {

// The text in the current language; `english` itself without a translator.
const char* TranslatedText(const Translator* translator, const char* english);
// The same for a printf format: the translation only when its signature equals the format's.
const char* TranslatedFormat(const Translator* translator, const char* format);

// Formats with the translated format.
std::string FormatTranslated(const Translator* translator, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
std::string FormatTranslatedV(const Translator* translator, const char* format, va_list args);

}  // namespace busprobe

namespace busprobe {

// The arguments of one printf call, kept so that the text can be worded later on another thread:
// threads other than the user-interface thread never ask the translator (the language may be
// switched meanwhile), they keep the format and its arguments for the thread that shows the line.
// `format` must outlive the capture (a string literal). A format with "*" widths or "%n" is kept
// as its English text only.
class CapturedPrintf {
 public:
  CapturedPrintf() = default;
  CapturedPrintf(const char* format, va_list args);
  static CapturedPrintf make(const char* format, ...) __attribute__((format(printf, 1, 2)));

  // The text with the translated format; English when there is no usable translation.
  std::string text(const Translator* translator) const;
  const std::string& english() const { return english_; }

 private:
  struct Argument {
    char conversion = 0;
    std::string length;  // "", "h", "hh", "l", "ll", "j", "z", "t", "L"
    long long integer = 0;
    unsigned long long unsignedInteger = 0;
    long double real = 0;
    std::string string;
    const void* pointer = nullptr;
  };
  std::string render(const char* format) const;

  const char* format_ = nullptr;
  bool replayable_ = false;
  std::vector<Argument> arguments_;
  std::string english_;
};

}  // namespace busprobe
