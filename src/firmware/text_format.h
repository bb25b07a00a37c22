// printf-style formatting into a std::string for the texts the updater shows: the design gives
// them as printf formats, and keeping those formats makes them easy to compare.
//
// Texts a user sees pass a Translator as formats, before their arguments are filled in; a null
// translator keeps the English text. File contents and protocol commands use FirmwareText alone.
#pragma once

#include <string>

namespace busprobe {

class Translator;

std::string FirmwareText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// `english` in the current language (itself without a translator).
const char* FirmwareTr(const Translator* translator, const char* english);

// FirmwareText over the translated format.
std::string FirmwareTrText(const Translator* translator, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace busprobe
