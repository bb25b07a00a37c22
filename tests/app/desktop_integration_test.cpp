/*
 * Tests registering the program's file types with the desktop. DesktopRegistration, given a data
 * home and an executable path, asks one yes/no question per file type. It writes a desktop entry,
 * a MIME package for each accepted type and an icon under the data home, then runs database and
 * xdg-mime commands through a replaceable runner. The fixture points XDG_DATA_HOME at a scratch
 * directory for each test and restores the old value afterwards. It also replaces the runner with
 * a recorder, so commands are compared as text; only the last test runs the real tool, when it is
 * installed. Other tests check the quoting of Exec lines and that the files shipped in the source
 * tree agree with what registration writes.
 */
#include "app/desktop_integration.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/process_spawn.h"
#include "test_support.h"

namespace busprobe {
namespace {

// Binary mode keeps the bytes unchanged. A file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Answers the registration's questions from a list of extensions to accept, keeping what was asked.
class Answers : public UserInterface {
 public:
  explicit Answers(std::vector<std::string> yes) : yes_(std::move(yes)) {}
  std::vector<std::string> asked;

 protected:
  // Each question must use kRegisterTitle and default to No. The answer is yes when the text names
  // an accepted extension in double quotes, e.g. "\".hex\"" for the hex question.
  bool answerYesNo(const std::string& title, const std::string& text, bool defaultYes) override {
    EXPECT_EQ(title, kRegisterTitle);
    EXPECT_FALSE(defaultYes);
    asked.push_back(text);
    for (const std::string& e : yes_)
      if (text.find("\"" + e + "\"") != std::string::npos) return true;
    return false;
  }

