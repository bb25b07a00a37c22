// printf-style formatting into a std::string for the texts the updater shows: the design gives
// them as printf formats, and keeping those formats makes them easy to compare.
#pragma once

#include <string>

namespace busprobe {

std::string FirmwareText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace busprobe
