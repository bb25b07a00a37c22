/*
 * Checks the help pages in the source tree against the program's own tables and helpers. The
 * script-language page must name every statement word, function, bus component and operator that
 * the interpreter lists. Every help topic must have a unique number and lead to a page and anchor
 * that exist, and every link between pages must resolve. Browser command building, file URLs, help
 * folder lookup and the launcher are also checked; the launcher gets a spawn function that records
 * each command instead of starting a process.
 */
#include "app/help_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "interp/expression.h"
#include "interp/script_commands.h"
#include "test_support.h"

namespace busprobe {
namespace {

// Built from the build's source-directory macro, so the tests read the pages in the source tree
// rather than an installed copy.
const std::string kHelpDir = std::string(BUSPROBE_SOURCE_DIR) + "/help";

// A file that cannot be opened gives an empty string, which the tests treat as a missing page.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Only &, < and > are escaped, matching how operators appear in the HTML source; for example "<<"
// becomes "&lt;&lt;". Quotes are left as they are.
std::string HtmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// Every statement word, function, bus component and operator the interpreter knows, as the
// interpreter's own tables list them, is written in the script-language page as code: a page
// that misses one (a word added later) fails here with the word's name.
TEST(HelpPages, TheScriptPageNamesEveryWordOfTheLanguage) {
  const std::string page = ReadFile(kHelpDir + "/script-language.html");
  ASSERT_FALSE(page.empty());
  const auto named = [&page](std::string_view word) {
    // As the start of a code element ("<code>print</code>", "<code>sdo.read(...)</code>"), or as
    // a component after a ".", so that "if" is not found inside "<code>endif</code>".
    const std::string w = HtmlEscaped(word);
    // The optional prefix is either "can[bus]." or an identifier followed by a dot, and the word's
    // regex metacharacters are backslash-escaped. The trailing group requires a non-identifier
    // character or the end of the page. So "<code>endif</code>" does not count for "if", because
    // "end" has no dot after it, while "<code>if (" does count.
    const std::regex pattern("<code>(can\\[bus\\]\\.|[A-Za-z_]*\\.)?" +
                             std::regex_replace(w, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                             "([^A-Za-z0-9_]|$)");
    return std::regex_search(page, pattern);
  };
  std::vector<std::string_view> words = ScriptCommandWords();
  const std::vector<std::string_view> functions = ScriptFunctionNames();
  const std::vector<std::string_view> components = ScriptBusComponentNames();
  words.insert(words.end(), functions.begin(), functions.end());
  words.insert(words.end(), components.begin(), components.end());
  // Guards against empty tables, which would let the loop below pass without checking anything.
  ASSERT_GT(words.size(), 40u);
  for (std::string_view word : words)
    EXPECT_TRUE(named(word)) << "the script page does not name \"" << word << "\"";
  // An operator counts only as a whole code element, with nothing else inside the tags.
  for (std::string_view op : ScriptOperatorTexts())
    EXPECT_NE(page.find("<code>" + HtmlEscaped(op) + "</code>"), std::string::npos)
        << "the script page does not name the operator \"" << op << "\"";
}

TEST(HelpPages, EveryTopicLeadsToAPageAndAnchorThatExist) {
  std::set<int> numbers;
  for (const HelpTopic& topic : HelpTopics()) {
    // A set insert reports false for a number already present, which flags a duplicate topic.
    EXPECT_TRUE(numbers.insert(topic.number).second) << "topic " << topic.number << " twice";
    const std::string page = ReadFile(kHelpDir + "/" + topic.page);
    ASSERT_FALSE(page.empty()) << topic.page;
    // An empty anchor means the topic opens the page itself.
    if (topic.anchor[0] != '\0') {
      EXPECT_NE(page.find("id=\"" + std::string(topic.anchor) + "\""), std::string::npos)
          << topic.page << "#" << topic.anchor;
    }
  }
  // The windows' own topics.
  for (int n : {1, 4, 5, 7, 8, 320}) EXPECT_NE(FindHelpTopic(n), nullptr) << n;
  // Links between the pages point at files that are there.
  const std::regex link(R"(href="([a-z-]+\.html)(#[a-z-]+)?")");
  for (const auto& file : std::filesystem::directory_iterator(kHelpDir)) {
    const std::string text = ReadFile(file.path().string());
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
      const std::string target = (*it)[1];
      const std::string targetText = ReadFile(kHelpDir + "/" + target);
      EXPECT_FALSE(targetText.empty()) << file.path().filename() << " links to " << target;
      if ((*it)[2].matched && !targetText.empty()) {
        // substr(1) drops the leading '#' before looking for the matching id attribute.
        EXPECT_NE(targetText.find("id=\"" + std::string((*it)[2]).substr(1) + "\""), std::string::npos)
            << file.path().filename() << " links to " << target << (*it)[2];
      }
    }
  }
}

TEST(HelpPages, BrowserCommandLines) {
  const std::string url = "file:///usr/share/busprobe/help/panes.html#rx";
  struct Row {
    const char* setting;
    std::vector<std::string> words;
  };
  // An empty setting falls back to xdg-open. A quoted program path stays one word, and %1 is
  // replaced by the URL inside its word.
  const Row rows[] = {
      {"", {"xdg-open", url}},
      // Taken only when its first character is above a blank.
      {" firefox", {"xdg-open", url}},
      {"firefox --new-window", {"firefox", "--new-window", url}},
      {"\"/opt/my browser/run\" --url=%1 --private", {"/opt/my browser/run", "--url=" + url, "--private"}},
  };
  for (const Row& r : rows) EXPECT_EQ(BrowserCommand(r.setting, url), r.words) << r.setting;
  EXPECT_EQ(CommandLineText({"/opt/my browser/run", "x"}), "\"/opt/my browser/run\" x");
  // Spaces and '#' in the path are percent-encoded, so the only raw '#' is the one that introduces
  // the anchor.
  EXPECT_EQ(FileUrl("/home/a b/help/index.html", ""), "file:///home/a%20b/help/index.html");
  EXPECT_EQ(FileUrl("/h/x#y.html", "rx"), "file:///h/x%23y.html#rx");
}

TEST(HelpPages, TheLauncherOpensTopicsAndRemembersTheCommand) {
  test::ScratchDir dir;
  // The installed layout: bin/busprobe beside share/busprobe/help.
  std::filesystem::create_directories(dir.file("share/busprobe/help"));
  std::filesystem::create_directories(dir.file("bin"));
  std::ofstream(dir.file("share/busprobe/help/index.html")) << "<html></html>";
  const std::string folder = FindHelpFolder(HelpFolderCandidates(dir.file("config"), dir.file("bin")));
  ASSERT_FALSE(folder.empty());
  // equivalent compares the resolved locations, so the folder found from bin may be spelled with
  // "..".
  EXPECT_TRUE(std::filesystem::equivalent(folder, dir.file("share/busprobe/help")));
  // Pages of one's own in the configuration directory come first.
  std::filesystem::create_directories(dir.file("config/help"));
  std::ofstream(dir.file("config/help/index.html")) << "<html></html>";
  EXPECT_EQ(FindHelpFolder(HelpFolderCandidates(dir.file("config"), dir.file("bin"))),
            dir.file("config/help"));

  HelpLauncher help;
  std::vector<std::vector<std::string>> started;
  bool browserThere = true;
  // The recorded words stand in for a started process; setting browserThere to false makes the
  // launch fail with an error text.
  help.setSpawn([&](const std::vector<std::string>& words, std::string& error) {
    started.push_back(words);
    if (!browserThere) error = "firefox: not found";
    return browserThere;
  });
  std::string error;
  // With no folder set, open fails before anything is spawned.
  EXPECT_FALSE(help.open(kHelpRxList, "", error));  // no folder yet
  EXPECT_NE(error.find("help"), std::string::npos);
  EXPECT_TRUE(started.empty());

  help.setFolder("/srv/help");
  EXPECT_TRUE(help.open(kHelpRxList, "", error));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started.back(), (std::vector<std::string>{"xdg-open", "file:///srv/help/panes.html#rx"}));
  EXPECT_EQ(help.lastCommand(), "xdg-open file:///srv/help/panes.html#rx");
  // An unknown topic opens the index.
  EXPECT_TRUE(help.open(9999, "", error));
  EXPECT_EQ(started.back().back(), "file:///srv/help/index.html");

  browserThere = false;
  // The failed launch still leaves lastCommand showing the command that was attempted with the
  // "firefox" setting.
  EXPECT_FALSE(help.open(kHelpIndex, "firefox", error));
  EXPECT_EQ(error.rfind("Couldn't find the HTML browser", 0), 0u) << error;
  EXPECT_EQ(help.lastCommand(), "firefox file:///srv/help/index.html");
}

}  // namespace
}  // namespace busprobe
