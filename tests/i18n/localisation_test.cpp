// The language state: lookups, choosing a language and its file, and the test mode's reports.
#include "i18n/localisation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/test_support.h"

namespace busprobe {
namespace {

const char* const kTable =
    ":<languages>\nen:English\nde:Deutsch\n"
    ":Delete\nde:Löschen\n"
    ":Record CAN messages in logfile\nd:CAN-Telegramme in Logdatei aufzeichnen\n"
    ":Loaded %s .\nde:%s geladen .\n"
    ":Swapped %d %s\nde:Vertauscht %s %d\n"
    ":Two\\nlines\nde:Zwei\\nZeilen\n";

class LocalisationTest : public ::testing::Test {
 protected:
  std::string writeFile(const std::string& name, const std::string& content) {
    const std::string path = dir.file(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  Localisation make() {
    return Localisation([this](const std::string& line) { lines.push_back(line); });
  }
  int count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
  }

  test::ScratchDir dir;
  std::vector<std::string> lines;
};

// The third argument of SetLanguage is false throughout these tests, except in the one that sets a
// windows hook, where true is passed and the hook runs.
TEST_F(LocalisationTest, LookupRules) {
  Localisation l = make();
  const std::string path = writeFile("de.txt", kTable);
  l.SetLanguage("de", path, false);
  ASSERT_EQ(l.language(), "de");
  // Loading a file emits exactly one line, with two spaces before the quoted path; nothing else
  // may be reported here.
  EXPECT_EQ(lines, std::vector<std::string>{"Loaded translation file  \"" + path + "\" ."});

  // A text with no row and no leading "_" comes back as it is.
  EXPECT_EQ(l.TranslateString("en", "de", "OK"), "OK");
  // A leading "_" marks a caption as untranslated; it is stripped before the lookup, so "_Delete"
  // finds the "Delete" row.
  EXPECT_EQ(l.TranslateString("en", "de", "_Delete"), "Löschen");
  // An empty source language is treated like English.
  EXPECT_EQ(l.TranslateString("", "de", "Delete"), "Löschen");
  // When source and target are the same language, nothing is looked up and even the "_" mark
  // stays.
  EXPECT_EQ(l.TranslateString("de", "de", "_Delete"), "_Delete");  // same language: untouched
  // With no row, the mark is still dropped, so the caller gets the bare English text.
  EXPECT_EQ(l.TranslateString("en", "de", "_Unknown"), "Unknown");
  // A group with only a one-letter "d:" line translates both ways.
  EXPECT_EQ(l.TranslateString("en", "de", "Record CAN messages in logfile"),
            "CAN-Telegramme in Logdatei aufzeichnen");
  // The same group also answers German to English, looking up the German text and returning the
  // group's English text.
  EXPECT_EQ(l.TranslateString("de", "en", "CAN-Telegramme in Logdatei aufzeichnen"),
            "Record CAN messages in logfile");
  // "\n" in the file is the line feed of the program's text.
  EXPECT_EQ(l.TranslateString("en", "de", "Two\nlines"), "Zwei\nZeilen");

  std::string out;
  // lookup returns whether a row exists; out is filled in both cases, without the "_" mark when
  // nothing is found.
  EXPECT_TRUE(l.lookup("en", "de", "OK", out));
  EXPECT_FALSE(l.lookup("en", "de", "_Unknown", out));
  EXPECT_EQ(out, "Unknown");

  // The Translator: formats only when they read the same arguments.
  const char* format = "Swapped %d %s";
  // EXPECT_EQ compares pointers here: the German row reads %s %d instead of %d %s, so the const
  // char* overload rejects it and hands back the caller's own pointer.
  EXPECT_EQ(l.translate(format), format);
  EXPECT_STREQ(l.translate("Loaded %s ."), "%s geladen .");
  EXPECT_STREQ(l.translate("_Delete"), "Löschen");
  // The string_view overload is expected to return the German row even though its conversions are
  // in a different order.
  EXPECT_EQ(l.translate(std::string_view("Swapped %d %s")), "Vertauscht %s %d");
  // Texts added by hand come first, checked the same way.
  l.add("Delete", "Entfernen");
  // The hand-added German text reads %d where the English reads %s.
  l.add("Loaded %s .", "Geladen: %d");
  EXPECT_EQ(l.translate(std::string_view("Delete")), "Entfernen");
  // Because the hand-added row is rejected, the English text is returned, not the file's matching
  // "%s geladen ." row.
  EXPECT_STREQ(l.translate("Loaded %s ."), "Loaded %s .");

  // "01" selects English, as the rows of the next test also show.
  l.SetLanguage("01", "", false);
  EXPECT_EQ(l.language(), "en");
  const char* english = "Delete something";
  // The pointer check means English returns the caller's pointer unchanged.
  EXPECT_EQ(l.translate(english), english) << "English is the text itself, not a copy";
}

// Names may be language codes in either case, numbers or the language's own name; an unknown code
// such as "it" is kept, with help number 1.
TEST_F(LocalisationTest, NamesHelpNumbersAndKnownFiles) {
  Localisation l = make();
  const struct {
    const char* name;
    const char* language;
    int help;
  } rows[] = {{"", "en", 1},         {"01", "en", 1},  {"49", "de", 49}, {"33", "fr", 33},
              {"deutsch", "de", 49}, {"FR", "fr", 33}, {"it", "it", 1}};
  for (const auto& row : rows) {
    l.SetLanguage(row.name, "", false);
    EXPECT_EQ(l.language(), row.language) << row.name;
    EXPECT_EQ(l.helpLanguageNumber(), row.help) << row.name;
  }
  EXPECT_TRUE(lines.empty()) << "no file, no message";

  const std::string german = writeFile("german.txt", kTable);
  // Entries with an empty path are skipped; the test expects german, the first "de" entry with a
  // path, to be loaded rather than "/elsewhere".
  l.setKnownFiles({{"fr", ""}, {"de", ""}, {"de", german}, {"de", "/elsewhere"}});
  l.SetLanguage("49", "", false);
  EXPECT_EQ(l.loadedFile(), german);
  EXPECT_EQ(l.TranslateString("en", "de", "Delete"), "Löschen");
  // Another language frees the file: the built-in table answers again.
  l.SetLanguage("fr", "", false);
  // No file is loaded after the switch, and the built-in table has no row for "Delete", so the
  // text comes back in English.
  EXPECT_EQ(l.loadedFile(), "");
  EXPECT_EQ(l.TranslateString("en", "de", "Delete"), "Delete");
  std::vector<KnownLanguageFile> many(20, KnownLanguageFile{"de", german});
  l.setKnownFiles(many);
  // At most 16 known files are kept; the other four of the 20 are dropped.
  EXPECT_EQ(l.knownFiles().size(), 16u);
}

// The valid bytes are 20, counting the two-byte "ö"; a smaller n cuts them, for example n = 11
// leaves ":Delete\nde:".
TEST_F(LocalisationTest, FileSizeLimitsAndUnreadableFiles) {
  // Bytes of a valid table, cut or padded with comment lines to the size wanted.
  const auto sized = [](size_t n) {
    std::string t = ":Delete\nde:Löschen\n";
    if (n < t.size()) return t.substr(0, n);
    while (t.size() < n) t += std::string(std::min<size_t>(n - t.size(), 100) - 1, ';') + "\n";
    return t;
  };
  const struct {
    size_t size;
    bool loads;
  } rows[] = {{0, false}, {10, false}, {11, true}, {255999, true}, {256000, false}, {300000, false}};
  // Italian: the built-in table has no rows for these messages.
  for (const auto& row : rows) {
    Localisation l = make();
    lines.clear();
    const std::string path = writeFile("size.txt", sized(row.size));
    l.SetLanguage("it", path, false);
    // Each attempt emits exactly one line, whether it loads or not.
    ASSERT_EQ(lines.size(), 1u) << row.size;
    if (row.loads) {
      EXPECT_EQ(lines[0], "Loaded translation file  \"" + path + "\" .") << row.size;
      EXPECT_EQ(l.loadedFile(), path);
    } else {
      EXPECT_EQ(lines[0], "Translation file  \"" + path + "\" not loaded: it has " +
                              std::to_string(row.size) +
                              " bytes, a translation file has more than 10 and less than 256000 .");
      EXPECT_EQ(l.loadedFile(), "") << "the built-in table stays";
    }
  }
  Localisation l = make();
  lines.clear();
  // A path that does not exist and a path that is a directory both give the same cannot-open
  // message.
  for (const std::string& path : {dir.file("missing.txt"), dir.path()}) {
    l.SetLanguage("it", path, false);
    EXPECT_EQ(lines.back(), "Cannot open translation file  \"" + path + "\" .");
  }
}

TEST_F(LocalisationTest, BadLinesAreReportedOnceWhenTheFileIsLoaded) {
  Localisation l = make();
  const std::string path = writeFile("bad.txt", ":Delete\nde:Löschen\nnonsense\n:Save\nde:Speichern\n");
  l.SetLanguage("de", path, false);
  EXPECT_EQ(count("TranslateString: Bad table entry, line 3, \"nonsense\" ."), 1);
  // Lookups after the load do not report the bad line again; it was counted once, while the file
  // was parsed.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(l.TranslateString("en", "de", "Save"), "Speichern");
  EXPECT_EQ(count("TranslateString: Bad table entry, line 3, \"nonsense\" ."), 1);
}

// German -> English -> German through the windows hook gives the same texts as the first switch;
// the hook runs back to English first, then into the new language.
TEST_F(LocalisationTest, SwitchingLanguagesRetranslatesTheWindows) {
  Localisation l = make();
  const std::string path = writeFile("de.txt", kTable);
  l.setKnownFiles({{"de", path}});
  std::vector<std::string> captions = {"Delete", "Record CAN messages in logfile", "Not in the table"};
  const std::vector<std::string> english = captions;
  std::vector<std::string> hookLanguages;
  l.setWindowsHook([&] {
    hookLanguages.push_back(l.language());
    for (std::string& c : captions) {
      std::string out;
      // formsLanguage is the language the captions are currently in, so each pass translates from
      // that language to the new one.
      const bool found = l.lookup(l.formsLanguage(), l.language(), c, out);
      // Marked as untranslated; English needs no mark.
      c = found || l.language() == "en" ? out : "_" + out;
    }
  });
  l.SetLanguage("de", "", true);
  const std::vector<std::string> firstGerman = captions;
  EXPECT_EQ(firstGerman[0], "Löschen");
  EXPECT_EQ(firstGerman[2], "_Not in the table");
  l.SetLanguage("en", "", true);
  EXPECT_EQ(captions, english);
  l.SetLanguage("de", "", true);
  EXPECT_EQ(captions, firstGerman);
  // Choosing German again: back to English, then German again.
  l.SetLanguage("de", "", true);
  EXPECT_EQ(captions, firstGerman);
  // Four switches give five hook runs: the switch away from English, the switch to English and the
  // next German switch run the hook once each, while choosing German again runs it twice.
  EXPECT_EQ(hookLanguages, (std::vector<std::string>{"de", "en", "de", "en", "de"}));
  EXPECT_EQ(l.formsLanguage(), "de");
}

TEST_F(LocalisationTest, TestModeReportsMessageTextsWithinTheRing) {
  Localisation l = make();
  l.SetLanguage("de", writeFile("de.txt", kTable), false);
  lines.clear();
  l.translate("Never mind");  // outside test mode nothing is reported
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(l.lastUntranslated(), "");

  // Reports go through a ring of the last 64 reported texts. "Delete" is not reported because it
  // has a row, and the string_view call with the same text as the const char* call counts as a
  // repeat.
  l.setTestMode(true);
  l.translate("Delete");  // translated: nothing to report
  l.translate("Untranslated %d");
  l.translate(std::string_view("Untranslated %d"));
  l.translate("Tab\tand line\nfeed");
  EXPECT_EQ(lines,
            (std::vector<std::string>{"------ UNTRANSLATED STRINGS FOUND (FromLang=en, ToLang=de) ------",
                                      "  \"Untranslated %d\",  // missing translation",
                                      "  \"Tab\\tand line\\nfeed\",  // missing translation"}));
  EXPECT_EQ(l.lastUntranslated(), "Tab\tand line\nfeed");
  // 64 other texts push the first one out of the ring: then it is reported again.
  for (int i = 0; i < 62; ++i) l.translate(std::string_view("Text number " + std::to_string(i)));
  // The ring now holds 2 + 62 = 64 texts, so "Untranslated %d" is still inside it and is not
  // reported again.
  l.translate("Untranslated %d");
  EXPECT_EQ(count("  \"Untranslated %d\",  // missing translation"), 1);
  l.translate(std::string_view("Text number 62"));
  // The 65th text pushed out the oldest entry, "Untranslated %d", so this call reports it a second
  // time.
  l.translate("Untranslated %d");
  EXPECT_EQ(count("  \"Untranslated %d\",  // missing translation"), 2);
  // The count is of reports made: 1 + 1 + 62 + 1 + 1 = 66.
  EXPECT_EQ(l.untranslatedCount(), 66);
  // A new language empties the ring.
  l.SetLanguage("de", "", false);
  l.translate(std::string_view("Text number 62"));
  // "Text number 62" was reported once before the switch, so a second report shows that the switch
  // cleared the ring.
  EXPECT_EQ(count("  \"Text number 62\",  // missing translation"), 2);
}

TEST_F(LocalisationTest, TestModeWindowPass) {
  Localisation l = make();
  l.setTestMode(true);
  for (int pass = 0; pass < 2; ++pass) {
    // beginWindowsTranslation resets the count to 0, so each pass reports its captions afresh and
    // prints its own header and summary.
    l.beginWindowsTranslation("en", "de");
    EXPECT_EQ(l.untranslatedCount(), 0);
    l.reportUntranslatedCaption("&File", "MainWindow", "MI_File");
    l.reportUntranslatedCaption("Busprobe", "MainWindow", "");
    l.reportUntranslatedCaption("Stray", "", "");
    l.endWindowsTranslation();
  }
  const std::vector<std::string> pass = {"------ UNTRANSLATED STRINGS FOUND (FromLang=en, ToLang=de) ------",
                                         "  \"&File\",  // in MainWindow.MI_File",
                                         "  \"Busprobe\",  // in MainWindow", "  \"Stray\",  //",
                                         "Found 3 untranslated strings in all forms."};
  std::vector<std::string> both = pass;
  both.insert(both.end(), pass.begin(), pass.end());
  EXPECT_EQ(lines, both);
  EXPECT_EQ(l.lastUntranslated(), "Stray");
  l.setTestMode(false);
  l.endWindowsTranslation();
  EXPECT_EQ(lines.size(), both.size()) << "outside test mode there is no summary";
}

}  // namespace
}  // namespace busprobe
