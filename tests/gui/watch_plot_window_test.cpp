// The watch window over the running application: opened from its menu items, it shows the
// watches a script defines, draws only the new samples each tick, computes the spectrum of a
// sine at its frequency, and takes edits only through Apply. On a real display (Xvfb) it also
// leaves screenshots of its three pages when BUSPROBE_TEST_SHOTS names a folder.
#include "gui/watch_plot_window.h"

#include <QMenu>
#include <cmath>

#include "gui_session.h"
#include "interp/script_program.h"

namespace busprobe {
namespace {

using testing::GuiSession;
using testing::TempDir;

ToolWindowRows RowsWithWatches() {
  ToolWindowRows rows;
  AddWatchPlotWindow(rows);
  return rows;
}

class WatchPlotWindowTest : public ::testing::Test {
 protected:
  WatchPlotWindowTest() : session(config.path(), locks.path(), nullptr, RowsWithWatches()) {
    session.window();
    session.ticks(6);
  }
  int run(const char* line) { return session.app().subsystem<ScriptProgram>().executeTextOnce(line); }
  WatchPlotWindow* open(const QString& caption) {
    QAction* item = session.menuItem(caption);
    if (!item) return nullptr;
    item->trigger();
    return session.window().tools().find<WatchPlotWindow>();
  }
  WatchSampler& sampler() { return session.app().subsystem<WatchSubsystem>().sampler(); }

  TempDir config, locks;
  GuiSession session;
};

TEST_F(WatchPlotWindowTest, MenuItemsOpenTheTableAndThePlotAndTheTableShowsScriptDefinitions) {
  ASSERT_EQ(run("def_watch 0, sine, isin(time, 1000, 1000), -1000, 1000"), 0);
  ASSERT_EQ(run("def_watch 1, broken, canrx(181, 0, U16), 0, 0"), 0);
  WatchPlotWindow* window = open(QStringLiteral("&Watch list"));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Busprobe : Watch List / Plot Window"));
  EXPECT_EQ(window->pages()->currentIndex(), kWatchPageTable);
  QTableWidget* table = window->table();
  EXPECT_EQ(table->rowCount(), 15);
  EXPECT_EQ(table->horizontalHeaderItem(6)->text(), QStringLiteral("Curr. value"));
  EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("sine"));
  EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("isin(time, 1000, 1000)"));
  EXPECT_EQ(table->item(0, 4)->text(), QStringLiteral("-1000.0"));
  EXPECT_EQ(window->intervalEdit()->text(), QStringLiteral("0.1"));

  ASSERT_EQ(run("scope.run"), 0);
  session.ticks(10);
  EXPECT_EQ(table->item(1, 6)->text(), QStringLiteral("Error !"));
  EXPECT_NE(table->item(0, 6)->text(), QString());

  QAction* plotItem = session.menuItem(QStringLiteral("&Plot Window"));
  ASSERT_NE(plotItem, nullptr);
  plotItem->trigger();
  EXPECT_EQ(window->pages()->currentIndex(), kWatchPagePlot);
}

TEST_F(WatchPlotWindowTest, EachTickDrawsOnlyItsNewSamplesAndANewRunStartsOnAWhiteChart) {
  ASSERT_EQ(run("def_watch 2, level, 50, 0, 100"), 0);
  ASSERT_EQ(run("scope.timing = 0.01"), 0);
  WatchPlotWindow* window = open(QStringLiteral("&Plot Window"));
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(run("scope.run"), 0);
  session.ticks(1);
  WatchPlotView* plot = window->plot();
  const uint64_t afterFirst = plot->columnsDrawn();
  session.ticks(5);
  // 5 ticks of 50 ms at 10 ms: 25 new columns, none drawn twice.
  EXPECT_NEAR(static_cast<double>(plot->columnsDrawn() - afterFirst), 25.0, 1.0);
  EXPECT_EQ(plot->columnsDrawn(), sampler().store().size());
  const QImage& image = plot->image();
  const int x = image.width() - 1, y = static_cast<int>(std::lround((image.height() - 1) * 0.5));
  const uint32_t bgr = kWatchColours[2];
  EXPECT_EQ(QColor(image.pixel(x, y)), QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, bgr >> 16))
      << "its colour, at 50 %";

  ASSERT_EQ(run("scope.stop"), 0);
  ASSERT_EQ(run("scope.run"), 0);
  session.ticks(1);
  EXPECT_LE(plot->columnsDrawn(), 6u) << "the new run's samples only";
  EXPECT_EQ(QColor(image.pixel(0, y)), QColor(Qt::white)) << "the old run's curve is gone";
}

