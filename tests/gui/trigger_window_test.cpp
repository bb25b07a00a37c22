/*
 * Tests the trigger settings window over a session whose bus is a virtual one, so frames can be
 * injected by hand. The fixture builds the session and ticks it, and each test opens the window
 * from a menu item or the tool registry. The tests check four things: Apply and OK turn checked
 * list rows into bit masks in the settings and configure the live trigger, Cancel drops edits,
 * condition buttons flip the trigger's state and switch tabs, and bits without a list row survive
 * an apply.
 */
#include <QRadioButton>

#include "gui_session.h"

namespace busprobe {
namespace {

using testing::GuiSession;
using testing::TempDir;

class TriggerWindowTest : public ::testing::Test {
 protected:
  // bus_ and session_ are set up in declaration order, so config_, locks_ and bus_ must stay
  // declared before session_, or the session would get uninitialised paths or a null bus.
  TriggerWindowTest() : bus_(VirtualBus::create()), session_(config_.path(), locks_.path(), bus_) {
    window_ = &session_.window();
    session_.ticks(6);
  }
  // The row must exist in the list; item() of a row past the end gives no item to check.
  void check(QListWidget* list, int row) { list->item(row)->setCheckState(Qt::Checked); }
  // The single tick after injecting lets the application process the frame before the caller's
  // expectations run.
  void receive(uint32_t id, std::initializer_list<uint8_t> bytes) {
    CanFrame frame;
    frame.id = id;
    frame.length = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), frame.data);
    bus_->inject(frame);
    session_.ticks(1);
  }
  Application& app() { return session_.app(); }

  TempDir config_;
  TempDir locks_;
  std::shared_ptr<VirtualBus> bus_;
  GuiSession session_;
  MainWindow* window_;
};

TEST_F(TriggerWindowTest, ApplyHandsPatternsAndConditionsToTheTrigger) {
  session_.menuItem(QStringLiteral("Tr&igger"))->trigger();
  TriggerWindow* w = window_->tools().find<TriggerWindow>();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Trigger settings"));
  ASSERT_EQ(w->eventList(true)->count(), 9);
  EXPECT_EQ(w->eventList(true)->item(3)->text(), QStringLiteral("ANY reception of a CAN message"));
  ASSERT_EQ(w->actionList(false)->count(), 4);
  // OR is the choice after every start.
  EXPECT_TRUE(w->combination(true)->button(0)->isChecked());

  w->enableBox()->setChecked(true);
  // Each checked row sets bit 1 << row: event row 4 gives 0x010, action row 0 gives 0x1, event row
  // 8 gives 0x100 and action row 1 gives 0x2, as checked below.
  check(w->eventList(true), 4);    // special message #1
  check(w->actionList(true), 0);   // freeze
  check(w->eventList(false), 8);   // missing message
  check(w->actionList(false), 1);  // let run
  w->specialEdit(0)->setText(QStringLiteral("123 0 2 11 XX"));
  w->missingEdit()->setText(QStringLiteral("7FF XX XX"));
  w->missingTimeout()->setValue(1500);
  // Button 1 of the stop group picks AND, so stopUsesAnd() is true while the untouched start group
  // stays OR.
  w->combination(false)->button(1)->setChecked(true);
  w->applyButton()->click();

  const TriggerSettings& t = app().settings().trigger;
  EXPECT_EQ(t.enableModule, 1);
  EXPECT_EQ(t.startEvents, 0x010);
  EXPECT_EQ(t.startActions, 0x1);
  EXPECT_EQ(t.stopEvents, 0x100);
  EXPECT_EQ(t.stopActions, 0x2);
  EXPECT_EQ(t.specialMessage[0], "123 0 2 11 XX");
  EXPECT_EQ(t.missingMessage, "7FF XX XX");
  EXPECT_EQ(t.missingMessageTimeoutMs, 1500);
  EXPECT_TRUE(app().trigger().stopUsesAnd());
  EXPECT_FALSE(app().trigger().startUsesAnd());
  EXPECT_EQ(app().trigger().settings().specialMessage[0], "123 0 2 11 XX");

  // The applied pattern is live: a 3-byte frame does not match, the 2-byte one freezes the panes.
  receive(0x123, {0x11, 0x00, 0x00});
  // The three-byte frame does not match the pattern, so the receive pane keeps running.
  EXPECT_FALSE(app().traffic().display().rxDisplayStopped);
  receive(0x123, {0x11, 0x99});
  EXPECT_TRUE(app().traffic().display().rxDisplayStopped);
  EXPECT_TRUE(app().trigger().startState());
  // The buttons follow the trigger's state change on their own.
  EXPECT_EQ(w->conditionButton(true)->text(), QStringLiteral("TRUE"));
  EXPECT_EQ(w->conditionButton(false)->text(), QStringLiteral("false"));

  // OK applies and closes as well.
  w->eventList(true)->item(4)->setCheckState(Qt::Unchecked);
  w->okButton()->click();
  EXPECT_FALSE(w->isVisible());
  // With row 4 unchecked no start event is left, so OK wrote zero.
  EXPECT_EQ(app().settings().trigger.startEvents, 0);
}

