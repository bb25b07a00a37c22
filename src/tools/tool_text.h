// The tools' texts for the user (result and error lines): the printf format passes the translator
// first, then the arguments are filled in. A null translator keeps the English text.
#pragma once

#include <string>

namespace busprobe {

class Translator;

const char* ToolTr(const Translator* translator, const char* english);
std::string ToolText(const Translator* translator, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace busprobe