TEST_F(WatchPlotWindowTest, TheSpectrumOfASineShowsItsFrequencyAt0dB) {
  // 1 Hz sine of amplitude 1000 at 10 ms: with 256 points a bin is 1/2.56 Hz, so the peak lies
  // between bins 2 and 3, within the Hann window's main lobe.
  ASSERT_EQ(run("def_watch 0, sine, isin(time, 1000, 1000), -1000, 1000"), 0);
  ASSERT_EQ(run("scope.timing = 0.01"), 0);
  WatchPlotWindow* window = open(QStringLiteral("&Watch list"));
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(run("scope.run"), 0);
  session.ticks(60);
  window->showPage(kWatchPageSpectrum);
  window->computeSpectrum();
  const std::vector<double>& db = window->spectrum()->shown();
  ASSERT_EQ(db.size(), 128u);
  const auto peak = std::max_element(db.begin(), db.end()) - db.begin();
  EXPECT_TRUE(peak == 2 || peak == 3) << peak;
  EXPECT_GT(db[static_cast<size_t>(peak)], -3.0);
  EXPECT_LT(db[static_cast<size_t>(peak)], 0.5);
  EXPECT_LT(db[20], -40.0);
}

TEST_F(WatchPlotWindowTest, EditsTakeEffectOnlyThroughApplyAndBadEntriesAreIgnored) {
  WatchPlotWindow* window = open(QStringLiteral("&Watch list"));
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->applyButton()->isEnabled());
  window->table()->item(3, 1)->setText(QStringLiteral("typed"));
  window->table()->item(3, 3)->setText(QStringLiteral("7 * 6"));
  window->table()->item(3, 4)->setText(QStringLiteral("not a number"));
  window->intervalEdit()->setText(QStringLiteral("45"));
  EXPECT_TRUE(window->applyButton()->isEnabled());
  EXPECT_TRUE(sampler().settings().watches[3].name.empty()) << "not before Apply";
  window->applyButton()->click();
  EXPECT_FALSE(window->applyButton()->isEnabled());
  const WatchRecord& w = sampler().settings().watches[3];
  EXPECT_EQ(w.name, "typed");
  EXPECT_EQ(w.expression, "7 * 6");
  EXPECT_EQ(w.scaleMin, 0.0) << "a scale that does not parse keeps its value";
  EXPECT_EQ(sampler().settings().samplingIntervalSec, 0.1) << "45 s is beyond 30 s";

  // Save, change, load: the table shows the saved rows again.
  const QString file = QString::fromStdString(config.file("w.ini"));
  ASSERT_TRUE(window->saveSettings(file));
  ASSERT_EQ(run("def_watch 3, other, 1, 0, 1"), 0);
  ASSERT_TRUE(window->loadSettings(file));
  EXPECT_EQ(window->table()->item(3, 1)->text(), QStringLiteral("typed"));
  EXPECT_EQ(sampler().settings().watches[3].expression, "7 * 6");
}

