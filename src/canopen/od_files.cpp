/*
 * Picks the dictionary format from the ending of the file name and hands the file's text to the
 * EDS/DCF reader or writer, or to the dictionary-text one. Loading reads the whole file, capped at
 * kMaxDictionaryFileSize, before parsing it. Saving builds the full text first and then replaces
 * the file in one write.
 */
#include "canopen/od_files.h"

#include <cstring>
#include <system_error>

#include "base/atomic_file.h"
#include "base/guarded_file.h"
#include "base/translated_format.h"
#include "canopen/dictionary_text.h"

namespace busprobe {

namespace {

// Far beyond any real dictionary (a full one of 2048 entries is well under 2 MB as EDS).
constexpr std::size_t kMaxDictionaryFileSize = 32 * 1024 * 1024;

// Lowercases only the characters of s, so the suffix must be given in lower case: "Drive.EDS"
// matches ".eds", but a suffix ".EDS" would never match.
bool EndsWithNoCase(const std::string& s, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[s.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

DictionaryFileKind DictionaryFileKindOf(const std::string& path) {
  if (EndsWithNoCase(path, ".eds")) return DictionaryFileKind::kEds;
  if (EndsWithNoCase(path, ".dcf")) return DictionaryFileKind::kDcf;
  return DictionaryFileKind::kText;
}

bool LoadDictionary(const std::string& path, EdsFileInfo& fileInfo, EdsDeviceInfo& deviceInfo,
                    ObjectDictionary& dictionary, const DictionaryLoadOptions& options,
                    std::string& problem) {
  problem.clear();
  std::string text, reason;
  if (ReadRegularFile(path, kMaxDictionaryFileSize, text, &reason) != GuardedReadStatus::kOk) {
    // The reader's reason is passed through the translator; when there is no reason, a generic
    // text is used.
    problem = reason.empty() ? std::string(TranslatedText(options.translator, "cannot open the file"))
                             : std::string(TranslatedText(options.translator, reason.c_str()));
    return false;
  }
  const DictionaryFileKind kind = DictionaryFileKindOf(path);
  // Dictionary text always counts as loaded; any trouble in it shows only in problem.
  if (kind == DictionaryFileKind::kText) {
    ReadDictionaryText(text, dictionary, problem, options.translator);
    return true;
  }
  // The DCF flag and the node ID for "$NODEID" go to the one EDS reader, whose result is returned.
  return ReadEdsText(text, kind == DictionaryFileKind::kDcf, options.nodeId, fileInfo, deviceInfo, dictionary,
                     problem, options.translator);
}

bool SaveDictionary(const std::string& path, const EdsFileInfo& fileInfo, const EdsDeviceInfo& deviceInfo,
                    const ObjectDictionary& dictionary, const DictionarySaveOptions& options,
                    std::string* error) {
  const DictionaryFileKind kind = DictionaryFileKindOf(path);
  std::string text;
  if (kind == DictionaryFileKind::kText) {
    text = WriteDictionaryText(dictionary);
  } else {
    EdsWriteOptions eds;
    eds.isDcf = kind == DictionaryFileKind::kDcf;
    eds.fileName = path;
    eds.utcSeconds = options.utcSeconds;
    eds.standardName = options.standardName;
    text = WriteEdsText(fileInfo, deviceInfo, dictionary, eds);
  }
  if (const int err = WriteFileAtomically(path, text); err != 0) {
    // err is a system error code, turned into its standard message.
    if (error) *error = std::generic_category().message(err);
    return false;
  }
  return true;
}

}  // namespace busprobe
