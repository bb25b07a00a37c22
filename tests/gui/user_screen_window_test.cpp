// The user screen's window runs the panel example: it appears when the script opens the screen,
// paints the text with the real fonts, its slider follows the script's variable, a slider move
// and button clicks reach the script, and the user's close stops a running program.
#include "gui/user_screen_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <cmath>
#include <numbers>

#include "app/command_file.h"
#include "app/script_session.h"
#include "app/user_screen_subsystem.h"
#include "app/watch_subsystem.h"
#include "gui_session.h"
#include "interp/script_program.h"

namespace busprobe {
namespace {

using testing::GuiSession;
using testing::TempDir;

ToolWindowRows RowsWithUserScreen() {
  ToolWindowRows rows;
  AddUserScreenWindow(rows);
  return rows;
}

class UserScreenWindowTest : public ::testing::Test {
 protected:
  UserScreenWindowTest() : session(dir.path(), locks.path(), nullptr, RowsWithUserScreen()) {
    session.app().subsystem<UserScreenSession>().setMetrics(&metrics);
    // The main window's own timer may tick between the test's ticks; a script slice that waits
    // out the last moment of a delay reads the clock until it moves, as a real clock would.
    session.clock().setAutoAdvance(0.001);
    // Lines back to back, so that a tick's slice runs the panel's set-up.
    session.app().settings().interp.txDelay = 0;
    session.window();
    ticks(6);
  }
  ~UserScreenWindowTest() override { session.app().subsystem<UserScreenSession>().setMetrics(nullptr); }

  // Ticks as the main window's timer runs them: the tick, then the windows follow the core.
  void ticks(int n) {
    for (int i = 0; i < n; ++i) {
      session.clock().advance(50);
      session.window().tick();
      QApplication::processEvents();
    }
  }
  void run(const std::string& script) {
    session.app().subsystem<CommandFile>().setText(script);
    session.app().subsystem<ScriptSession>().run();
    ticks(3);
  }
  UserScreenWindow* window() { return session.window().tools().find<UserScreenWindow>(); }
  const UserScreen& screen() { return session.app().subsystem<UserScreenSession>().screen(); }
  ScriptProgram& program() { return session.app().subsystem<ScriptProgram>(); }
  bool screenShows(const std::string& text) {
    for (const SurfaceItem& item : screen().surface().items())
      if (item.text == text) return true;
    return false;
  }

