/*
 * Formats printf-style arguments into a std::string, optionally after swapping the format for its
 * translation, so the translated format receives the same arguments as the English one.
 */
#include "firmware/text_format.h"

#include <cstdarg>
#include <cstdio>

#include "base/translator.h"

namespace busprobe {
namespace {

std::string FormatV(const char* format, va_list args) {
  char small[256];
  va_list again;
  // vsnprintf consumes a va_list, so a copy is kept for a possible second pass.
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  std::string out;
  if (n < 0) {
    va_end(again);
    return out;
  }
  // The first pass into 256 bytes returns the full length n. Only a longer text is formatted a
  // second time, straight into the string's own buffer.
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.assign(small, static_cast<std::size_t>(n));
  } else {
    out.resize(static_cast<std::size_t>(n));
    // The size passed is out.size() + 1 to make room for the NUL that vsnprintf writes past the
    // last character.
    std::vsnprintf(out.data(), out.size() + 1, format, again);
  }
  va_end(again);
  return out;
}

}  // namespace

std::string FirmwareText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = FormatV(format, args);
  va_end(args);
  return out;
}

const char* FirmwareTr(const Translator* translator, const char* english) {
  return translator != nullptr ? translator->translate(english) : english;
}

std::string FirmwareTrText(const Translator* translator, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = FormatV(FirmwareTr(translator, format), args);
  va_end(args);
  return out;
}

}  // namespace busprobe
