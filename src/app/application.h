// The application object: owns the core (bus, traffic paths, messages, interpreter, run loop) and
// the subsystems of the subsystem list, and runs the program's life. startUp reads the
// configuration in one pass; the tick walks the start-up steps (the CAN interface is opened only
// in "Init2") and then runs its table of steps; the receive pump hands every frame to the table of
// frame consumers; shutdown closes everything in order and writes the configuration in one pass.
// A subsystem plugs in through its row of the subsystem list (app/subsystem.h): the application
// names none of them. The Qt main window, the headless runner and tests drive the same object
// through the one run loop; two of them can share one virtual bus.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/bus_controllers.h"
#include "app/frame_consumers.h"
#include "app/instance_lock.h"
#include "app/interface_option.h"
#include "app/messages.h"
#include "app/run_loop.h"
#include "app/settings.h"
#include "app/subsystem.h"
#include "app/tick_steps.h"
#include "app/user_interface.h"
#include "base/clock.h"
#include "base/message_queue.h"
#include "base/translator.h"
#include "can/interface_types.h"
#include "can/ucan.h"
#include "can/virtual_bus.h"
#include "interp/script_extensions.h"
#include "traffic/audio_output.h"
#include "traffic/can_names.h"
#include "traffic/receive_history.h"
#include "traffic/traffic_display.h"
#include "traffic/traffic_paths.h"
#include "traffic/trigger.h"

namespace busprobe {

class Localisation;
struct KnownLanguageFile;

struct AppOptions {
  // Where NVK_Busprobe.ini, current_vars.txt and the default folders live.
  std::string configDir;
  // Command-line files: .hex/.bin/.bi2 for the firmware updater, .bpr/.txt for the command editor.
  std::vector<std::string> arguments;
  // The virtual bus to join (several application objects in one process); null: a private one.
  std::shared_ptr<VirtualBus> virtualBus;
  // Where the instance lock files live (empty: $XDG_RUNTIME_DIR or /tmp).
  std::string lockDir;
  // Interface types whose back-ends live in libraries the application does not link (the Qt CAN
  // bus): registered with the Ucan before anything can open the bus.
  std::vector<CanInterfaceTypeRow> interfaceTypes;
  // Bus 1's interface for this run (--interface), laid over the configured settings at every
  // UCAN_Init until the user chooses another interface; never saved.
  InterfaceOption interfaceOverride;
  // Subsystems made after those of the subsystem list (tests).
  std::vector<SubsystemRow> extraSubsystems;
  // Rows of the subsystem list left out (by name; tests that put a subsystem of their own in a
  // place the program's own one holds).
  std::vector<std::string> leftOutSubsystems;
  // The language of this run (--language) and its file (--language-file) instead of the stored
  // one; the configuration keeps its own unless the user switches languages.
  std::string language;
  std::string languageFile;
};

// The start-up steps, one a tick; "Running" and above is the running work.
enum StartupStep : int {
  kStepInit0 = 0,
  kStepFirstRun = 1,
  kStepInit1 = 2,
  kStepTranslate = 3,
  kStepInit2 = 4,
  kStepRunning = 5
};

// The closing notice: shown by shutdown, its second line replaced by every step.
struct ClosingNotice {
  bool shown = false;
  std::string secondLine;
};

class Application {
 public:
  static constexpr int kDefaultPumpLimit = 500;
  static constexpr double kTickMs = kTickPeriodMs;
  // Each receive step of the tick takes batches of kDefaultPumpLimit frames while frames wait,
  // for at most this long: a saturated pair of buses is taken in full, and the windows still get
  // most of the tick.
  static constexpr double kPumpBudgetMs = 12.0;

