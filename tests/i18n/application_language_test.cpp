// The application's language: chosen at start-up from the configuration or the command line,
// stored when the user switches, and every seam (messages, questions, the deferred queue) asking
// the tables of that language.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/application.h"
#include "app/command_line.h"
#include "app/test_support.h"
#include "i18n/localisation.h"

namespace busprobe {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct LanguageApp {
  explicit LanguageApp(const std::string& ini, std::string language = "", std::string languageFile = "") {
    std::ofstream(config.file("NVK_Busprobe.ini")) << ini;
    AppOptions o;
    o.configDir = config.path();
    o.lockDir = config.path();
    o.language = std::move(language);
    o.languageFile = std::move(languageFile);
    app = std::make_unique<Application>(ui, clock, o);
    app->startUp();
    while (!app->running()) app->tick();
  }
  std::string ini() const { return ReadFile(config.file("NVK_Busprobe.ini")); }

  test::ScratchDir config;
  ManualClock clock;
  test::RecordingUi ui;
  std::unique_ptr<Application> app;
};

TEST(ApplicationLanguage, StoredLanguageAndTestMode) {
  LanguageApp a("[MainWindow]\nLanguage=49\nLanguageTestMode=1\n");
  Localisation& l = a.app->localisation();
  EXPECT_EQ(l.language(), "de");
  EXPECT_TRUE(l.testMode());
  // Every seam asks the built-in German rows.
  a.app->messages().PrintMessage("Cannot open \"%s\": no part of this program opens such files.", "x.q");
  EXPECT_TRUE(a.ui.hasLine("Kann \"x.q\" nicht öffnen: kein Teil dieses Programms öffnet solche Dateien."));
  a.app->deferredMessages().QueueCanMessage("Error: %s", "queued");
  a.app->tick();
  EXPECT_TRUE(a.ui.hasLine("CAN: Fehler: queued"));
  // A text without a row is reported once, as a line as it stands (not looked up again).
  a.app->messages().PrintMessage("No such row %d", 1);
  a.app->messages().PrintMessage("No such row %d", 2);
  EXPECT_EQ(a.ui.countPrefix("  \"No such row %d\",  // missing translation"), 1);
  EXPECT_EQ(a.ui.countPrefix("------ UNTRANSLATED STRINGS FOUND"), 1);
  // A question's fixed text is looked up; one made from a translated format is shown as it stands.
  a.app->ui().askYesNo("Error: %s", "Fixed question text", false);
  a.app->ui().askYesNo("Error: %s", WordedText{"Datei /x ersetzen ?"}, false);
  EXPECT_EQ(a.ui.questions,
            (std::vector<std::string>{"Fehler: %s|Fixed question text", "Fehler: %s|Datei /x ersetzen ?"}));
  EXPECT_EQ(a.ui.countPrefix("  \"Fixed question text\""), 1);
  EXPECT_EQ(a.ui.countPrefix("  \"Datei"), 0);

  // Unchanged, "49" stays as it was written; the test mode switched off is stored.
  a.app->setLanguageTestMode(false);
  a.app->shutDown(true);
  EXPECT_NE(a.ini().find("Language=49"), std::string::npos);
  EXPECT_NE(a.ini().find("LanguageTestMode=0"), std::string::npos);
}

TEST(ApplicationLanguage, CommandLineLanguageIsForOneRun) {
  test::ScratchDir dir;
  const std::string file = dir.file("mine.txt");
  std::ofstream(file) << ":Error: %s\nde:Kaputt: %s\n";
  LanguageApp a("[MainWindow]\nLanguage=en\n", "de", file);
  EXPECT_EQ(a.app->localisation().language(), "de");
  EXPECT_TRUE(a.ui.hasLine("Loaded translation file  \"" + file + "\" ."));
  a.app->messages().PrintMessage("Error: %s", "x");
  EXPECT_TRUE(a.ui.hasLine("Kaputt: x"));
  a.app->shutDown(true);
  EXPECT_NE(a.ini().find("Language=en"), std::string::npos);

  // The user's switch is stored.
  LanguageApp b("[MainWindow]\nLanguage=en\n", "de");
  b.app->localisation().SetLanguage("fr", "", true);
  b.app->shutDown(true);
  EXPECT_NE(b.ini().find("Language=fr"), std::string::npos);
}

TEST(ApplicationLanguage, KnownFilesFromTheConfiguration) {
  LanguageApp a(
      "[MainWindow]\nLanguage=de\n[LanguageFiles]\nLanguage0=de\nPath0=de.txt\nLanguage3=fr\nPath3=/abs/"
      "fr.txt\n");
  const auto& known = a.app->localisation().knownFiles();
  ASSERT_EQ(known.size(), 2u);
  EXPECT_EQ(known[0].path, a.config.file("de.txt"));
  EXPECT_EQ(known[1].language, "fr");
  EXPECT_EQ(known[1].path, "/abs/fr.txt");
  EXPECT_TRUE(a.ui.hasLine("Kann Übersetzungsdatei  \"" + a.config.file("de.txt") + "\" nicht öffnen ."));
  a.app->shutDown(true);
  EXPECT_NE(a.ini().find("Path3=/abs/fr.txt"), std::string::npos) << "the section is the user's";
}

TEST(ApplicationLanguage, CommandLineOption) {
  const struct {
    std::vector<const char*> args;
    bool ok;
  } rows[] = {{{"--language", "de"}, true},        {{"--language", "49"}, true},
              {{"--language", "DE"}, true},        {{"--language", "x"}, false},
              {{"--language", "12"}, false},       {{"--language", ""}, false},
              {{"--language-file", "a.txt"}, true}};
  for (const auto& row : rows) {
    std::vector<const char*> args = row.args;
    args.insert(args.begin(), "busprobe");
    CommandLine cl;
    std::string error;
    EXPECT_EQ(ParseCommandLine(static_cast<int>(args.size()), args.data(), cl, error), row.ok) << row.args[1];
  }
}

}  // namespace
}  // namespace busprobe
