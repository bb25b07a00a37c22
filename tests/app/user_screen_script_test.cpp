// The user screen driven by scripts in the application: the panel example runs as a headless run
// would (--run with --user-screen), reacts to a scroller move and button clicks and leaves its
// screen in the file; print goes to the screen only while it is open; absurd arguments end in the
// command's message or a usable screen; the user's close stops the program.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "app/application.h"
#include "app/command_file.h"
#include "app/command_line.h"
#include "app/script_session.h"
#include "app/user_screen_subsystem.h"
#include "interp/script_program.h"
#include "test_support.h"

namespace busprobe {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class UserScreenScriptTest : public ::testing::Test {
 protected:
  UserScreenScriptTest() {
    clock.setAutoAdvance(0.001);
    AppOptions o;
    o.configDir = dir.path();
    o.lockDir = locks.path();
    app = std::make_unique<Application>(ui, clock, o);
    app->startUp();
    app->settings().interp.txDelay = 0;
    ticks(6);
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) {
      const double next = clock.nowMs() + 50.0;
      app->tick();
      if (clock.nowMs() < next) clock.set(next);
    }
  }
  void run(const std::string& script) {
    app->subsystem<CommandFile>().setText(script);
    app->subsystem<ScriptSession>().run();
    ticks(2);
  }
  UserScreenSession& session() { return app->subsystem<UserScreenSession>(); }
  const UserScreen& screen() { return session().screen(); }
  ScriptProgram& program() { return app->subsystem<ScriptProgram>(); }
  // The stop message of the last run; empty when it ended without one.
  std::string stopText() { return program().stoppedByError() ? program().lastErrorText() : std::string(); }

  ManualClock clock{1000};
  test::ScratchDir locks, dir;
  test::RecordingUi ui;
  std::unique_ptr<Application> app;
};

TEST_F(UserScreenScriptTest, ThePanelRunsAsHeadlessReactsToItsControlsAndLeavesItsScreenInTheFile) {
  const std::string script = std::string(BUSPROBE_SOURCE_DIR) + "/examples/user_screen_panel.bpr";
  const std::string out = dir.file("screen.txt");
  const char* argv[] = {"busprobe", "--headless", "--run", script.c_str(), "--user-screen", out.c_str()};
  CommandLine commandLine;
  std::string error;
  ASSERT_TRUE(ParseCommandLine(6, argv, commandLine, error)) << error;
  std::vector<HeadlessJob> jobs = app->headlessJobs(commandLine);
  ASSERT_EQ(jobs.size(), 2u);
  for (HeadlessJob& job : jobs) {
    if (job.start) {
      ASSERT_TRUE(job.start());
    }
  }
  ticks(4);
  ASSERT_TRUE(program().running()) << stopText();
  ASSERT_TRUE(screen().isOpen());
  // The script's step := 2.5 moved the slider, without an event.
  EXPECT_EQ(screen().scroller(1).position, 250);

  session().moveScroller(1, 400);  // step 4.0, shown by the scroller's command
  ticks(2);
  session().clickButton(1);  // count := count + step
  ticks(2);
  EXPECT_TRUE(program().running());
  session().clickButton(2);  // quit
  ticks(4);
  EXPECT_FALSE(program().running());

  for (HeadlessJob& job : jobs) {
    if (job.done) {
      EXPECT_TRUE(job.done());
      EXPECT_FALSE(job.failed()) << stopText();
    }
    if (job.afterRun) {
      EXPECT_FALSE(job.afterRun());
    }
  }
  // The fixed metric: the 12-point title is 18 pixels high and 11 wide a character, the 8-point
  // lines 12 and 7. Rewritten lines replace what they cover and come in the order last drawn.
  EXPECT_EQ(ReadFile(out),
            "window -1 -1 400 300 Counter panel\n"
            "text 0 0 143 18 Counter panel\n"
            "text 10 60 98 12 step  =    4.0\n"
            "text 10 40 98 12 count =    4.0\n"
            "text 10 100 21 12 bye\n"
            "button 1 25 225 150 25 Count\n"
            "button 2 200 225 150 25 Quit\n"
            "scroller 1 4 268 392 32 step=4.0\n");
  // Everything printed went to the screen, nothing to the messages window.
  EXPECT_EQ(ui.countPrefix("count"), 0);
  EXPECT_EQ(ui.countPrefix("bye"), 0);
}

