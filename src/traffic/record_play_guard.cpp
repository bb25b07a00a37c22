/*
 * Builds the refusal texts for recording into, or playing from, the file the other side has open.
 * Both go through NamesFile, and only a path resolving to that same file gives a translated
 * refusal; otherwise the text is empty.
 */
#include "traffic/record_play_guard.h"

#include "base/translated_format.h"

namespace busprobe {

namespace {

// False when nothing is open, when the path is empty, or when the path resolves to no file.
bool NamesFile(const std::string& path, const std::optional<FileIdentity>& file) {
  if (!file || path.empty()) return false;
  const std::optional<FileIdentity> named = FileIdentityOfPath(path);
  return named && *named == *file;
}

}  // namespace

std::string CheckRecordingInto(const std::string& recordPath, const std::optional<FileIdentity>& played,
                               const Translator* translator) {
  if (!NamesFile(recordPath, played)) return {};
  return FormatTranslated(translator, "Log file %s is the file being played: not recorded.",
                          recordPath.c_str());
}

std::string CheckPlayingFrom(const std::string& playPath, const std::optional<FileIdentity>& recorded,
                             const Translator* translator) {
  if (!NamesFile(playPath, recorded)) return {};
  return FormatTranslated(translator, "Log file %s is being recorded: not played.", playPath.c_str());
}

}  // namespace busprobe
