// Texts the CANopen layer shows the user (status lines, info lines, load complaints, slave
// notices) pass the application's translator as formats, before their arguments are filled in,
// as every message of the program does. Without a translator they stay English.
#pragma once

#include <string>

#include "base/translator.h"

namespace busprobe {

inline const char* UserText(const Translator* translator, const char* english) {
  return translator != nullptr ? translator->translate(english) : english;
}

// The translated format filled in (printf conventions), however long.
std::string FormatUserText(const Translator* translator, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace busprobe
