// The firmware subsystem through the application: images named on the command line by
// extension, its section of the configuration, and the conversion the headless job runs.
#include "app/firmware_subsystem.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/application.h"
#include "app/command_line.h"
#include "test_support.h"

namespace busprobe {
namespace {

// Two runs with a hole, at 0x11000 and 0x11024.
const char* const kHex =
    ":020000040001F9\n"
    ":10100000000102030405060708090A0B0C0D0E0F68\n"
    ":04102400DEADBEEF90\n"
    ":00000001FF\n";

// Answers the number entry with the next of its texts.
class NumberUi : public test::RecordingUi {
 public:
  std::vector<std::string> typed;
  std::vector<std::string> asked;

 protected:
  bool answerString(const std::string& line1, const std::string&, std::string& text) override {
    asked.push_back(line1);
    if (!typed.empty()) {
      text = typed.front();
      typed.erase(typed.begin());
    }
    return true;
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FirmwareSubsystemTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(files.file(name), std::ios::binary) << bytes;
  }
  // An application that opens `arguments` at start-up, ticked through the start-up steps.
  void start(std::vector<std::string> arguments, const std::string& ini = "") {
    if (!ini.empty()) std::ofstream(config.file("NVK_Busprobe.ini")) << ini;
    AppOptions o;
    o.configDir = config.path();
    o.lockDir = locks.path();
    o.arguments = std::move(arguments);
    app = std::make_unique<Application>(ui, clock, o);
    app->startUp();
    for (int i = 0; i < 20; ++i) {
      app->tick();
      clock.advance(50);
    }
  }
  FirmwareSubsystem& firmware() { return app->subsystem<FirmwareSubsystem>(); }