// "Move up" / "Move down" in the table's context menu: the row goes with its record, the "Nr"
// column keeps counting 0..14, the colour cells stay with the numbers, typed but unapplied text
// moves along, and the moved definitions are what is saved.
TEST_F(WatchPlotWindowTest, MovingARowTakesItsWatchAndItsTypedTextAlong) {
  ASSERT_EQ(run("def_watch 0, first, 1, 0, 10"), 0);
  ASSERT_EQ(run("def_watch 1, second, 2, -5, 5"), 0);
  WatchPlotWindow* window = open(QStringLiteral("&Watch list"));
  ASSERT_NE(window, nullptr);
  QTableWidget* table = window->table();
  ASSERT_TRUE(table->actions().contains(window->moveUpAction()));
  ASSERT_TRUE(table->actions().contains(window->moveDownAction()));
  EXPECT_EQ(window->moveUpAction()->text(), QStringLiteral("Move &up"));
  const QColor colour0 = table->item(0, 2)->background().color();

  table->setCurrentCell(0, 1);
  window->moveDownAction()->trigger();
  EXPECT_EQ(table->currentRow(), 1);
  EXPECT_EQ(sampler().settings().watches[0].name, "second");
  EXPECT_EQ(sampler().settings().watches[1].name, "first");
  EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("second"));
  EXPECT_EQ(table->item(0, 4)->text(), QStringLiteral("-5.0"));
  EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("first"));
  for (int r = 0; r < 15; ++r) EXPECT_EQ(table->item(r, 0)->text(), QString::number(r));
  EXPECT_EQ(table->item(0, 2)->background().color(), colour0);
  EXPECT_FALSE(window->applyButton()->isEnabled());

  // At the top nothing moves; typed text of a row on its way down goes with it, not yet applied.
  table->setCurrentCell(0, 1);
  window->moveUpAction()->trigger();
  EXPECT_EQ(sampler().settings().watches[0].name, "second");
  table->item(0, 3)->setText(QStringLiteral("2 + 1"));
  window->moveDownAction()->trigger();
  EXPECT_EQ(table->item(1, 3)->text(), QStringLiteral("2 + 1"));
  EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("1"));
  EXPECT_EQ(sampler().settings().watches[1].expression, "2");
  EXPECT_TRUE(window->applyButton()->isEnabled());
  window->applyButton()->click();
  EXPECT_EQ(sampler().settings().watches[1].expression, "2 + 1");

  const QString file = QString::fromStdString(config.file("moved.ini"));
  ASSERT_TRUE(window->saveSettings(file));
  WatchSettings saved;
  std::string error;
  ASSERT_TRUE(LoadWatchSettingsFile(file.toStdString(), saved, error)) << error;
  EXPECT_EQ(saved.watches[0].name, "first");
  EXPECT_EQ(saved.watches[1].name, "second");
  EXPECT_EQ(saved.watches[1].scaleMin, -5.0);
}

// Screenshots of the three pages on a real display: a sine plotted at 10 ms and its spectrum.
TEST_F(WatchPlotWindowTest, PagesOnTheDisplay) {
  if (!testing::OnRealDisplay()) GTEST_SKIP() << "offscreen";
  ASSERT_EQ(run("def_watch 0, sine, isin(time, 1000, 1000), -1000, 1000"), 0);
  ASSERT_EQ(run("def_watch 1, slow sine, isin(time, 4000, 600), -1000, 1000"), 0);
  ASSERT_EQ(run("def_watch 2, sum, isin(time, 1000, 1000) / 2 + isin(time, 250, 300), -1000, 1000"), 0);
  ASSERT_EQ(run("def_watch 3, missing, canrx(181, 0, U16), 0, 100"), 0);
  ASSERT_EQ(run("scope.timing = 0.01"), 0);
  WatchPlotWindow* window = open(QStringLiteral("&Watch list"));
  ASSERT_NE(window, nullptr);
  window->resize(900, 520);
  ASSERT_EQ(run("scope.run"), 0);
  session.ticks(60);
  EXPECT_TRUE(testing::ShowOnDisplay(window, QStringLiteral("watch_table")));
  window->showPage(kWatchPagePlot);
  EXPECT_TRUE(testing::ShowOnDisplay(window, QStringLiteral("watch_plot")));
  window->showPage(kWatchPageSpectrum);
  sampler().settings().spectrum.fftSize = 512;
  sampler().settings().spectrum.fmaxHz = 10;
  window->computeSpectrum();
  EXPECT_TRUE(testing::ShowOnDisplay(window, QStringLiteral("watch_spectrum")));
}

}  // namespace
}  // namespace busprobe