TEST_F(UserScreenScriptTest, PrintGoesToTheScreenWhileItIsOpenAndTheCursorCanBeRead) {
  run("print \"before\"\n"
      "OpenWindow(\"P\", 10, 10, 300, 200, fc=red, bc=yellow)\n"
      "MoveTo(5, 7)\n"
      "print(\"ab\";)\n"
      "x := cursor.x : y := cursor.y : z := cursor.q\n"
      "print \"on the screen\"\n"
      "SetFont(\"Arial\", 20, 1)\n"
      "CloseWindow()\n"
      "print \"after\", x, y, z\n");
  EXPECT_FALSE(program().running()) << stopText();
  EXPECT_EQ(stopText(), "");
  EXPECT_TRUE(ui.hasLine("before"));
  EXPECT_TRUE(ui.hasLine("after 19 7 -1"));
  EXPECT_EQ(ui.countPrefix("on the screen"), 0);
  EXPECT_FALSE(screen().isOpen());
  EXPECT_EQ(screen().font(), (UserScreenFont{"Arial", 30, kFontUnderline}));

  // A new run starts in the default font; its colours were the window's.
  run("OpenWindow Panel, 0, 0, 200, 100, bc=blue\n"
      "ClearScreen\n"
      "print \"x\"\n");
  EXPECT_EQ(screen().font(), UserScreenFont{});
  EXPECT_EQ(screen().opening().title, "Panel");
  EXPECT_EQ(screen().backgroundColour(), 0xFF0000u);
  ASSERT_EQ(screen().surface().items().size(), 2u);
  EXPECT_EQ(screen().surface().items().front().background, 0xFF0000u);

  // ClearScreen(3) empties the messages window.
  run("ClearScreen(3)\n");
  EXPECT_TRUE(ui.lines.empty());
}

TEST_F(UserScreenScriptTest, AbsurdArgumentsEndInTheCommandsMessageOrAUsableScreen) {
  struct Row {
    const char* line;
    const char* stop;  // the stop message, "" for none
  };
  const Row rows[] = {
      {"OpenWindow(\"x\", -99999999, 99999999, -5, 2000000000)", ""},
      {"OpenWindow(w=0, h=-1, x1=2147483647, fc=123456789012, bc=-77)", ""},
      {"OpenWindow(\"a\", 1, 2, 3, 4, 5)", "syntax error in line 2"},
      {"MoveTo(2147483647, -2147483647) : print \"far away\"", ""},
      {"MoveTo", ""},
      {"SetFont(\"\", 99999999, 255) : print \"huge\"", ""},
      {"SetFont(, -4)", ""},
      {"SetButton(7, \"x\", y)", "illegal button number in line 2"},
      {"SetButton(-1)", "illegal button number in line 2"},
      {"SetButton", ""},
      {"SetValueScroller(0, v, 0, 1, x)", "illegal scroller number in line 2"},
      {"SetValueScroller(3, v, 1e308, -1e308, x := 1", ""},
      {"SetValueScroller(2, \"a very long name of a variable that goes on and on\", 0, 1, x)", ""},
      {"ClearEOL(99999999999)", ""},
      {"ClearEOL(green) : ClearScreen(77)", ""},
      {"SetButton(1, \"a caption that is much longer than any button could show\", gosub Nowhere)", ""},
  };
  for (const Row& row : rows) {
    run(std::string("OpenWindow(\"t\")\n") + row.line + "\n");
    EXPECT_FALSE(program().running()) << row.line;
    EXPECT_EQ(stopText(), row.stop) << row.line;
    const UserScreenOpening& o = screen().opening();
    EXPECT_GE(o.width, kMinScreenSize) << row.line;
    EXPECT_LE(o.height, kMaxScreenSize) << row.line;
  }
  EXPECT_EQ(screen().button(1).caption.size(), kButtonCaptionChars);
  EXPECT_EQ(screen().scroller(2).name.size(), kScrollerNameChars);
  EXPECT_EQ(screen().scroller(3).command, "x := 1");
}

TEST_F(UserScreenScriptTest, ClosingTheScreenStopsTheProgramEvenInADelay) {
  run("OpenWindow(\"P\")\n"
      "delay 100\n"
      "print \"never\"\n");
  ASSERT_TRUE(program().running());
  session().closeByUser();
  EXPECT_FALSE(program().running());
  EXPECT_TRUE(ui.hasLine("User screen closed, program stopped in line 2"));
  ticks(4);
  EXPECT_EQ(ui.countPrefix("never"), 0);
  // Closed while no program runs: nothing to stop, and the next run is not stopped by it.
  run("OpenWindow(\"P\")\n");
  session().closeByUser();
  run("delay 0.1\nprint \"ran\"\n");
  ticks(4);
  EXPECT_TRUE(ui.hasLine("ran"));
}

}  // namespace
}  // namespace busprobe
