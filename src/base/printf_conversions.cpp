#include "base/printf_conversions.h"

namespace busprobe {

namespace {
bool OneOf(char c, std::string_view set) {
  return set.find(c) != std::string_view::npos;
}
}  // namespace

std::string PrintfConversions(std::string_view format) {
  std::string signature;
  const size_t n = format.size();
  for (size_t i = 0; i < n; ++i) {
    if (format[i] != '%') continue;
    if (++i < n && format[i] == '%') continue;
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
