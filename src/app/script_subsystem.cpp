/*
 * Wires the script interpreter into the application as a subsystem. The constructor builds the
 * command file, state, binding, program and session in member order, each taking the earlier ones
 * by reference, and publishes them as services. It then installs the hooks that drive the script:
 * two frame consumers that record each frame and give a slice when a frame ends a wait, a tick
 * step that gives one slice per tick, and a run-loop timer that gives slices between ticks. The
 * lifecycle overrides load the last command file, restore and save variables, ask about unsaved
 * edits at shutdown and add the headless --run job.
 */
#include "app/script_subsystem.h"

#include <cstdio>
#include <memory>

#include "app/bus_controllers.h"
#include "app/command_line.h"
#include "app/script_binding.h"
#include "app/script_session.h"
#include "app/settings.h"
#include "base/translated_format.h"
#include "can/ucan.h"
#include "interp/variable_file.h"
#include "traffic/traffic_display.h"
#include "traffic/traffic_paths.h"

namespace busprobe {

namespace {

// Interpreter time per tick, and after a frame that ended a wcan wait.
constexpr double kTickSliceSec = 0.04;
// Each slice length is added to the current clock in seconds to form the interpreter's deadline.
// For example, a tick that starts at 12000 ms gives 12.0 + 0.04 = 12.04 s.
constexpr double kFrameSliceSec = 0.03;

// --run takes a value, the path of the script to load and run.
const CommandLineOption kScriptOptions[] = {
    {"--run", "SCRIPT", true, "run the script after start-up and exit when it ends (headless)", nullptr},
};

class ScriptSubsystem final : public Subsystem {
 public:
  explicit ScriptSubsystem(SubsystemContext& c)
      : questions_(c.questions),
        messages_(c.messages),
        translator_(c.translator),
        settings_(c.settings),
        receive_(c.services.get<ReceivePath>()),
        ucan_(c.services.get<Ucan>()),
        binding_(ScriptBindingParts{c.clock, ucan_, c.messages, c.transmit, c.services.get<ReceiveHistory>(),
                                    file_, c.services.get<BusControllers>(), c.settings.display,
                                    c.settings.interp, c.services.get<TrafficDisplay>(),
                                    c.services.get<TrafficPaths>(), c.services.find<AudioOutput>(),
                                    c.scriptWords, c.translator}),
        program_(state_, binding_),
        session_(program_, state_, file_, c.messages, c.notify, c.settings.interp,
                 c.configDir + "/current_vars.txt"),
        configDir_(c.configDir) {
    // The session is constructed after the binding, so the binding can only be given its pointer
    // here.
    binding_.setSession(&session_);
    c.services.provide(file_);
    c.services.provide(state_);
    c.services.provide(program_);
    c.services.provide(session_);
    c.services.provide(binding_);

    // Every frame is first noted in the binding's per-id record, so canrx sees it even when no
    // wait is pending. A frame accepted by the program as the end of a wait sets the flag for the
    // next slot.
    c.consumers.install(FrameConsumerSlot::kScriptWait, [this](const CanFrame& frame) {
      binding_.noteReceived(frame);
      if (program_.offerFrame(frame)) frameEndedWait_ = true;
    });
    c.consumers.install(FrameConsumerSlot::kScriptSlice, [this](const CanFrame&) {
      // The extra slice runs in the later consumer slot, once per ending frame, and lasts 30 ms
      // from the current Ucan clock. The flag is cleared before the slice runs.
      if (!frameEndedWait_) return;
      frameEndedWait_ = false;
      session_.frameSlice(ucan_.clockMs() * 0.001 + kFrameSliceSec);
    });
    c.tickSteps.install(TickSlot::kSound, [this](const TickContext&) { binding_.tickTone(); });
    // A blocking SDO wait pumps the frames itself, and the script may be the one waiting.
    c.tickSteps.install(TickSlot::kScript, [this](const TickContext& tick) {
      // No slice is given while the receive path is in a blocking wait, because the script itself
      // may be the caller that is waiting.
      if (!receive_.waiting()) session_.tickSlice(tick.tickStartMs * 0.001 + kTickSliceSec);
    });
    c.runLoop.install(RunJob::kScriptTimer, {[this] {
                                               // The timer is active only while the receive path
                                               // can wait and a program runs. Otherwise it reports
                                               // kNever and resets nextSliceMs_, so the schedule
                                               // starts afresh when it becomes active again.
                                               const bool active = receive_.canWait() && program_.running();
                                               if (!active) nextSliceMs_ = -RunLoop::kNever;
                                               return active ? nextSliceMs_ : RunLoop::kNever;
                                             },
                                             [this](double now) {
                                               // Inside a tick no timer slice is given, because the
                                               // tick step already gives that tick's slice.
                                               AdvanceSchedule(nextSliceMs_, now, 1.0);
                                               if (!receive_.insideTick()) session_.timerSlice();
                                             }});
  }

