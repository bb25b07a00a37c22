/*
 * Reads each Language<i>/Path<i> pair of section LanguageFiles into a list, skipping empty slots
 * and taking relative paths from the configuration directory.
 */
#include "app/language_files.h"

#include "base/settings_keys.h"

namespace busprobe {

std::vector<KnownLanguageFile> ReadKnownLanguageFiles(const IniFile& ini, const std::string& configDir) {
  std::vector<KnownLanguageFile> files;
  for (size_t i = 0; i < kMaxKnownLanguageFiles; ++i) {
    KnownLanguageFile file;
    file.language = ini.getString("LanguageFiles", IndexedKey("Language", i), "");
    file.path = ini.getString("LanguageFiles", IndexedKey("Path", i), "");
    if (file.language.empty() && file.path.empty()) continue;
    // "cfg/" with "x.txt" gives "cfg/x.txt"; an empty configDir leaves the path relative.
    if (!file.path.empty() && file.path[0] != '/' && !configDir.empty())
      file.path = configDir + (configDir.back() == '/' ? "" : "/") + file.path;
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace busprobe
