// The GUI half of a test-only subsystem: its window is one row added to the tool-window registry
// (and its core half one row of AppOptions::extraSubsystems); nothing else names either. The row
// alone must bring the menu item, the refresh on its topic, the place in the configuration and
// the close order at shutdown.
#include <QMenu>
#include <functional>

#include "base/ini_file.h"
#include "gui_session.h"

namespace busprobe {
namespace {

using testing::GuiSession;
using testing::TempDir;

constexpr char kProbeSection[] = "ProbeWindow";

// The core half: counts the ticks, which its window shows.
class ProbeSubsystem final : public Subsystem {
 public:
  explicit ProbeSubsystem(SubsystemContext& c) {
    c.services.provide(*this);
    c.tickSteps.install(TickSlot::kSpare, [this](const TickContext&) { ++ticks_; });
  }
  int ticks() const { return ticks_; }

 private:
  int ticks_ = 0;
};

class ProbeWindow : public QWidget, public ToolWindow {
  Q_OBJECT

 public:
  ProbeWindow(Application& app, WindowPlace& place, QWidget* parent)
      : QWidget(parent, Qt::Window), app_(app), place_(place) {}

  void refresh(UiTopic topic) override {
    topics.push_back(topic);
    shownTicks = app_.subsystem<ProbeSubsystem>().ticks();
  }

  std::vector<UiTopic> topics;
  int shownTicks = -1;
  std::function<void()> onHide;

 protected:
  void showEvent(QShowEvent* event) override {
    if (!placed_) {
      placed_ = true;
      if (place_.width > 0 && place_.height > 0) resize(place_.width, place_.height);
      if (place_.left >= 0 && place_.top >= 0) move(place_.left, place_.top);
    }
    QWidget::showEvent(event);
  }
  void hideEvent(QHideEvent* event) override {
    if (onHide) onHide();
    QWidget::hideEvent(event);
  }

 private:
  Application& app_;
  WindowPlace& place_;
  bool placed_ = false;
};

ToolWindowRows RowsWithProbe() {
  ToolWindowRows rows;
  WindowPlaceKeys keys;  // Left, Top, Width, Height
  // Between the trigger window (1) and the local browser (3).
  constexpr int kCloseOrder = 2;
  rows.add({ToolId{}, "ProbeW", kProbeSection, kCloseOrder, {UiTopic::kTickPhase}, false,
            [](ToolWindows& tools) -> QWidget* {
              return new ProbeWindow(tools.app(), tools.places().place(kProbeSection), tools.host().parent);
            },
            [](ToolWindows&, QWidget* window, const QString&) { window->show(); }, nullptr, keys},
           {{ToolMenu::kTools, "&Probe window", "MI_Probe", ToolId{}, nullptr}});
  return rows;
}

std::vector<SubsystemRow> ProbeSubsystemRow() {
  return {{"probe", [](SubsystemContext& c) -> std::unique_ptr<Subsystem> {
             return std::make_unique<ProbeSubsystem>(c);
           }}};
}

TEST(SubsystemWindow, ARowAloneBringsMenuItemRefreshPlaceAndCloseOrder) {
  TempDir config, locks;
  const std::string ini = config.file("NVK_Busprobe.ini");
  {
    IniFile stored;
    stored.setInt(kProbeSection, "Left", 120);
    stored.setInt(kProbeSection, "Top", 130);
    stored.setInt(kProbeSection, "Width", 321);
    stored.setInt(kProbeSection, "Height", 222);
    ASSERT_TRUE(stored.save(ini));
  }
  GuiSession session(config.path(), locks.path(), nullptr, RowsWithProbe(), ProbeSubsystemRow());
  MainWindow& main = session.window();
  ToolWindows& tools = main.tools();

  // The item follows the program's own items of the Tools menu, which keep their order.
  QAction* item = session.menuItem(QStringLiteral("&Probe window"));
  ASSERT_NE(item, nullptr);
  auto* menu = qobject_cast<QMenu*>(item->parent());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title(), QStringLiteral("&Tools"));
  const QList<QAction*> actions = menu->actions();
  const qsizetype at = actions.indexOf(item);
  ASSERT_GT(at, 0);
  EXPECT_EQ(actions[at - 1]->objectName(), QStringLiteral("MI_NodeScanner"));
  EXPECT_EQ(item->objectName(), QStringLiteral("MI_Probe"));

  EXPECT_EQ(tools.find<ProbeWindow>(), nullptr);
  item->trigger();
  auto* probe = tools.find<ProbeWindow>();
  ASSERT_NE(probe, nullptr);
  EXPECT_TRUE(probe->isVisible());
  EXPECT_EQ(probe->objectName(), QStringLiteral("ProbeW"));
  EXPECT_EQ(probe->pos(), QPoint(120, 130));
  EXPECT_EQ(probe->size(), QSize(321, 222));

  // Refreshed on its topic only, reading what it shows from the core; the ticks also notify
  // other topics (lists, status, headers) and a message notifies the messages window.
  session.ticks(8);
  session.app().messages().printText("probe line");
  ASSERT_FALSE(probe->topics.empty());
  EXPECT_EQ(probe->topics, std::vector<UiTopic>(probe->topics.size(), UiTopic::kTickPhase));
  EXPECT_GT(probe->shownTicks, 0);
  EXPECT_LE(probe->shownTicks, session.app().subsystem<ProbeSubsystem>().ticks());

  // Shutdown: after the trigger window, before the local browser, and before the configuration
  // is written; its place goes into that one writing pass.
  tools.open(ToolId::kTrigger);
  tools.open(ToolId::kLocalBrowser);
  probe->move(150, 160);
  probe->resize(300, 210);
  bool hidden = false, triggerShown = true, browserShown = false, shutDown = true;
  probe->onHide = [&] {
    if (hidden) return;
    hidden = true;
    triggerShown = tools.find<TriggerWindow>()->isVisible();
    browserShown = tools.find<DictionaryBrowserWindow>(ToolId::kLocalBrowser)->isVisible();
    shutDown = session.app().shutDownDone();
  };
  ASSERT_TRUE(main.close());
  EXPECT_TRUE(hidden);
  EXPECT_FALSE(triggerShown);
  EXPECT_TRUE(browserShown);
  EXPECT_FALSE(shutDown);

  IniFile saved;
  ASSERT_EQ(saved.load(ini), IniFile::LoadResult::kOk);
  EXPECT_EQ(saved.getInt(kProbeSection, "Left", -7), 150);
  EXPECT_EQ(saved.getInt(kProbeSection, "Top", -7), 160);
  EXPECT_EQ(saved.getInt(kProbeSection, "Width", -7), 300);
  EXPECT_EQ(saved.getInt(kProbeSection, "Height", -7), 210);
}

}  // namespace
}  // namespace busprobe

#include "subsystem_window_test.moc"
