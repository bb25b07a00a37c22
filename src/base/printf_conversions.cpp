#include "base/printf_conversions.h"

namespace busprobe {

namespace {
bool OneOf(char c, std::string_view set) {
  return set.find(c) != std::string_view::npos;
}
bool Digit(char c) {
  return c >= '0' && c <= '9';
}

// A Qt argument marker "%1".."%99" followed by anything that does not finish a printf
// conversion ("%1 kBit/s", "%2." at the end): the window texts use these. Returns the index after
// the number, or 0 when the text at `i` (just after '%') is not such a marker.
size_t QtArgumentEnd(std::string_view format, size_t i) {
  const size_t n = format.size();
  if (i >= n || format[i] < '1' || format[i] > '9') return 0;
  size_t end = i;
  while (end < n && Digit(format[end])) ++end;
  size_t j = end;
  if (j < n && format[j] == '.') {
    ++j;
    while (j < n && (Digit(format[j]) || format[j] == '*')) ++j;
  }
  while (j < n && OneOf(format[j], "hlLqjzt")) ++j;
  if (j < n && OneOf(format[j], "diouxXeEfFgGaAcspn")) return 0;
  return end;
}
}  // namespace

std::string PrintfConversions(std::string_view format) {
  std::string signature;
  const size_t n = format.size();
  for (size_t i = 0; i < n; ++i) {
    if (format[i] != '%') continue;
    if (++i < n && format[i] == '%') continue;
    if (const size_t end = QtArgumentEnd(format, i)) {
      signature += '%';
      signature.append(format.substr(i, end - i));
      signature += ',';
      i = end - 1;
      continue;
    }
    for (; i < n && OneOf(format[i], "-+ #0123456789.*'"); ++i)
      if (format[i] == '*') signature += '*';
    for (; i < n && OneOf(format[i], "hlLqjzt"); ++i) signature += format[i];
    if (i >= n) return signature + '?';
    signature += format[i];
    signature += ',';
  }
  return signature;
}

}  // namespace busprobe