  Application(UserInterface& ui, Clock& clock, AppOptions options);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // --- lifecycle
  // Creation: instance detection, configuration, main window keys. The bus stays closed.
  void startUp();
  // One 50 ms tick. Re-entry safe (a nested call returns at once).
  void tick();
  // Closes everything in order; writes the configuration unless saveConfiguration is false.
  void shutDown(bool saveConfiguration);
  // Makes the next tick re-run "Init2": settings applied, UCAN_Init, controllers, arguments.
  void restartInterface() { step_ = kStepInit2; }
  // A part of the configuration kept by someone other than a subsystem (the windows' places):
  // read in start-up's one reading pass and written in shutdown's one writing pass. Added before
  // startUp.
  void addSettingsPart(std::function<void(SettingsIo&)> part) { settingsParts_.push_back(std::move(part)); }
  // The tick, the player's steps and the script's timer slices, as the GUI and headless run them.
  RunLoop& runLoop() { return runLoop_; }

  // The receive pump: handles up to maxFrames (below 1: 500) frames; a nested call returns 0.
  int ProcessReceivedFrames(int maxFrames = 0);
  // The common send path (options: kTxDontShow, kTxLoopback): true when sent or looped back; a
  // failure is shown as the "  <TX-error" line. Callable from a CAN-via-UDP relay thread.
  bool TransmitFrame(CanFrame& frame, unsigned options = 0) {
    return traffic_->TransmitFrame(frame, options);
  }

  int startupStep() const { return step_; }
  bool running() const { return step_ >= kStepRunning; }
  bool startupInProgress() const { return startupInProgress_; }
  bool shutDownDone() const { return shutDown_; }
  int tickPhase() const { return phase_; }
  uint64_t tickCount() const { return tickCount_; }
  uint64_t framesPumped() const { return framesPumped_; }
  // The main window's status label (start-up step names).
  const std::string& statusLabel() const { return statusLabel_; }
  const ClosingNotice& closingNotice() const { return notice_; }

  int instanceNumber() const { return lock_ ? lock_->instanceNumber() : 0; }
  std::string caption() const;
  const std::string& configDir() const { return options_.configDir; }
  const std::string& iniPath() const { return iniPath_; }

  // --- the subsystems
  MessageLog& messages() { return messages_; }
  const MessageLog& messages() const { return messages_; }
  DeferredMessageQueue& deferredMessages() { return deferred_; }
  Translator& translator();
  // The languages: the current one, its table, the windows' language and the test mode.
  Localisation& localisation() { return *localisation_; }
  const Localisation& localisation() const { return *localisation_; }
  // The settings window's "Language test mode": on at once, and stored at shutdown.
  void setLanguageTestMode(bool on);
  Ucan& ucan() { return *ucan_; }
  BusControllers& controllers() { return *controllers_; }
  Clock& clock() { return clock_; }
  UserInterface& ui() { return ui_; }
  FrameConsumerTable& frameConsumers() { return consumers_; }
  TickStepTable& tickSteps() { return tickSteps_; }
  MainSettings& settings() { return settings_; }
  MainWindowSettings& windowSettings() { return windowSettings_; }
  DictionaryBrowserSettings& browserSettings() { return browserSettings_; }
  // The configured interface (what the interface window edits and shutdown saves).
  CanInterfaceSettings& interfaceSettings() { return interfaceSettings_; }
  // What UCAN_Init is given: the configured interface, or the command line's while it holds.
  CanInterfaceSettings interfaceSettingsInUse();

  // traffic: send and receive paths, the display and its commands, history, trigger, names,
  // sound (the recorder and the player are a subsystem)
  TrafficPaths& traffic() { return *traffic_; }
  const TrafficPaths& traffic() const { return *traffic_; }
  TrafficDisplay& trafficDisplay() { return *trafficDisplay_; }
  const TrafficDisplay& trafficDisplay() const { return *trafficDisplay_; }
  ReceiveHistory& history() { return history_; }
  CanNameTable& canNames() { return canNames_; }
  Trigger& trigger() { return *trigger_; }
  AudioOutput& audio() { return *audio_; }

  // The script words of the interpreter: the subsystems register theirs here.
  ScriptExtensions& scriptWords() { return scriptWords_; }

