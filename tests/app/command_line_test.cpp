/*
 * Tests the command-line parser through ParseCommandLine. A helper supplies the program name, and
 * each test then inspects the filled CommandLine or the error text. The first tests cover the
 * headless options, the file arguments and the refusals. The last test walks every row of
 * CommandLineOptions and checks four things: the flag appears in the usage text, the README holds
 * that usage text word for word, the row parses with the right number of values, and the expected
 * message comes back when --headless or the last value is missing.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace busprobe {
namespace {

// Takes the list by value and puts "busprobe" in front, so the parser sees argv[0] as the program
// name, as it would from main.
bool Parse(std::vector<const char*> args, CommandLine& out, std::string& error) {
  args.insert(args.begin(), "busprobe");
  return ParseCommandLine(static_cast<int>(args.size()), args.data(), out, error);
}

TEST(CommandLine, TakesHeadlessOptionsAndFiles) {
  CommandLine cl;
  std::string error;
  ASSERT_TRUE(
      Parse({"--headless", "--config-dir", "/tmp/x", "--exit-after", "2.5", "a.bpr", "b.HEX"}, cl, error));
  EXPECT_TRUE(cl.headless);
  EXPECT_EQ(cl.configDir, "/tmp/x");
  EXPECT_DOUBLE_EQ(cl.exitAfterSeconds, 2.5);
  EXPECT_EQ(cl.files, (std::vector<std::string>{"a.bpr", "b.HEX"}));
}

TEST(CommandLine, RefusesUnknownAndMissingOptions) {
  CommandLine cl;
  std::string error;
  EXPECT_FALSE(Parse({"--run", "x.bpr"}, cl, error));
  EXPECT_NE(error.find("--run needs --headless"), std::string::npos);
  // With --headless present, --run still fails when its file name is missing. A value alone or
  // --headless alone is not enough.
  EXPECT_FALSE(Parse({"--headless", "--run"}, cl, error));
  ASSERT_TRUE(Parse({"--headless", "--run", "x.bpr"}, cl, error));
  EXPECT_EQ(cl.value("--run"), "x.bpr");
  EXPECT_FALSE(Parse({"--bogus"}, cl, error));
  EXPECT_NE(error.find("unknown option --bogus"), std::string::npos);
  EXPECT_FALSE(Parse({"--config-dir"}, cl, error));
  EXPECT_FALSE(Parse({"--exit-after", "soon"}, cl, error));
  // A negative delay is refused just like a word that is not a number.
  EXPECT_FALSE(Parse({"--exit-after", "-1"}, cl, error));
}

TEST(CommandLine, TrafficOptionsOfTheHeadlessRunner) {
  CommandLine cl;
  std::string error;
  ASSERT_TRUE(Parse({"--headless", "--show-traffic", "--record", "out.asc", "--play", "in.trc"}, cl, error))
      << error;
  EXPECT_TRUE(cl.showTraffic);
  EXPECT_EQ(cl.value("--record"), "out.asc");
  EXPECT_EQ(cl.value("--play"), "in.trc");
  EXPECT_TRUE(cl.files.empty());
  // without --headless they would do nothing: refused, not ignored
  for (const char* option : {"--show-traffic", "--record", "--play"}) {
    CommandLine gui;
    std::vector<const char*> args{option};
    // Only --show-traffic takes no value. The others get one, so the refusal checked below comes
    // from the missing --headless and not from a missing value.
    if (std::string(option) != "--show-traffic") args.push_back("x.asc");
    EXPECT_FALSE(Parse(args, gui, error)) << option;
    EXPECT_EQ(error, std::string("option ") + option + " needs --headless");
  }
  // cl is reused after a success; only the error text matters for these failures.
  EXPECT_FALSE(Parse({"--headless", "--record"}, cl, error));
  EXPECT_EQ(error, "option --record needs a value");
  EXPECT_FALSE(Parse({"--headless", "--play"}, cl, error));
}

}  // namespace
}  // namespace busprobe

namespace busprobe {
namespace {

// --help and the README come from the option rows; every row's rules hold for the parser.
TEST(CommandLine, EveryOptionRowReachesHelpReadmeAndParser) {
  const std::string usage = CommandLineUsage();
  std::ifstream in(std::string(BUSPROBE_SOURCE_DIR) + "/README.md");
  std::stringstream readme;
  readme << in.rdbuf();
  // README.md is read from the source tree. A synopsis that differs by even one character fails
  // here.
  EXPECT_NE(readme.str().find(usage), std::string::npos)
      << "README.md's synopsis differs from `busprobe --help`; it should show it as it is:\n"
      << usage;
  for (const CommandLineOption& row : CommandLineOptions()) {
    const std::string flag = row.flag;
    // Each flag must appear in the usage text indented by two spaces.
    EXPECT_NE(usage.find("  " + flag), std::string::npos) << flag;
    std::vector<const char*> args{"busprobe", row.flag};
    // A value each parser takes, one a word of the argument.
    const std::string argument = row.argument ? row.argument : "";
    // The number of values is the number of space-separated words in the argument text. For
    // example, an argument "A B" gives 1 + 1 = 2 values, and a null argument gives 0.
    const size_t values =
        argument.empty() ? 0 : 1 + static_cast<size_t>(std::count(argument.begin(), argument.end(), ' '));
    for (size_t k = 0; k < values; ++k)
      args.push_back(flag == "--interface"                                 ? "virtual"
                     : flag == "--protocol" || flag == "--simulate-device" ? "raw"
                     : flag == "--language"                                ? "de"
                                                                           : "12");
    CommandLine gui;
    std::string error;
    // Without --headless, parsing must succeed exactly for the rows that do not need it.
    EXPECT_EQ(ParseCommandLine(static_cast<int>(args.size()), args.data(), gui, error), !row.needsHeadless)
        << flag << ": " << error;
    if (row.needsHeadless) {
      EXPECT_EQ(error, "option " + flag + " needs --headless");
    }
    // --headless goes in at index 1, after the program name. The same arguments must then parse
    // and record the flag.
    args.insert(args.begin() + 1, "--headless");
    CommandLine headless;
    EXPECT_TRUE(ParseCommandLine(static_cast<int>(args.size()), args.data(), headless, error))
        << flag << error;
    EXPECT_TRUE(headless.has(flag)) << flag;
    if (row.argument) {
      // Only the last value is dropped. With two or more values, the error names the whole
      // argument text, e.g. "option X needs A B"; with one value it says "needs a value".
      args.pop_back();
      EXPECT_FALSE(ParseCommandLine(static_cast<int>(args.size()), args.data(), headless, error)) << flag;
      EXPECT_EQ(error, "option " + flag + (values > 1 ? " needs " + argument : " needs a value"));
    }
  }
}

}  // namespace
}  // namespace busprobe
