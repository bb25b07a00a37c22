// Any bytes as a language file and as a built-in table: reading them and looking texts up must
// never fail, every text the table holds must be found again, and a format must never come back
// with other printf arguments than the English one.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/printf_conversions.h"
#include "i18n/localisation.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void Exercise(const busprobe::TranslationTable& table, std::string_view input) {
  for (const auto& bad : table.badLines()) Check(bad.text.size() <= 80 && bad.lineNumber > 0);
  for (const busprobe::TranslationTable::Group& group : table.groups()) {
    for (const auto& t : group.translations) {
      // Only a language's first line in a group is its text there; "en" is the ":" line.
      if (t.code == "en" || group.text(t.code) != &t.text) continue;
      // Some group holding both texts answers.
      const std::string* back = table.find(t.code, "en", t.text);
      Check(back != nullptr);
      const std::string* forth = table.find("en", t.code, group.english);
      Check(forth != nullptr);
      const std::string* format = table.findFormat(t.code, group.english);
      if (format != nullptr)
        Check(busprobe::PrintfConversions(*format) == busprobe::PrintfConversions(group.english));
    }
  }
  // Texts cut from the input itself, looked up in every direction.
  for (size_t at = 0; at < input.size() && at < 256; at += 17) {
    const std::string_view text = input.substr(at, 24);
    (void)table.find("en", "de", text);
    (void)table.find("de", "en", text);
    (void)table.findFormat("fr", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Exercise(busprobe::TranslationTable::parse(input, false), input);
  Exercise(busprobe::TranslationTable::parse(input, true), input);

  // The language state with the same bytes as its language file: loading and lookups through every
  // entry point (a file outside the size limits leaves the built-in table in use).
  static const std::string path = [] {
    char name[] = "/tmp/fuzz_translation_table_XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  busprobe::Localisation localisation([](const std::string& line) { Check(line.size() < 4096); });
  localisation.setTestMode(size & 1);
  localisation.SetLanguage(size & 2 ? "de" : "fr", path, false);
  std::string out;
  for (size_t at = 0; at < input.size() && at < 128; at += 13) {
    const std::string text(input.substr(at, 20));
    (void)localisation.translate(text.c_str());
    (void)localisation.translate(std::string_view(text));
    (void)localisation.lookup("de", "en", text, out);
  }
  return 0;
}
