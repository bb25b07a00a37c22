/*
 * Chooses between an English printf format and its translation, formats with the chosen one, and
 * captures printf calls for later wording. A translation is used only when PrintfConversions gives
 * it the same signature as the English format. CapturedPrintf formats the English text at once and
 * records each argument by its conversion letter and length modifier. render later feeds those
 * stored values to the translated format one conversion at a time, so the va_list itself is read
 * only on the capturing thread.
 */
#include "base/translated_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/printf_conversions.h"

namespace busprobe {

const char* TranslatedText(const Translator* translator, const char* english) {
  return translator != nullptr && english != nullptr ? translator->translate(english) : english;
}

const char* TranslatedFormat(const Translator* translator, const char* format) {
  const char* translated = TranslatedText(translator, format);
  // A result equal to the format pointer means there is no translation. The signature check
  // rejects, for example, a translation reading "%s" where the English reads "%d".
  if (translated == format || translated == nullptr) return format;
  return PrintfConversions(translated) == PrintfConversions(format) ? translated : format;
}

std::string FormatTranslatedV(const Translator* translator, const char* format, va_list args) {
  const char* used = TranslatedFormat(translator, format);
  va_list copy;
  // vsnprintf consumes the list, so the sizing pass uses a copy and the second pass uses the
  // original. A null buffer with size 0 returns the needed length without writing.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, used, copy);
  va_end(copy);
  if (n <= 0) return {};
  // The extra char holds the terminator, and the returned string takes exactly n characters.
  std::vector<char> buffer(static_cast<size_t>(n) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), used, args);
  return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string FormatTranslated(const Translator* translator, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatTranslatedV(translator, format, args);
  va_end(args);
  return text;
}

}  // namespace busprobe