  // The subsystems of the subsystem list, and what they offer one another, by type:
  // `app.subsystem<LssSession>()`. A type no subsystem provides is a wiring mistake (abort).
  template <class T>
  T& subsystem() const {
    return services_.get<T>();
  }
  const SubsystemServices& services() const { return services_; }
  // The headless jobs the subsystems run for the command line, in list order.
  std::vector<HeadlessJob> headlessJobs(const CommandLine& commandLine) const;
  // A blocking SDO wait is running: it pumps the frames and the tick leaves the script alone.
  bool inSdoWait() const { return waitDepth_ > 0; }

 private:
  struct StartupStepRow;
  static const StartupStepRow kStartupSteps[];

  class Pump;
  void makeSubsystems();
  void wireFrameConsumers();
  void wireTickSteps();
  void wireRunLoop();
  void runStartupStep();
  void stepInit0();
  void stepFirstRun();
  void stepInit1();
  void stepTranslate();
  void stepInit2();
  void processArguments();
  void drainDeferredMessages();
  // Batches of kDefaultPumpLimit frames while frames wait and the budget lasts.
  int pumpWithinBudget();
  // One round of the pump for a blocking wait; inside the pump (a script the frame slice runs)
  // the frames are taken all the same, or the answer the wait needs would never come.
  int pumpFromWait();
  int pumpFrames(int maxFrames);
  void checkDecimalSeparator();
  void setStatusLabel(std::string text);
  void updateNotice(std::string secondLine);
  void reportSaveError(const std::string& error);
  // Every record of the configuration, in one pass over the document.
  void settingsPass(SettingsIo& io);

  UserInterface& ui_;
  Clock& clock_;
  AppOptions options_;
  std::unique_ptr<Localisation> localisation_;
  MessageLog messages_;
  DeferredMessageQueue deferred_;
  std::unique_ptr<Ucan> ucan_;
  std::unique_ptr<InstanceLock> lock_;
  std::string iniPath_;
  MainSettings settings_;
  MainWindowSettings windowSettings_;
  DictionaryBrowserSettings browserSettings_;
  CanInterfaceSettings interfaceSettings_;
  CanInterfaceSettings configuredInterface_;  // as read at start-up
  bool configurationReadable_ = true;         // false: the interface keeps its defaults
  std::vector<std::function<void(SettingsIo&)>> settingsParts_;
  bool interfaceOverrideDropped_ = false;
  RunLoop runLoop_;
  FrameConsumerTable consumers_;
  TickStepTable tickSteps_;
  std::unique_ptr<BusControllers> controllers_;

  int step_ = kStepInit0;
  bool startupInProgress_ = false;
  bool inTick_ = false;
  bool inPump_ = false;
  bool shutDown_ = false;
  int phase_ = 0;
  uint64_t tickCount_ = 0;
  // Next times of the run loop's jobs; -kNever: due at once.
  double nextTickMs_ = -RunLoop::kNever;
  double nextLinkPumpMs_ = -RunLoop::kNever;
  std::string statusLabel_;
  ClosingNotice notice_;
  std::string lastSaveError_;
  // The language start-up chose: shutdown stores the current one only when the user changed it.
  std::string startLanguage_ = "en";
  std::vector<KnownLanguageFile> knownLanguageFiles_;

  std::unique_ptr<TrafficPaths> traffic_;
  ReceiveHistory history_;
  CanNameTable canNames_;
  std::unique_ptr<AudioSignalOutput> audio_;
  std::unique_ptr<Trigger> trigger_;
  std::unique_ptr<TrafficDisplay> trafficDisplay_;
  ScriptExtensions scriptWords_;
  uint64_t framesPumped_ = 0;
  int waitDepth_ = 0;
  std::vector<std::function<void()>> idleSteps_;
  SubsystemServices services_;
  std::unique_ptr<Pump> pump_;
  std::unique_ptr<SubsystemContext> context_;
  // In list order; shut down in reverse.
  std::vector<std::unique_ptr<Subsystem>> subsystems_;
};

}  // namespace busprobe
