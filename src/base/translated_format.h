// Helpers for code that shows fixed English texts and printf formats through an optional
// Translator: the format passes the translator before the data is filled in, so that a table row
// can match it (the data never can).
#pragma once

#include <cstdarg>
#include <string>

#include "base/translator.h"

namespace busprobe {

// The text in the current language; `english` itself without a translator.
const char* TranslatedText(const Translator* translator, const char* english);

// printf into a string, with `format` translated first (null translator: English).
std::string FormatTranslated(const Translator* translator, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
std::string FormatTranslatedV(const Translator* translator, const char* format, va_list args);

}  // namespace busprobe
