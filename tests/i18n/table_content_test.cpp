// What every table file of src/i18n/tables must keep, and what the compiled-in table must be.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/printf_conversions.h"
#include "i18n/localisation.h"

namespace busprobe {
namespace {

// One table file: its file name and its raw bytes.
struct TableFile {
  std::string name;
  std::string content;
};

// Reads every .txt file in the source tree's table directory in binary, so "\r" and NUL bytes
// survive for the checks below.
std::vector<TableFile> TableFiles() {
  std::vector<TableFile> files;
  for (const auto& entry : std::filesystem::directory_iterator(BUSPROBE_SOURCE_DIR "/src/i18n/tables")) {
    if (entry.path().extension() != ".txt") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    files.push_back(TableFile{entry.path().filename().string(), s.str()});
  }
  // Sorting by name makes the order independent of directory iteration, so sums and first-seen
  // texts are the same on every run.
  std::sort(files.begin(), files.end(),
            [](const TableFile& a, const TableFile& b) { return a.name < b.name; });
  return files;
}

TEST(TableContent, EveryFileIsWellFormed) {
  const std::vector<TableFile> files = TableFiles();
  ASSERT_GE(files.size(), 2u);
  for (const TableFile& file : files) {
    SCOPED_TRACE(file.name);
    EXPECT_EQ(file.content.find('\r'), std::string::npos) << "LF line ends only";
    EXPECT_EQ(file.content.find(std::string(1, '\0')), std::string::npos);
    std::istringstream lines(file.content);
    std::string line;
    // Lines are counted from 1, and every line must have text.
    for (int n = 1; std::getline(lines, line); ++n) EXPECT_FALSE(line.empty()) << "empty line " << n;

    const TranslationTable table = TranslationTable::parse(file.content, false);
    for (const auto& bad : table.badLines())
      ADD_FAILURE() << "bad line " << bad.lineNumber << ": " << bad.text;
    for (const TranslationTable::Group& group : table.groups()) {
      // The "end of table" group is exempt from needing a German text.
      if (group.english == "end of table") continue;
      EXPECT_NE(group.text("de"), nullptr) << "no German text for \"" << group.english << "\"";
      // Such texts are never looked up.
      EXPECT_GT(group.english.size(), 2u) << "\"" << group.english << "\"";
      for (const TranslationTable::Translation& t : group.translations) {
        // Each translation must read the same printf conversions as its English text; the failure
        // message prints both lists.
        EXPECT_TRUE(t.sameConversions)
            << t.code << " of \"" << group.english << "\" reads " << PrintfConversions(t.text)
            << " instead of " << PrintfConversions(group.english);
        EXPECT_NE(t.code, "??") << "\"" << group.english << "\"";
      }
    }
  }
}

TEST(TableContent, OneGermanTextPerEnglishText) {
  // The first file, in name order, that gives an English text its German text is the reference; a
  // later file with a different German text fails, naming both files.
  std::map<std::string, std::pair<std::string, std::string>> seen;  // English -> German, file
  for (const TableFile& file : TableFiles()) {
    const TranslationTable table = TranslationTable::parse(file.content, false);
    for (const TranslationTable::Group& group : table.groups()) {
      const std::string* german = group.text("de");
      if (german == nullptr) continue;
      const auto [it, fresh] = seen.emplace(group.english, std::make_pair(*german, file.name));
      if (!fresh && it->second.first != *german)
        ADD_FAILURE() << "\"" << group.english << "\": \"" << it->second.first << "\" in "
                      << it->second.second << ", \"" << *german << "\" in " << file.name;
    }
  }
}

TEST(TableContent, BuiltInTableIsTheFilesInOrder) {
  const TranslationTable& builtIn = ParsedBuiltInTranslationTable();
  EXPECT_TRUE(builtIn.badLines().empty());
  size_t groups = 0;
  for (const TableFile& file : TableFiles())
    groups += TranslationTable::parse(file.content, false).groupCount();
  // The built-in table must hold exactly as many groups as all the files together.
  EXPECT_EQ(builtIn.groupCount(), groups);
  ASSERT_GE(builtIn.groupCount(), 2u);
  EXPECT_EQ(builtIn.groups().front().english, "<languages>");
  EXPECT_EQ(builtIn.groups().back().english, "end of table");
  std::vector<std::string> codes;
  for (const auto& language : builtIn.languages()) codes.push_back(language.code + ":" + language.name);
  // Only English and German are listed as languages in the built-in table.
  EXPECT_EQ(codes, (std::vector<std::string>{"en:English", "de:Deutsch"}));
  // The line separators are NUL: a text with a line feed came from a "\n" escape.
  EXPECT_EQ(BuiltInTranslationTable().find('\n'), std::string_view::npos);
}

}  // namespace
}  // namespace busprobe