TEST_F(TriggerWindowTest, CancelDropsTheEdits) {
  // The window reads the settings when it opens, so this value is what its edit shows.
  app().settings().trigger.specialMessage[2] = "100 XX XX";
  window_->tools().open(ToolId::kTrigger);
  TriggerWindow* w = window_->tools().find<TriggerWindow>();
  EXPECT_EQ(w->specialEdit(2)->text(), QStringLiteral("100 XX XX"));
  w->specialEdit(2)->setText(QStringLiteral("200 XX XX"));
  w->enableBox()->setChecked(true);
  check(w->eventList(true), 0);
  w->combination(true)->button(1)->setChecked(true);
  w->cancelButton()->click();
  EXPECT_FALSE(w->isVisible());
  const TriggerSettings& t = app().settings().trigger;
  EXPECT_EQ(t.specialMessage[2], "100 XX XX");
  EXPECT_EQ(t.enableModule, 0);
  EXPECT_EQ(t.startEvents, 0);
  EXPECT_FALSE(app().trigger().startUsesAnd());
  // Opened again, it shows the settings, not the dropped edits.
  session_.menuItem(QStringLiteral("&Trigger settings"))->trigger();
  EXPECT_EQ(w->specialEdit(2)->text(), QStringLiteral("100 XX XX"));
  EXPECT_FALSE(w->enableBox()->isChecked());
  EXPECT_TRUE(w->combination(true)->button(0)->isChecked());
}

TEST_F(TriggerWindowTest, ConditionButtonsToggleByHandOnTheirTab) {
  app().settings().trigger.startActions = Trigger::kFreeze;
  // configure() hands the freeze action to the trigger; without it, a start condition turning TRUE
  // would have no reaction to run.
  app().trigger().configure(app().settings().trigger);
  window_->tools().open(ToolId::kTrigger);
  TriggerWindow* w = window_->tools().find<TriggerWindow>();
  w->tabs()->setCurrentIndex(TriggerWindow::kOptionsTab);
  w->conditionButton(false)->click();
  EXPECT_EQ(w->tabs()->currentIndex(), TriggerWindow::kStopTab);
  EXPECT_TRUE(app().trigger().stopState());
  EXPECT_EQ(w->conditionButton(false)->text(), QStringLiteral("TRUE"));

  // A start condition switched to TRUE runs its reactions at once.
  w->conditionButton(true)->click();
  EXPECT_EQ(w->tabs()->currentIndex(), TriggerWindow::kStartTab);
  EXPECT_TRUE(app().trigger().startState());
  // The freeze action stops both the receive and the transmit display.
  EXPECT_TRUE(app().traffic().display().rxDisplayStopped && app().traffic().display().txDisplayStopped);
  w->conditionButton(true)->click();
  EXPECT_EQ(w->conditionButton(true)->text(), QStringLiteral("false"));
}

TEST(TriggerWindowBitsTest, ListBitsRoundTripAndUnknownBitsSurviveApply) {
  // The window here is built directly on its own trigger and settings, with no session, so the Qt
  // application must exist first.
  testing::TheQtApplication();
  SilentAudioOutput silent;
  Trigger trigger(
      TriggerSources{}, [](bool) {}, &silent);
  TriggerSettings settings;
  // 0x200 is no event the window knows; it must not be lost by opening and applying.
  settings.startEvents = 0x200 | 0x008 | 0x001;
  settings.stopActions = 0x10 | 0x4;
  Translator english;
  Captions captions(english);
  TriggerWindow w(trigger, settings, captions);
  // The list shows only bits that have rows: nine event rows reach 0x100, so 0x200 is not shown
  // and 0x009 is. The four action rows reach 0x8, so 0x10 is not shown and 0x4 is.
  EXPECT_EQ(CheckedBits(w.eventList(true)), 0x009);
  EXPECT_EQ(CheckedBits(w.actionList(false)), 0x4);
  w.apply();
  // Apply keeps the unshown bits: 0x009 | 0x200 gives 0x209, and 0x4 | 0x10 gives 0x14.
  EXPECT_EQ(settings.startEvents, 0x209);
  EXPECT_EQ(settings.stopActions, 0x14);
}

}  // namespace
}  // namespace busprobe
