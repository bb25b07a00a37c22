// The user screen in the running application: its script words (OpenWindow, ModalWindow,
// CloseWindow, MoveTo, SetFont, SetButton, SetValueScroller, ClearScreen, ClearEOL, the cursor
// factor), print routed to it while it is open, its button and scroller events handed to the
// interpreter between lines, its scrollers following their variables on the tick, and the run
// stopped when the user closes it. Headless, --user-screen FILE writes what the screen shows when
// the run ends. It provides UserScreenSession, which the window uses.
#pragma once

#include "app/messages.h"
#include "app/subsystem.h"
#include "tools/user_screen_model.h"

namespace busprobe {

class ScriptProgram;

// The screen and what the user does to it. Every change is told to the windows (kUserScreen).
class UserScreenSession {
 public:
  UserScreenSession(ChangeNotifications& notify, ScriptProgram& program)
      : notify_(notify), program_(program) {}

  UserScreen& screen() { return screen_; }
  const UserScreen& screen() const { return screen_; }
  // The window measures with its fonts from start-up on; null: the fixed metric again.
  void setMetrics(const UserScreenMetrics* metrics) { screen_.setMetrics(metrics); }

  void clickButton(int n);
  void moveScroller(int n, int position);
  // The user closed the window: a running program stops with "User screen closed, program
  // stopped".
  void closeByUser();
  void setMousePosition(int x, int y) { screen_.setMousePosition(x, y); }

  // Tells the windows that the screen changed.
  void changed() { notify_.changed(UiTopic::kUserScreen); }

 private:
  ChangeNotifications& notify_;
  ScriptProgram& program_;
  UserScreen screen_;
};

SubsystemRow UserScreenSubsystemRow();

}  // namespace busprobe