namespace busprobe {

namespace {

// One conversion of a format: where it starts and ends, its length modifier and its letter.
struct Conversion {
  // begin points at the '%' and end just past the letter; star records a '*' width or precision.
  const char* begin = nullptr;
  const char* end = nullptr;
  std::string length;
  char letter = 0;
  bool star = false;
};

// The next conversion at or after `f` ("%%" is skipped); false at the end or a cut-off one.
bool NextConversion(const char*& f, Conversion& out) {
  for (; *f != '\0'; ++f) {
    if (*f != '%') continue;
    // Skipping both characters of "%%" keeps the second '%' from starting a conversion of its own.
    if (f[1] == '%') {
      ++f;
      continue;
    }
    out = Conversion{};
    out.begin = f++;
    for (; *f != '\0' && std::strchr("-+ #0123456789.*", *f); ++f) {
      if (*f == '*') out.star = true;
    }
    for (; *f != '\0' && std::strchr("hlLqjzt", *f); ++f) out.length += *f;
    // A conversion cut off by the end of the format ends the walk, just like the end itself.
    if (*f == '\0') return false;
    out.letter = *f++;
    out.end = f;
    return true;
  }
  return false;
}

}  // namespace

CapturedPrintf::CapturedPrintf(const char* format, va_list args) : format_(format) {
  va_list copy;
  // english_ is formatted from a copy so that the loop below can still read every argument from
  // args in order.
  va_copy(copy, args);
  english_ = FormatTranslatedV(nullptr, format, copy);
  va_end(copy);
  replayable_ = true;
  const char* f = format;
  Conversion c;
  // Each va_arg must use the type printf would read for that letter and modifier. A letter outside
  // the switch stops the loop, and text then returns english_.
  while (replayable_ && NextConversion(f, c)) {
    Argument a;
    a.conversion = c.letter;
    a.length = c.length;
    const std::string& l = c.length;
    switch (c.letter) {
      case 'd':
      case 'i':
        a.integer = l == "ll" || l == "q" ? va_arg(args, long long)
                    : l == "l"            ? va_arg(args, long)
                    : l == "j"            ? static_cast<long long>(va_arg(args, intmax_t))
                    : l == "z"            ? static_cast<long long>(va_arg(args, size_t))
                    : l == "t"            ? static_cast<long long>(va_arg(args, ptrdiff_t))
                                          : va_arg(args, int);
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        a.unsignedInteger = l == "ll" || l == "q" ? va_arg(args, unsigned long long)
                            : l == "l"            ? va_arg(args, unsigned long)
                            : l == "j"            ? static_cast<unsigned long long>(va_arg(args, uintmax_t))
                            : l == "z"            ? va_arg(args, size_t)
                            : l == "t"            ? static_cast<unsigned long long>(va_arg(args, ptrdiff_t))
                                                  : va_arg(args, unsigned);
        break;
      case 'c':
        a.integer = va_arg(args, int);
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        a.real = l == "L" ? va_arg(args, long double) : va_arg(args, double);
        break;
      case 's':
        // A null string is stored as "(null)", so render never hands a null pointer to %s.
        if (const char* s = va_arg(args, const char*))
          a.string = s;
        else
          a.string = "(null)";
        break;
      case 'p':
        a.pointer = va_arg(args, const void*);
        break;
      default:
        replayable_ = false;
        break;
    }
    // A '*' reads an extra int that is not captured here, which would shift every later argument,
    // so such a capture keeps only its English text.
    if (c.star) replayable_ = false;
    arguments_.push_back(std::move(a));
  }
}

CapturedPrintf CapturedPrintf::make(const char* format, ...) {
  va_list args;
  va_start(args, format);
  CapturedPrintf captured(format, args);
  va_end(args);
  return captured;
}

std::string CapturedPrintf::text(const Translator* translator) const {
  // A default-built capture has no format, and a non-replayable one has no usable arguments; both
  // give the stored English.
  if (!replayable_ || format_ == nullptr) return english_;
  const char* used = TranslatedFormat(translator, format_);
  // With no usable translation the stored English text is returned instead of being formatted
  // again.
  return used == format_ ? english_ : render(used);
}

std::string CapturedPrintf::render(const char* format) const {
  std::string out;
  const char* f = format;
  const char* literal = format;
  size_t index = 0;
  Conversion c;
  const auto appendLiteral = [&out](const char* from, const char* to) {
    for (const char* p = from; p < to; ++p) {
      out += *p;
      // Literal text between conversions may hold "%%", which NextConversion steps over; it is
      // collapsed to one '%' as printf would.
      if (*p == '%' && p + 1 < to && p[1] == '%') ++p;
    }
  };
  // Stopping when the arguments run out keeps render inside arguments_.
  while (NextConversion(f, c) && index < arguments_.size()) {
    appendLiteral(literal, c.begin);
    literal = c.end;
    // Each conversion is formatted alone from its own text. For example, "%08lx" is given the
    // stored value cast back to unsigned long, so the translated format's flags, width and
    // precision apply.
    const std::string conversion(c.begin, c.end);
    const Argument& a = arguments_[index++];
    char piece[2048];
    const char* s = conversion.c_str();
    const std::string& l = a.length;
    // The switch goes by the captured letter and modifier, which the equal signatures make match
    // the translated conversion.
    switch (a.conversion) {
      case 'd':
      case 'i':
        if (l == "ll" || l == "q")
          std::snprintf(piece, sizeof piece, s, a.integer);
        else if (l == "l")
          std::snprintf(piece, sizeof piece, s, static_cast<long>(a.integer));
        else if (l == "j")
          std::snprintf(piece, sizeof piece, s, static_cast<intmax_t>(a.integer));
        else if (l == "z")
          std::snprintf(piece, sizeof piece, s, static_cast<size_t>(a.integer));
        else if (l == "t")
          std::snprintf(piece, sizeof piece, s, static_cast<ptrdiff_t>(a.integer));
        else
          std::snprintf(piece, sizeof piece, s, static_cast<int>(a.integer));
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        if (l == "ll" || l == "q")
          std::snprintf(piece, sizeof piece, s, a.unsignedInteger);
        else if (l == "l")
          std::snprintf(piece, sizeof piece, s, static_cast<unsigned long>(a.unsignedInteger));
        else if (l == "j")
          std::snprintf(piece, sizeof piece, s, static_cast<uintmax_t>(a.unsignedInteger));
        else if (l == "z")
          std::snprintf(piece, sizeof piece, s, static_cast<size_t>(a.unsignedInteger));
        else if (l == "t")
          std::snprintf(piece, sizeof piece, s, static_cast<ptrdiff_t>(a.unsignedInteger));
        else
          std::snprintf(piece, sizeof piece, s, static_cast<unsigned>(a.unsignedInteger));
        break;
      case 'c':
        std::snprintf(piece, sizeof piece, s, static_cast<int>(a.integer));
        break;
      case 's':
        std::snprintf(piece, sizeof piece, s, a.string.c_str());
        break;
      case 'p':
        std::snprintf(piece, sizeof piece, s, a.pointer);
        break;
      // Only floating-point letters reach here, because any other letter makes the capture
      // non-replayable.
      default:
        if (l == "L")
          std::snprintf(piece, sizeof piece, s, a.real);
        else
          std::snprintf(piece, sizeof piece, s, static_cast<double>(a.real));
        break;
    }
    out += piece;
  }
  // Appends the text after the last conversion.
  appendLiteral(literal, literal + std::strlen(literal));
  return out;
}

}  // namespace busprobe