  ManualClock clock{1000};
  test::ScratchDir config, locks, files;
  NumberUi ui;
  std::unique_ptr<Application> app;
};

TEST_F(FirmwareSubsystemTest, ImagesNamedOnTheCommandLineLoadByExtension) {
  write("a.hex", kHex);
  start({files.file("a.hex")});
  ASSERT_TRUE(ui.hasLine("Loaded addr 0x011000...0x011027 from " + files.file("a.hex") + " ."));
  EXPECT_TRUE(ui.hasLine("Software-Info-Structure not found !"));
  EXPECT_TRUE(ui.hasLine("   Loaded address range: 0x011000...0x011027"));
  EXPECT_EQ(firmware().loadedFile(), files.file("a.hex"));

  // Every format the conversion writes loads back into the same bytes; a BIN asks for its
  // addresses through the number entry.
  const struct {
    const char* name;
    const char* loadedText;
  } rows[] = {
      {"b.S19", "Loaded addr 0x011000...0x011027 from %s ."},
      {"b.srec", "Loaded addr 0x011000...0x011027 from %s ."},
      {"b.bi2", "Loaded addr 0x011000...0x011027 from %s ."},
      {"b.BIN", "Loaded addr 0x011000...0x011027 from %s."},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(firmware().convert(files.file("a.hex"), files.file(row.name), 0)) << row.name;
    ui.typed = {"0x11000", "0x1FFFF"};
    ui.asked.clear();
    ASSERT_TRUE(firmware().loadImageFile(files.file(row.name))) << row.name;
    char text[512];
    std::snprintf(text, sizeof text, row.loadedText, files.file(row.name).c_str());
    EXPECT_TRUE(ui.hasLine(text)) << row.name;
    const FirmwareImage& image = firmware().image();
    EXPECT_EQ(image.readByte(0x1100F), 0x0F) << row.name;
    EXPECT_EQ(image.readByte(0x11027), 0xEF) << row.name;
    EXPECT_EQ(image.isLoaded(0x11012), std::string(row.name) == "b.BIN") << row.name;  // BIN fills the hole
    if (std::string(row.name) == "b.BIN") {
      EXPECT_EQ(ui.asked, (std::vector<std::string>{"Buffer start address", "Maximum buffer end address"}));
    } else {
      EXPECT_TRUE(ui.asked.empty()) << row.name;
    }
  }
}

TEST_F(FirmwareSubsystemTest, ConversionFailuresAndCSource) {
  write("a.hex", kHex);
  write("bad.hex", ":10100000000102030405060708090A0B0C0D0E0F00\n:00000001FF\n");
  start({});
  const struct {
    const char* in;
    const char* out;
    bool ok;
    const char* status;  // the last line printed, when it is fixed
  } rows[] = {
      {"a.hex", "a.c", true, nullptr},
      {"bad.hex", "x.bin", false, "ChkSum (l1)?"},
      {"a.hex", "no/dir/x.bin", false, "SaveBin: ERROR !"},
  };
  for (const auto& row : rows) {
    ui.lines.clear();
    EXPECT_EQ(firmware().convert(files.file(row.in), files.file(row.out), 0), row.ok) << row.in;
    ASSERT_FALSE(ui.lines.empty());
    if (row.status) {
      EXPECT_EQ(ui.lines.back(), row.status) << row.in;
    }
  }
  const std::string c = ReadFile(files.file("a.c"));
  EXPECT_NE(c.find("const BYTE a[] =\r\n"), std::string::npos);
  EXPECT_NE(c.find("0xDE,0xAD,0xBE,0xEF"), std::string::npos);
  EXPECT_EQ(firmware().savedFile(), files.file("a.c"));
}

TEST_F(FirmwareSubsystemTest, SectionFirmwareUpdaterIsReadAndWritten) {
  write("a.hex", kHex);
  start({files.file("a.hex")},
        "[FirmwareUpdater]\nProtocol=1\nLoadedBinFile=/old/image.hex\nSavedBinFile=/old/saved.bi2\n");
  EXPECT_EQ(firmware().protocol(), 1);
  EXPECT_EQ(firmware().savedFile(), "/old/saved.bi2");
  app->shutDown(true);
  const std::string ini = ReadFile(config.file("NVK_Busprobe.ini"));
  for (const std::string& line : {std::string("Protocol=1"), "LoadedBinFile=" + files.file("a.hex"),
                                  std::string("SavedBinFile=/old/saved.bi2")})
    EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;
}

TEST_F(FirmwareSubsystemTest, ConvertJobTakesInAndOutAndFailsWithStatusOne) {
  write("a.hex", kHex);
  start({});
  const struct {
    std::vector<const char*> argv;
    bool failed;
  } rows[] = {
      {{"busprobe", "--headless", "--convert", "IN", "OUT.bin", "--base", "0x100"}, false},
      {{"busprobe", "--headless", "--convert", "MISSING", "OUT.bin"}, true},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args;
    for (const char* a : row.argv) {
      const std::string s = a;
      args.push_back(s == "IN"        ? files.file("a.hex")
                     : s == "MISSING" ? files.file("none.hex")
                     : s == "OUT.bin" ? files.file("out.bin")
                                      : s);
    }
    std::vector<const char*> argv;
    for (const std::string& s : args) argv.push_back(s.c_str());
    CommandLine commandLine;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), commandLine, error)) << error;
    std::vector<HeadlessJob> jobs = app->headlessJobs(commandLine);
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_TRUE(jobs[0].start());
    EXPECT_TRUE(jobs[0].done());
    EXPECT_EQ(jobs[0].failed(), row.failed) << args[3];
  }
  EXPECT_EQ(ReadFile(files.file("out.bin")).size(), 0x28u);

  // Without --headless, or without OUT, the option is refused.
  const char* gui[] = {"busprobe", "--convert", "a.hex", "b.bin"};
  CommandLine commandLine;
  std::string error;
  EXPECT_FALSE(ParseCommandLine(4, gui, commandLine, error));
  EXPECT_EQ(error, "option --convert needs --headless");
  const char* noOut[] = {"busprobe", "--headless", "--convert", "a.hex"};
  CommandLine cut;
  EXPECT_FALSE(ParseCommandLine(4, noOut, cut, error));
  EXPECT_EQ(error, "option --convert needs IN OUT");
}

}  // namespace
}  // namespace busprobe
