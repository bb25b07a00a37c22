/*
 * Puts the user screen into the running application. UserScreenSession forwards the window's
 * actions to the screen and tells the windows; a close by the user also stops a running program.
 * The subsystem registers the script words and routes print to the screen while it is open. It
 * also acts as the program's event source, so button and scroller events become commands, and it
 * makes the sliders follow their variables on each tick. It adds the headless --user-screen dump
 * job, and its destructor removes the event source and print route it installed.
 */
#include "app/user_screen_subsystem.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/command_line.h"
#include "app/script_binding.h"
#include "app/user_screen_words.h"
#include "base/atomic_file.h"
#include "interp/script_program.h"
#include "traffic/traffic_display.h"

namespace busprobe {

void UserScreenSession::clickButton(int n) {
  screen_.clickButton(n);
  changed();
}

void UserScreenSession::moveScroller(int n, int position) {
  screen_.moveScroller(n, position);
  changed();
}

void UserScreenSession::closeByUser() {
  screen_.closeByUser();
  changed();
  // The stop depends on the screen reporting that the user closed it, and only a running program
  // gets the message.
  if (screen_.takeClosedByUser() && program_.running())
    program_.stopWithMessage(0, "User screen closed, program stopped");
}

namespace {

// Read by addHeadlessJobs; the FILE value becomes the path the screen's dump is written to.
const CommandLineOption kUserScreenOptions[] = {
    {"--user-screen", "FILE", true,
     "when the run ends, write what the user screen shows into FILE: one\n"
     "line per text item and control (kind, position, size, text)",
     nullptr},
};

class UserScreenSubsystem final : public Subsystem, private ScriptEventSource {
 public:
  explicit UserScreenSubsystem(SubsystemContext& c)
      : messages_(c.messages),
        program_(c.services.get<ScriptProgram>()),
        state_(c.services.get<InterpState>()),
        binding_(c.services.get<ScriptBinding>()),
        session_(c.notify, program_) {
    // Provided as a service so the window can reach the session; the words, print route and tick
    // step all refer to this object's members.
    c.services.provide(session_);
    RegisterUserScreenWords(c.scriptWords, {session_, c.services.get<TrafficDisplay>(), c.messages});
    // Returning false while the screen is closed lets the print take its other route; true means
    // the text went onto the screen.
    binding_.setPrintRoute([this](std::string_view text, bool lineFeed) {
      if (!session_.screen().isOpen()) return false;
      session_.screen().write(text, lineFeed);
      session_.changed();
      return true;
    });
    program_.setEventSource(this);
    c.tickSteps.install(TickSlot::kUserScreen, [this](const TickContext&) { followVariables(); });
  }

  ~UserScreenSubsystem() override {
    // Both hooks are cleared before the members are destroyed, so the program and the binding no
    // longer call into this object.
    program_.setEventSource(nullptr);
    binding_.setPrintRoute(nullptr);
  }

  void addHeadlessJobs(const CommandLine& commandLine, std::vector<HeadlessJob>& jobs) override {
    if (!commandLine.has("--user-screen")) return;
    HeadlessJob job;
    job.name = "user screen";
    // Written once the run's work is done, before the shutdown closes the screen.
    job.afterRun = [this, path = commandLine.value("--user-screen")] {
      // WriteFileAtomically gives 0 on success, else an error number for strerror; the job returns
      // true only after reporting a failed write.
      const int rc = WriteFileAtomically(path, session_.screen().dump());
      if (rc == 0) return false;
      messages_.PrintMessage("Could not write the user screen into \"%s\": %s", path.c_str(),
                             std::strerror(rc));
      return true;
    };
    jobs.push_back(std::move(job));
  }

  void shutDown() override {
    session_.screen().close();
    session_.changed();
  }

 private:
  // Every program start begins in the screen's default font.
  void runStarting() override { session_.screen().resetFont(); }

  bool takeEvent(std::string& command) override {
    UserScreenEvent event;
    // With no pending event the result is false and `command` is left untouched.
    if (!session_.screen().takeEvent(event)) return false;
    session_.changed();
    // An event naming a variable stores its value as a float before its command runs. For example,
    // a scroller at 42 bound to "speed" sets speed to 42.0 and then hands over the scroller's
    // command.
    if (!event.variable.empty()) {
      const int entry = state_.findOrCreateVariable(event.variable);
      // A negative entry means the variable could not be created; the program stops with
      // kErrOutOfMemory and no command is returned.
      if (entry < 0) {
        char text[128];
        std::snprintf(text, sizeof text, program_.translateFormat("Couldn't create var \"%s\"."),
                      event.variable.c_str());
        program_.stopWithMessage(kErrOutOfMemory, text);
        return false;
      }
      state_.variable(entry).value = ScriptValue::floating(event.value);
    }
    command = std::move(event.command);
    return true;
  }

  // The sliders show what the program wrote into their variables.
  void followVariables() {
    // Only while a program runs and the screen is open; otherwise the sliders keep their
    // positions.
    if (!program_.running() || !session_.screen().isOpen()) return;
    const bool moved =
        session_.screen().followVariables([this](const std::string& name) -> std::optional<double> {
          const int entry = state_.findVariable(name);
          if (entry < 0) return std::nullopt;
          const ScriptValue& v = state_.variable(entry).value;
          // Only integer and float variables feed a slider; other types and unknown names give no
          // value.
          if (v.type == kTypeInteger) return v.i;
          if (v.type == kTypeFloat) return v.f;
          return std::nullopt;
        });
    // The windows are told only when a slider actually moved, not on every tick.
    if (moved) session_.changed();
  }

  MessageLog& messages_;
  ScriptProgram& program_;
  InterpState& state_;
  ScriptBinding& binding_;
  UserScreenSession session_;
};

}  // namespace

SubsystemRow UserScreenSubsystemRow() {
  return {"user screen",
          [](SubsystemContext& c) -> std::unique_ptr<Subsystem> {
            return std::make_unique<UserScreenSubsystem>(c);
          },
          kUserScreenOptions, std::size(kUserScreenOptions)};
}

}  // namespace busprobe