  // Called after configuration, so the configured transmit delay is in place before the first
  // tick.
  void configured() override { program_.setConfiguredTxDelayMs(settings_.interp.txDelay); }

  void loadSession() override {
    // A relative path is taken to be under the configuration directory.
    const std::string file = resolvePath(settings_.currFile);
    // When the last file cannot be loaded, its path is still kept so that a later save writes
    // there. In both cases the document starts out unmodified.
    if (!session_.loadCommandFile(file, /*quietIfMissing=*/true)) file_.setPath(file);
    file_.setModified(false);
  }

  void startUp() override {
    // Variables are always cleared first, so with saving turned off every start begins with no
    // variables.
    state_.clearAll();
    if (settings_.interp.saveVarValues == 0) return;
    std::string error;
    // A failed load prints something only when it gives a reason.
    if (!LoadVariables(state_, binding_, session_.variablesPath(), &error) && !error.empty())
      messages_.printText(error);
  }

  std::vector<std::string> fileExtensions() const override { return {".bpr", ".txt"}; }
  void openFile(const std::string& path) override {
    // currFile changes only on a successful load, so the next session reopens the last file that
    // did load.
    if (session_.loadCommandFile(path)) settings_.currFile = path;
  }

  void addHeadlessJobs(const CommandLine& commandLine, std::vector<HeadlessJob>& jobs) override {
    if (!commandLine.has("--run")) return;
    HeadlessJob job;
    job.name = "script";
    // The path is captured when the job is made. start returns false when the file will not load,
    // and the script is then never run.
    job.start = [this, path = commandLine.value("--run")] {
      if (!session_.loadCommandFile(path)) return false;
      session_.run();
      return true;
    };
    // done, failed and stop all ask the program, so a script stopped by an error counts as both
    // done and failed.
    job.done = [this] { return !program_.running(); };
    job.failed = [this] { return program_.stoppedByError(); };
    job.cutShortText = [](const std::string& why) { return "Script still running " + why + ": stopped."; };
    job.stop = [this] {
      if (program_.running()) program_.stop();
    };
    jobs.push_back(std::move(job));
  }

  void shutDown() override {
    // There is nothing to ask about for an unmodified document or for one without a path.
    if (!file_.modified() || file_.path().empty()) return;
    char question[1024];
    std::snprintf(question, sizeof question,
                  TranslatedFormat(&translator_,
                                   "Command window may have been changed :\n\n  %s\n\nSave the modified "
                                   "file under this name before closing ?"),
                  file_.path().c_str());
    // The default answer is no. A yes saves the file under the same path.
    if (questions_.askYesNo("Busprobe terminating", WordedText{question}, false))
      session_.saveCommandFile(file_.path());
  }

  void saveFiles() override {
    if (settings_.interp.saveVarValues != 0) SaveVariables(state_, session_.variablesPath());
  }

 private:
  std::string resolvePath(const std::string& path) const {
    // An empty or absolute path is returned unchanged; for example "a.bpr" with configDir_ "/cfg"
    // becomes "/cfg/a.bpr".
    if (path.empty() || path[0] == '/') return path;
    return configDir_ + "/" + path;
  }

  UserQuestions& questions_;
  MessageLog& messages_;
  const Translator& translator_;
  MainSettings& settings_;
  ReceivePath& receive_;
  Ucan& ucan_;
  // The constructor's initialisers run in this declaration order, which the references between
  // these members rely on.
  CommandFile file_;
  InterpState state_;
  ScriptBinding binding_;
  ScriptProgram program_;
  ScriptSession session_;
  std::string configDir_;
  // Set by the wait consumer and cleared by the slice consumer when it runs the extra slice.
  bool frameEndedWait_ = false;
  double nextSliceMs_ = -RunLoop::kNever;
};

}  // namespace

// The factory row that creates the subsystem under the name "scripts", together with its
// command-line options.
SubsystemRow ScriptSubsystemRow() {
  return {
      "scripts",
      [](SubsystemContext& c) -> std::unique_ptr<Subsystem> { return std::make_unique<ScriptSubsystem>(c); },
      kScriptOptions, std::size(kScriptOptions)};
}

}  // namespace busprobe