 private:
  std::vector<std::string> yes_;
};

class DesktopIntegration : public ::testing::Test {
 protected:
  // hadValue_ separates an unset variable from one set to an empty string, so the destructor can
  // restore either state exactly.
  DesktopIntegration() {
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old) saved_ = old;
    hadValue_ = old != nullptr;
    setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
  }
  ~DesktopIntegration() override {
    if (hadValue_)
      setenv("XDG_DATA_HOME", saved_.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  RegistrationResult run(std::vector<std::string> yes,
                         const std::string& exe = "/opt/busprobe/bin/busprobe") {
    DesktopRegistration registration(UserDataHome(), exe);
    // Joins each command's words with single spaces and reports success without running anything.
    registration.setRunner([this](const std::vector<std::string>& words) {
      std::string line;
      for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
      commands_.push_back(line);
      return true;
    });
    Answers answers(std::move(yes));
    RegistrationResult r = registration.run(answers);
    // Copied out because answers goes away when run returns.
    asked_ = answers.asked;
    return r;
  }
  std::string entry() const { return ReadFile(data_.file("applications/busprobe.desktop")); }

  test::ScratchDir data_;
  std::vector<std::string> commands_, asked_;
  std::string saved_;
  bool hadValue_ = false;
};

TEST_F(DesktopIntegration, AcceptedTypesAreRegisteredUnderXdgDataHome) {
  EXPECT_EQ(UserDataHome(), data_.path());
  const RegistrationResult r = run({".hex", ".bpr"});
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.registered, (std::vector<std::string>{".hex", ".bpr"}));
  // The questions, one per extension, in the program's words.
  ASSERT_EQ(asked_.size(), 3u);
  EXPECT_EQ(
      asked_[0],
      "Do you want to associate \".hex\" with the BUSPROBE ?\r\n ( *.HEX = Hexadecimal firmware file )");
  EXPECT_EQ(asked_[2],
            "Do you want to associate \".bpr\" with the BUSPROBE ?\r\n ( *.BPR = Busprobe Script, ASCII "
            "textfiles )");

  const std::string desktop = entry();
  EXPECT_NE(desktop.find("Exec=/opt/busprobe/bin/busprobe %F\n"), std::string::npos) << desktop;
  EXPECT_NE(desktop.find("MimeType=application/x-busprobe-hex;text/x-busprobe-script;\n"), std::string::npos)
      << desktop;
  EXPECT_NE(desktop.find("Icon=busprobe\n"), std::string::npos);
  const std::string hex = ReadFile(data_.file("mime/packages/busprobe-hex.xml"));
  EXPECT_NE(hex.find("<glob pattern=\"*.hex\" case-sensitive=\"false\"/>"), std::string::npos) << hex;
  EXPECT_NE(hex.find("<comment>HEX-File / load with Busprobe</comment>"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(data_.file("mime/packages/busprobe-bi2.xml")));
  EXPECT_NE(ReadFile(data_.file("icons/hicolor/scalable/apps/busprobe.svg")).find("<svg"), std::string::npos);
  // The MIME database is updated first, then the desktop database, then one xdg-mime default per
  // accepted type, in the order they were accepted.
  EXPECT_EQ(commands_, (std::vector<std::string>{
                           "update-mime-database " + data_.file("mime"),
                           "update-desktop-database " + data_.file("applications"),
                           "xdg-mime default busprobe.desktop application/x-busprobe-hex",
                           "xdg-mime default busprobe.desktop text/x-busprobe-script",
                       }));

  // A later registration adds to what is there: the earlier types stay with the program.
  commands_.clear();
  ASSERT_TRUE(run({".bi2"}).error.empty());
  // The new type is appended after the two registered earlier, which stay in the MimeType line.
  EXPECT_NE(entry().find(
                "MimeType=application/x-busprobe-hex;text/x-busprobe-script;application/x-busprobe-bi2;\n"),
            std::string::npos)
      << entry();
  // Saying no to everything still records where the program is (the desktop entry), as the
  // program always recorded its path, and touches no type.
  commands_.clear();
  const RegistrationResult none = run({}, "/usr/local/bin/busprobe");
  EXPECT_TRUE(none.registered.empty());
  EXPECT_NE(entry().find("Exec=/usr/local/bin/busprobe %F"), std::string::npos);
  // With nothing accepted, only the desktop database is updated.
  EXPECT_EQ(commands_, (std::vector<std::string>{"update-desktop-database " + data_.file("applications")}));
}

TEST_F(DesktopIntegration, AFileInTheWayIsReportedNotIgnored) {
  // A plain file named "applications" stands where the folder must be created. The error must name
  // it, and no command runs.
  std::ofstream(data_.file("applications")) << "a file where the folder should be";
  const RegistrationResult r = run({".hex"});
  EXPECT_NE(r.error.find("applications"), std::string::npos) << r.error;
  EXPECT_TRUE(commands_.empty());
}

TEST(DesktopEntry, ExecLinesQuoteWhatTheDesktopWouldSplit) {
  struct Row {
    const char* path;
    const char* exec;
  };
  const Row rows[] = {
      {"/usr/bin/busprobe", "/usr/bin/busprobe %F"},
      {"/home/a b/busprobe", "\"/home/a b/busprobe\" %F"},
      // Inside quotes $ is escaped with a backslash, which the entry's value escapes once more.
      {"/home/x$y/busprobe", "\"/home/x\\\\$y/busprobe\" %F"},
      {"/tmp/100%/busprobe", "\"/tmp/100%%/busprobe\" %F"},
  };
  // The rows cover a plain path, a space that forces quotes, and a "%" that is doubled to "%%".
  for (const Row& r : rows) EXPECT_EQ(DesktopExecLine(r.path), r.exec) << r.path;
}

TEST(DesktopEntry, TheInstalledFilesListEveryRegisteredType) {
  const std::string source = BUSPROBE_SOURCE_DIR;
  const std::string desktop = ReadFile(source + "/desktop/busprobe.desktop");
  const std::string mime = ReadFile(source + "/desktop/busprobe-mime.xml");
  for (const FileTypeRow& row : RegisteredFileTypes()) {
    EXPECT_NE(desktop.find(std::string(row.mimeType) + ";"), std::string::npos) << row.mimeType;
    // The installed package says the same as the one the registration writes.
    std::string one = MimePackageText(row);
    // The comparison is cut from "  <mime-type" through the end of "</mime-type>" (12 characters),
    // so the per-type file's header and footer are left out of it.
    const size_t from = one.find("  <mime-type"), to = one.find("</mime-type>") + 12;
    EXPECT_NE(mime.find(one.substr(from, to - from)), std::string::npos) << row.extension;
  }
  EXPECT_EQ(std::string(IconSvg()), ReadFile(source + "/desktop/busprobe.svg"));
}

TEST_F(DesktopIntegration, TheDesktopDatabaseKnowsTheTypes) {
  // Runs the real tool, so the test is skipped where it is not installed.
  if (!FindExecutable("update-mime-database")) GTEST_SKIP() << "update-mime-database is not installed";
  DesktopRegistration registration(UserDataHome(), "/usr/bin/busprobe");
  Answers answers({".hex", ".bi2", ".bpr"});
  const RegistrationResult r = registration.run(answers);
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_FALSE(r.commandsRun.empty());
  EXPECT_EQ(r.commandsRun.front(), "update-mime-database " + data_.file("mime"));
  // update-mime-database writes globs2. Each accepted type's pattern must appear in it with its
  // MIME type.
  const std::string globs = ReadFile(data_.file("mime/globs2"));
  EXPECT_NE(globs.find("application/x-busprobe-hex:*.hex"), std::string::npos) << globs;
  EXPECT_NE(globs.find("text/x-busprobe-script:*.bpr"), std::string::npos) << globs;
}

}  // namespace
}  // namespace busprobe