  TempDir dir, locks;
  UserScreenFontMetrics metrics;
  GuiSession session;
};

std::string ReadExample(const char* name = "user_screen_panel.bpr") {
  std::ifstream in(std::string(BUSPROBE_SOURCE_DIR) + "/examples/" + name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(UserScreenWindowTest, ThePanelRunsInTheWindowAndReactsToItsControls) {
  run(ReadExample());
  UserScreenWindow* w = window();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Counter panel"));
  EXPECT_EQ(w->size(), QSize(400, 300));
  EXPECT_EQ(w->windowModality(), Qt::NonModal);
  EXPECT_TRUE(program().running());

  // The controls sit where the layout puts them, with the script's captions.
  EXPECT_EQ(w->button(1)->text(), QStringLiteral("Count"));
  EXPECT_EQ(w->button(1)->geometry(), QRect(25, 225, 150, 25));
  EXPECT_TRUE(w->button(2)->isVisible());
  EXPECT_FALSE(w->button(3)->isVisible());
  EXPECT_EQ(w->slider(1)->geometry(), QRect(4, 268, 392, 32));
  EXPECT_EQ(w->slider(1)->toolTip(), QStringLiteral("step"));
  // The script's step := 2.5 moved the slider.
  EXPECT_EQ(w->slider(1)->value(), 250);
  EXPECT_EQ(w->sliderLabel(1)->text(), QStringLiteral("step=2.5"));

  // The real font measures the text: the title line is as high as the window's font says.
  const QFontMetrics title(UserScreenQtFont(UserScreenFont{"Arial", 18, kFontBold}));
  EXPECT_EQ(screen().surface().items()[1].rect.height, title.height());

  w->slider(1)->setValue(400);
  ticks(2);
  EXPECT_EQ(w->sliderLabel(1)->text(), QStringLiteral("step=4.0"));
  EXPECT_TRUE(screenShows("step  =    4.0"));
  w->button(1)->click();
  ticks(2);
  EXPECT_TRUE(screenShows("count =    4.0"));
  EXPECT_TRUE(testing::ShowOnDisplay(w, QStringLiteral("user_screen")));

  // What was drawn is in the window's image: the count line has dark pixels on the white.
  const SurfaceItem* count = nullptr;
  for (const SurfaceItem& item : screen().surface().items())
    if (item.text == "count =    4.0") count = &item;
  ASSERT_NE(count, nullptr);
  int dark = 0;
  for (int y = count->rect.y; y < count->rect.y + count->rect.height; ++y)
    for (int x = count->rect.x; x < count->rect.x + count->rect.width; ++x)
      dark += qGray(w->image().pixel(x, y)) < 128;
  EXPECT_GT(dark, 20);

  w->button(2)->click();
  ticks(3);
  EXPECT_FALSE(program().running());
  EXPECT_TRUE(screenShows("bye"));
  EXPECT_TRUE(w->isVisible());  // the screen stays until closed
}

// The watch panel: the window's buttons step the watched variable, its slider scales the watched
// sine; the screen, the variables and the samples follow, as in the headless run.
TEST_F(UserScreenWindowTest, TheWatchPanelsControlsSteerTheWatches) {
  run(ReadExample("watch_panel.bpr"));
  UserScreenWindow* w = window();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->isVisible());
  ASSERT_TRUE(program().running()) << program().lastErrorText();
  EXPECT_EQ(w->slider(1)->value(), 200);
  ticks(4);
  w->button(1)->click();
  ticks(3);
  w->slider(1)->setValue(500);
  ticks(3);
  w->button(1)->click();
  ticks(3);
  EXPECT_EQ(w->sliderLabel(1)->text(), QStringLiteral("gain=5.0"));
  EXPECT_TRUE(screenShows("level = 2"));
  EXPECT_TRUE(screenShows("gain  =  5.0"));

  InterpState& state = program().interpState();
  ASSERT_GE(state.findVariable("gain"), 0);
  EXPECT_EQ(state.variable(state.findVariable("gain")).value.f, 5.0);
  EXPECT_EQ(state.variable(state.findVariable("level")).value.i, 2);
  const WatchSampler& sampler = session.app().subsystem<WatchSubsystem>().sampler();
  EXPECT_TRUE(sampler.running());
  EXPECT_EQ(sampler.value(0).current, 2.0);
  // The newest wave sample is the sine at its time, five times over.
  const WatchSample& newest = sampler.store().at(sampler.store().end() - 1);
  const auto ms = static_cast<int64_t>(newest.timeSec * 1000 + 1e-6);
  auto sine = [](int64_t t) {
    return std::trunc(100 * std::sin(static_cast<double>(t % 999) * 2 * std::numbers::pi / 1000));
  };
  EXPECT_TRUE(newest.value[1] == 5 * sine(ms) || newest.value[1] == 5 * sine(ms - 1)) << newest.value[1];

  w->button(3)->click();
  ticks(3);
  EXPECT_FALSE(program().running());
  // Where the script put its lines, in the order last drawn; the real fonts give their sizes.
  std::vector<std::string> lines;
  int lineHeight = 0;
  for (const SurfaceItem& item : screen().surface().items()) {
    if (item.kind != SurfaceItem::Kind::kText) continue;
    if (lines.empty()) lineHeight = item.rect.height;
    lines.push_back(std::to_string(item.rect.x) + " " + std::to_string(item.rect.y) + " " + item.text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "10 10 Up/Down step the watch 'level',",
                       "10 " + std::to_string(10 + lineHeight) + " the scroller sets the wave's gain.",
                       "10 70 gain  =  5.0", "10 50 level = 2", "10 120 done: level 2, gain 5.0"}));
}

TEST_F(UserScreenWindowTest, ClosingTheWindowStopsTheProgramAndModalWindowIsModal) {
  run("ModalWindow(\"Modal\", 20, 30, 300, 200)\n"
      "delay 100\n");
  UserScreenWindow* w = window();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowModality(), Qt::ApplicationModal);
  ASSERT_TRUE(program().running());
  w->close();
  EXPECT_FALSE(program().running());
  EXPECT_FALSE(screen().isOpen());
  EXPECT_EQ(program().lastErrorText(), "User screen closed, program stopped in line 2");
  ticks(1);
  EXPECT_FALSE(w->isVisible());

  // Opened again by the next run: re-initialised, not modal, shown at once.
  run("OpenWindow(\"Again\", 20, 30, 200, 100)\nCloseWindow\nOpenWindow(\"Again\", 20, 30, 200, 100)\n");
  ASSERT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowModality(), Qt::NonModal);
  EXPECT_EQ(w->size(), QSize(200, 100));
  run("CloseWindow\n");
  EXPECT_FALSE(w->isVisible());
}

}  // namespace
}  // namespace busprobe
