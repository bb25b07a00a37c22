/*
 * Translates a format with a Translator, or keeps the English when there is none, then fills in
 * printf arguments.
 */
#include "tools/tool_text.h"

#include <cstdarg>
#include <cstdio>

#include "base/translator.h"

namespace busprobe {

const char* ToolTr(const Translator* translator, const char* english) {
  return translator != nullptr ? translator->translate(english) : english;
}

std::string ToolText(const Translator* translator, const char* format, ...) {
  const char* translated = ToolTr(translator, format);
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // A first pass measures the length; the copied list is needed because this pass uses up args. A
  // negative n gives an empty string.
  const int n = std::vsnprintf(nullptr, 0, translated, args);
  va_end(args);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  // The +1 lets vsnprintf write its terminator into the slot std::string keeps after its last
  // character.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, translated, again);
  va_end(again);
  return out;
}

}  // namespace busprobe
