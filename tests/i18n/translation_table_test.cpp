// The table format: line separators, codes, escapes, bad lines, and which group answers a lookup.
#include <gtest/gtest.h>

#include <string>

#include "i18n/localisation.h"

namespace busprobe {
namespace {

std::string Found(const TranslationTable& t, const char* from, const char* to, std::string_view text) {
  const std::string* s = t.find(from, to, text);
  return s ? *s : std::string("<none>");
}

struct SeparatorRow {
  const char* name;
  std::string content;
  bool builtIn;
  const char* german;  // of "Open file"
  size_t groups;
};

TEST(TranslationTable, LinesEndWhereTheFormatSays) {
  using namespace std::string_literals;
  const SeparatorRow rows[] = {
      {"CR LF", ":Open file\r\nde:Datei öffnen\r\n:Close\r\nde:Schließen\r\n", false, "Datei öffnen", 2},
      {"LF CR", ":Open file\n\rde:Datei öffnen\n\r:Close\n\rde:Schließen", false, "Datei öffnen", 2},
      // Written on Linux: no CR anywhere, so every LF ends a line.
      {"LF only", ":Open file\nde:Datei öffnen\n:Close\nde:Schließen\n", false, "Datei öffnen", 2},
      // With CR LF lines, a lone LF is part of the text.
      {"lone LF", ":Open file\r\nde:Datei\nöffnen\r\n", false, "Datei\nöffnen", 1},
      {"built-in NUL", ":Open file\0de:Datei öffnen\0:Close\0de:Schließen\0"s, true, "Datei öffnen", 2},
      // In the built-in table an LF is no separator either.
      {"built-in LF", ":Open file\0de:Datei\nöffnen\0"s, true, "Datei\nöffnen", 1},
  };
  for (const SeparatorRow& row : rows) {
    const TranslationTable t = TranslationTable::parse(row.content, row.builtIn);
    EXPECT_EQ(Found(t, "en", "de", "Open file"), row.german) << row.name;
    EXPECT_EQ(t.groupCount(), row.groups) << row.name;
    EXPECT_TRUE(t.badLines().empty()) << row.name;
  }
}

TEST(TranslationTable, CodesEscapesAndComments) {
  const TranslationTable t = TranslationTable::parse(
      "\xEF\xBB\xBF; a comment before the first group\n"
      ":<languages>\nen:English\nde:Deutsch\nf:Français\n"
      ":Delete\nd:Löschen\nf:Supprimer\ni:Cancella\ns:Borrar\nx:unknown letter\nDE:upper case\n"
      ":Line one\\nline two\\tend\\r\nde:Zeile eins\\nZeile zwei\\tEnde\\r\n"
      ":Cut escape \\\nde:Abgeschnitten \\\n"
      ":Not an escape \\x and \\\\n\nde:Kein \\x\n",
      false);
  EXPECT_TRUE(t.badLines().empty());
  EXPECT_EQ(Found(t, "en", "de", "Delete"), "Löschen");
  EXPECT_EQ(Found(t, "en", "fr", "Delete"), "Supprimer");
  EXPECT_EQ(Found(t, "en", "it", "Delete"), "Cancella");
  EXPECT_EQ(Found(t, "en", "es", "Delete"), "Borrar");
  EXPECT_EQ(Found(t, "en", "??", "Delete"), "unknown letter");
  // Any direction through the group, the ":" line being English.
  EXPECT_EQ(Found(t, "fr", "de", "Supprimer"), "Löschen");
  EXPECT_EQ(Found(t, "de", "en", "Löschen"), "Delete");
  EXPECT_EQ(Found(t, "en", "de", "Line one\nline two\tend\r"), "Zeile eins\nZeile zwei\tEnde\r");
  EXPECT_EQ(Found(t, "en", "de", "Cut escape \\"), "Abgeschnitten \\");
  EXPECT_EQ(Found(t, "en", "de", "Not an escape \\x and \\\n"), "Kein \\x");
  ASSERT_EQ(t.languages().size(), 3u);
  EXPECT_EQ(t.languages()[2].code, "fr");
  EXPECT_EQ(t.languages()[2].name, "Français");
}

TEST(TranslationTable, FirstGroupHoldingBothTextsAnswers) {
  const TranslationTable t = TranslationTable::parse(
      ":Open\nfr:Ouvrir\n"                // no German here: the next group with "Open" answers
      ":Open\nde:Öffnen\nde:Aufmachen\n"  // the first line of a language counts
      ":Open\nde:Offen\nfr:Ouvert\n"
      ":Start\nde:Öffnen\n",  // the same German text again: back to the first group's English
      false);
  EXPECT_EQ(Found(t, "en", "de", "Open"), "Öffnen");
  EXPECT_EQ(Found(t, "en", "fr", "Open"), "Ouvrir");
  EXPECT_EQ(Found(t, "de", "en", "Öffnen"), "Open");
  EXPECT_EQ(Found(t, "de", "fr", "Öffnen"), "<none>");  // the group of "Öffnen" has no French
  EXPECT_EQ(Found(t, "de", "en", "Aufmachen"), "<none>");
  EXPECT_EQ(Found(t, "en", "de", "open"), "<none>");  // exact, case-sensitive
  EXPECT_EQ(Found(t, "xx", "de", "Open"), "<none>");
}

TEST(TranslationTable, BadLinesAreKeptOncePerLineAndSkipped) {
  const std::string longLine = "?" + std::string(100, 'x');
  // 'ä' (two bytes) across the 80-byte cut: the line is cut before it, not inside it.
  const std::string umlautAtCut = "!" + std::string(78, 'y') + "ä";
  const TranslationTable t =
      TranslationTable::parse("de:before any group\n:Save\nde:Speichern\n" + longLine +
                                  "\nd\ndeu:Speichern\n" + umlautAtCut + "\n:Quit\nde:Beenden\n",
                              false);
  ASSERT_EQ(t.badLines().size(), 5u);
  EXPECT_EQ(t.badLines()[0].lineNumber, 1);
  EXPECT_EQ(t.badLines()[1].lineNumber, 4);
  EXPECT_EQ(t.badLines()[1].text, longLine.substr(0, 80));
  EXPECT_EQ(t.badLines()[2].text, "d");
  EXPECT_EQ(t.badLines()[3].text, "deu:Speichern");
  EXPECT_EQ(t.badLines()[4].text, umlautAtCut.substr(0, 79));
  EXPECT_EQ(Found(t, "en", "de", "Save"), "Speichern");
  EXPECT_EQ(Found(t, "en", "de", "Quit"), "Beenden");
}

TEST(TranslationTable, FormatsMustReadTheSameArguments) {
  const TranslationTable t = TranslationTable::parse(
      ":Loaded %d of %s .\nde:%d von %s geladen .\nfr:%s : %d chargés\n"
      ":100%% done\nde:100%% fertig\nit:100% fatto\n",
      false);
  ASSERT_NE(t.findFormat("de", "Loaded %d of %s ."), nullptr);
  EXPECT_EQ(t.findFormat("fr", "Loaded %d of %s ."), nullptr) << "swapped conversions must never be a format";
  EXPECT_NE(t.find("en", "fr", "Loaded %d of %s ."), nullptr)
      << "as a plain text it is still the translation";
  EXPECT_NE(t.findFormat("de", "100%% done"), nullptr);
  EXPECT_EQ(t.findFormat("it", "100%% done"), nullptr);
}

// Whatever the bytes, reading them must end, and every line is a group, a translation, a comment,
// an empty line or a bad line.
TEST(TranslationTable, BinaryContent) {
  std::string bytes;
  for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7919 + i / 13) & 0xFF);
  for (const bool builtIn : {false, true}) {
    const TranslationTable t = TranslationTable::parse(bytes, builtIn);
    for (const auto& bad : t.badLines()) EXPECT_LE(bad.text.size(), 80u);
    (void)t.find("en", "de", bytes.substr(0, 40));
  }
}

}  // namespace
}  // namespace busprobe
