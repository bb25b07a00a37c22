// Where the language files are: section "LanguageFiles" of the configuration file lists up to 16
// of them, as Language0=de / Path0=/path/to/busprobe_de.txt .. Language15 / Path15. A relative
// path is taken from the configuration directory. The program only reads the section (the user
// writes it), so it is never written back.
#pragma once

#include <string>
#include <vector>

#include "base/ini_file.h"
#include "i18n/localisation.h"

namespace busprobe {

std::vector<KnownLanguageFile> ReadKnownLanguageFiles(const IniFile& ini, const std::string& configDir);

}  // namespace busprobe
