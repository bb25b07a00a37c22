#include "app/application.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/config_file.h"
#include "app/language_files.h"
#include "app/script_extensions.h"
#include "app/subsystem_list.h"
#include "base/atomic_file.h"
#include "i18n/localisation.h"

namespace busprobe {

namespace {

bool HasExtension(const std::string& name, const char* ext) {
  size_t n = std::char_traits<char>::length(ext);
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = name[name.size() - n + i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != ext[i]) return false;
  }
  return true;
}

}  // namespace

// One row per start-up step, in step order: the name shown in the status label while it runs
// (none for the silent steps) and what it does.
struct Application::StartupStepRow {
  const char* label;
  void (Application::*run)();
};

namespace {
std::string Translated(const Translator* translator, std::string_view english) {
  return std::string(translator ? translator->translate(english) : english);
}
}  // namespace

const Application::StartupStepRow Application::kStartupSteps[] = {
    {"Init0", &Application::stepInit0}, {nullptr, &Application::stepFirstRun},
    {"Init1", &Application::stepInit1}, {nullptr, &Application::stepTranslate},
    {"Init2", &Application::stepInit2},
};

// The receive path as the blocking waits of subsystems see it.
class Application::Pump final : public ReceivePath {
 public:
  explicit Pump(Application& app) : app_(app) {}
  bool canWait() const override { return app_.running() && !app_.shutDown_; }
  int pumpFromWait() override { return app_.pumpFromWait(); }
  bool insidePump() const override { return app_.inPump_; }
  void enterWait() override { ++app_.waitDepth_; }
  void leaveWait() override { --app_.waitDepth_; }
  bool waiting() const override { return app_.waitDepth_ > 0; }
  void processEvents() override { app_.ui_.processEvents(); }
  void addIdleStep(std::function<void()> step) override { app_.idleSteps_.push_back(std::move(step)); }
  bool insideTick() const override { return app_.inTick_; }
  bool shutDownBegun() const override { return app_.shutDown_; }

 private:
  Application& app_;
};

Application::Application(UserInterface& ui, Clock& clock, AppOptions options)
    : ui_(ui),
      clock_(clock),
      options_(std::move(options)),
      // Its own lines (load messages, reports) are printed as they stand: they are translated
      // already, and a report must not be looked up again.
      localisation_(
          std::make_unique<Localisation>([this](const std::string& line) { messages_.printText(line); })),
      messages_(ui),
      ucan_(std::make_unique<Ucan>(clock, deferred_)),
      runLoop_(clock),
      canNames_(settings_.canMessages) {
  messages_.setTranslator(localisation_.get());
  deferred_.setTranslator(localisation_.get());
  ucan_->setTranslator(localisation_.get());
  ui_.setTranslator(localisation_.get());
  messages_.setSecondsSource([this] { return ucan_->clockSeconds(); });
  if (options_.virtualBus) ucan_->setVirtualBus(options_.virtualBus);
  for (const CanInterfaceTypeRow& row : options_.interfaceTypes) ucan_->registerInterfaceType(row);
  ucan_->setPrinters([this](const std::string& line) { messages_.PrintCanMessage("%s", line.c_str()); },
                     [this](const std::string& line) { messages_.printText(line); });
  controllers_ = std::make_unique<BusControllers>(*ucan_, messages_, settings_.bus);

  const auto printPlain = [this](const std::string& line) { messages_.printText(line); };
  const auto printCan = [this](const std::string& line) { messages_.PrintCanMessage("%s", line.c_str()); };
  traffic_ = std::make_unique<TrafficPaths>(*ucan_, clock_, settings_.display, settings_.logging, printPlain,
                                            printCan);

  audio_ = std::make_unique<AudioSignalOutput>(
      AudioSignalSettings{settings_.interp.soundEnabled, settings_.audioOutputDevice});
  TriggerSources sources;
  sources.receivedFramesBus1 = [this] {
    return static_cast<uint64_t>(static_cast<uint32_t>(traffic_->statistics().received(0)));
  };
  sources.nowMs = [this] { return ucan_->clockMs(); };
  trigger_ = std::make_unique<Trigger>(
      std::move(sources), [this](bool stopped) { trafficDisplay_->setBothStopped(stopped); }, audio_.get());

  trafficDisplay_ = std::make_unique<TrafficDisplay>(*traffic_, settings_.display, clock_);
  trafficDisplay_->setNotifications(
      [this] { ui_.changed(UiTopic::kTrafficHeaders); },
      [this](int list) { ui_.changed(list == TrafficPaths::kRxList ? UiTopic::kRxList : UiTopic::kTxList); });

  ucan_->setRelayTransmit([this](CanFrame& frame) { return TransmitFrame(frame); });

  RegisterTrafficScriptWords(*this, scriptWords_);

  wireFrameConsumers();
  wireTickSteps();
  wireRunLoop();
  makeSubsystems();
  ui_.attachCore(*this);
}

Application::~Application() {
  if (!shutDown_) ucan_->UCAN_Exit();
  // In reverse order: a subsystem may hold on to the services of those made before it.
  while (!subsystems_.empty()) subsystems_.pop_back();
}

std::vector<HeadlessJob> Application::headlessJobs(const CommandLine& commandLine) const {
  std::vector<HeadlessJob> jobs;
  for (const auto& subsystem : subsystems_) subsystem->addHeadlessJobs(commandLine, jobs);
  return jobs;
}

void Application::makeSubsystems() {
  pump_ = std::make_unique<Pump>(*this);
  // What the application itself offers the subsystems.
  services_.provide<ReceivePath>(*pump_);
  services_.provide(*ucan_);
  services_.provide(*controllers_);
  services_.provide(*traffic_);
  services_.provide(*trafficDisplay_);
  services_.provide(history_);
  services_.provide(canNames_);
  services_.provide<AudioOutput>(*audio_);
  services_.provide(browserSettings_);
  context_ = std::unique_ptr<SubsystemContext>(new SubsystemContext{
      clock_, messages_, ui_, ui_, *localisation_,
      [this](CanFrame& frame, unsigned options) { return TransmitFrame(frame, options); }, consumers_,
      tickSteps_, runLoop_, scriptWords_, services_, settings_, options_.configDir,
      [this] { return instanceNumber(); }, [this] { return lock_ ? lock_->socketPath() : std::string(); }});
  for (const SubsystemRow& row : SubsystemList()) {
    const auto& out = options_.leftOutSubsystems;
    if (std::find(out.begin(), out.end(), row.name) == out.end()) subsystems_.push_back(row.make(*context_));
  }
  for (const SubsystemRow& row : options_.extraSubsystems) subsystems_.push_back(row.make(*context_));
}

// The road of a received frame. The history has taken it already (the pump's own bookkeeping).
void Application::wireFrameConsumers() {
  consumers_.install(FrameConsumerSlot::kTrigger, [this](const CanFrame& frame) {
    const bool startBefore = trigger_->startState(), stopBefore = trigger_->stopState();
    trigger_->TriggerOnFrame(&frame);
    if (trigger_->startState() != startBefore || trigger_->stopState() != stopBefore)
      ui_.changed(UiTopic::kTriggerStates);
  });
  consumers_.install(FrameConsumerSlot::kCounters,
                     [this](const CanFrame& frame) { traffic_->countReceived(frame); });
  consumers_.install(FrameConsumerSlot::kTrafficDisplay,
                     [this](const CanFrame& frame) { traffic_->showReceived(frame); });
  consumers_.install(FrameConsumerSlot::kLog,
                     [this](const CanFrame& frame) { traffic_->logReceived(frame); });
}

// The running tick, in the order of TickSlot.
void Application::wireTickSteps() {
  tickSteps_.install(TickSlot::kReceive, [this](const TickContext&) {
    if (pumpWithinBudget() == 0)
      for (const auto& step : idleSteps_) step();
  });
  tickSteps_.install(TickSlot::kCanErrors, [this](const TickContext&) {
    const int baud[2] = {settings_.bus[0].baudrate, settings_.bus[1].baudrate};
    traffic_->statistics().ReportCanErrors(baud, traffic_->loopbackDropped());
  });
  tickSteps_.install(TickSlot::kTrigger, [this](const TickContext&) {
    const bool startBefore = trigger_->startState(), stopBefore = trigger_->stopState();
    trigger_->TriggerOnFrame(nullptr);
    trigger_->tick();
    if (trigger_->startState() != startBefore || trigger_->stopState() != stopBefore)
      ui_.changed(UiTopic::kTriggerStates);
  });
  tickSteps_.install(TickSlot::kLocaleCheck, [this](const TickContext& tick) {
    if (tick.phase & 1) checkDecimalSeparator();
  });
  // A blocking SDO wait pumps the frames itself, and the script may be the one waiting.
  tickSteps_.install(TickSlot::kReceiveAgain, [this](const TickContext&) {
    if (!inSdoWait()) pumpWithinBudget();
  });
  tickSteps_.install(TickSlot::kDisplay, [this](const TickContext& tick) {
    trafficDisplay_->refreshHeaders(tick.phase == 1, tick.phase == 3);
    if (tick.phase > 0) ui_.changed(UiTopic::kTickPhase);
    traffic_->drainForeignTransmissions();
    traffic_->endTick();
    trafficDisplay_->notifyChangedLists();
  });
  tickSteps_.install(TickSlot::kErrorFrames, [this](const TickContext&) {
    if ((settings_.display.displayOptions & 1) && !messages_.stopped)
      traffic_->statistics().ReportErrorFrames(ucan_->clockMs());
  });
}

void Application::wireRunLoop() {
  runLoop_.install(RunJob::kTick, {[this] { return shutDown_ ? RunLoop::kNever : nextTickMs_; },
                                   [this](double now) {
                                     AdvanceSchedule(nextTickMs_, now, kTickMs);
                                     tick();
                                     // The tick took in what was there; the link's own pump comes
                                     // between ticks, so whatever the caller starts after this
                                     // tick (a script's first wcan) sees the frames that follow.
                                     nextLinkPumpMs_ = now + 1.0;
                                   }});
  // A job that is not active forgets its schedule: when it starts again, it runs at once.
  //
  // Over a CAN-via-UDP link every request and its answer cross a process that would otherwise
  // take frames in only on its 50 ms tick: a relayed SDO read then waits a tick per hop. While the
  // link is up, frames are taken in every millisecond instead, at the cost of an empty pump when
  // none came.
  runLoop_.install(RunJob::kLinkPump, {[this] {
                                         const CvUdpEndpoint* link = ucan_->cvudpEndpoint();
                                         const bool active =
                                             !shutDown_ && running() && link && link->connected();
                                         if (!active) nextLinkPumpMs_ = -RunLoop::kNever;
                                         return active ? nextLinkPumpMs_ : RunLoop::kNever;
                                       },
                                       [this](double now) {
                                         AdvanceSchedule(nextLinkPumpMs_, now, 1.0);
                                         if (!inTick_) ProcessReceivedFrames(kDefaultPumpLimit);
                                       }});
}

Translator& Application::translator() {
  return *localisation_;
}

std::string Application::caption() const {
  return "Busprobe" + InstanceCaptionSuffix(instanceNumber(), messages_.translator());
}

void Application::startUp() {
  lock_ = std::make_unique<InstanceLock>(options_.lockDir, options_.configDir);
  // Number formatting always uses '.', whatever locale the environment asks for.
  std::setlocale(LC_NUMERIC, "C");

  iniPath_ = BuildIniFileName(options_.configDir, instanceNumber());
  RemoveStaleTempFiles(options_.configDir, IsSavedConfigDirectoryFile);
  {
    // One read for every record; what a missing or unreadable file gives is in config_file.h.
    IniFile ini;
    std::string error;
    const IniFile::LoadResult loaded = ini.load(iniPath_, &error, messages_.translator());
    // A FIFO or a device under the configuration's name is worth telling: the settings of this
    // run are the defaults, and they will not be saved over it.
    if (loaded == IniFile::LoadResult::kRefused) messages_.PrintMessage("%s", error.c_str());
    configurationReadable_ = loaded == IniFile::LoadResult::kOk || loaded == IniFile::LoadResult::kMissing;
    SettingsIo io(ini, instanceNumber());
    settingsPass(io);
    configuredInterface_ = interfaceSettings_;
  }
  messages_.setMaxLines(settings_.display.maxWindowLines);
  localisation_->setTestMode(windowSettings_.languageTestMode != 0);
  localisation_->setKnownFiles(knownLanguageFiles_);
  // Chosen before anything is printed or any window is made, so that start-up speaks it too.
  const std::string& name = options_.language.empty() ? windowSettings_.language : options_.language;
  localisation_->SetLanguage(name, options_.languageFile, false);
  startLanguage_ = localisation_->language();

  traffic_->rxList().reset(settings_.display.rxListType);
  traffic_->txList().reset(settings_.display.txListType);
  traffic_->statistics().ResetMessageCounters(ucan_->clockSeconds());
  trigger_->configure(settings_.trigger);
  trigger_->reset();
  trafficDisplay_->refreshHeaders(true, true);
  for (const auto& subsystem : subsystems_) subsystem->configured();

  step_ = kStepInit0;
}

void Application::settingsPass(SettingsIo& io) {
  VisitCoreRecords(io, CoreRecords{settings_, windowSettings_, browserSettings_, interfaceSettings_,
                                   configurationReadable_});
  if (io.reading()) knownLanguageFiles_ = ReadKnownLanguageFiles(io.in(), options_.configDir);
  for (const auto& subsystem : subsystems_) subsystem->settings(io);
  for (const auto& part : settingsParts_) part(io);
}

void Application::tick() {
  if (inTick_ || shutDown_) return;
  inTick_ = true;
  ++tickCount_;
  // On the script's clock (the CAN clock): the slice deadline is compared with its reads.
  const double tickStartMs = ucan_->clockMs();

  drainDeferredMessages();
  phase_ = (phase_ + 1) & 3;

  if (step_ < kStepRunning) {
    runStartupStep();
  } else {
    startupInProgress_ = false;
    tickSteps_.run(TickContext{tickStartMs, phase_});
  }
  inTick_ = false;
}

void Application::runStartupStep() {
  static_assert(sizeof(kStartupSteps) / sizeof(kStartupSteps[0]) == kStepRunning,
                "one row for every start-up step");
  const StartupStepRow& row = kStartupSteps[step_];
  if (row.label) setStatusLabel(row.label);
  (this->*row.run)();
  ++step_;
}

void Application::stepInit0() {
  startupInProgress_ = true;
  for (const auto& subsystem : subsystems_) subsystem->loadSession();
}

void Application::stepFirstRun() {
  windowSettings_.firstRun = 0;
}

void Application::stepInit1() {
  for (const auto& subsystem : subsystems_) subsystem->startUp();
  if (instanceNumber() > 0) {
    messages_.PrintMessage("Warning: Multiple program instances running !");
    messages_.PrintMessage("         This may cause CAN DRIVER problems !");
  }
}

void Application::stepTranslate() {
  // Windows are made in the chosen language; one made before the choice is translated now.
  localisation_->translateWindowsIfNeeded();
}

void Application::setLanguageTestMode(bool on) {
  localisation_->setTestMode(on);
  windowSettings_.languageTestMode = on ? 1 : 0;
}

void Application::stepInit2() {
  traffic_->statistics().resetErrorFrameWatch();
  {
    std::lock_guard<UcanLock> lock(ucan_->lock());
    if (!ucan_->UCAN_Init(interfaceSettingsInUse())) {
      messages_.PrintMessage("Error: %s", ucan_->lastError().c_str());
      ucan_->clearLastError();
    } else if (!ucan_->lastError().empty()) {
      messages_.PrintCanMessage("%s", ucan_->takeLastError().c_str());
    }
  }
  controllers_->initConfigured();
  processArguments();
  setStatusLabel("");
}

CanInterfaceSettings Application::interfaceSettingsInUse() {
  // Once the user has chosen an interface of their own, the command line's is forgotten.
  if (interfaceSettings_ != configuredInterface_) interfaceOverrideDropped_ = true;
  CanInterfaceSettings used = interfaceSettings_;
  if (!interfaceOverrideDropped_) ApplyInterfaceOption(options_.interfaceOverride, used);
  return used;
}

void Application::processArguments() {
  for (const std::string& arg : options_.arguments) {
    bool taken = false;
    for (const auto& subsystem : subsystems_) {
      if (taken) break;
      for (const std::string& ext : subsystem->fileExtensions()) {
        if (!HasExtension(arg, ext.c_str())) continue;
        subsystem->openFile(arg);
        taken = true;
        break;
      }
    }
    if (!taken)
      messages_.PrintMessage("Cannot open \"%s\": no part of this program opens such files.", arg.c_str());
  }
}

void Application::setStatusLabel(std::string_view text) {
  statusLabel_ = Translated(messages_.translator(), text);
  ui_.changed(UiTopic::kStatusLabel);
}

void Application::updateNotice(std::string_view secondLine) {
  notice_.shown = true;
  notice_.secondLine = Translated(messages_.translator(), secondLine);
  ui_.changed(UiTopic::kClosingNotice);
}

void Application::drainDeferredMessages() {
  uint32_t dropped = 0;
  for (const std::string& line : deferred_.drain(&dropped)) messages_.printText(line);
  if (dropped > 0) messages_.PrintMessage("CAN: (%u further driver messages were lost)", dropped);
}

int Application::pumpWithinBudget() {
  const double startMs = clock_.nowMs();
  int handled = 0;
  for (;;) {
    const int batch = ProcessReceivedFrames(kDefaultPumpLimit);
    handled += batch;
    if (batch != kDefaultPumpLimit || clock_.nowMs() - startMs >= kPumpBudgetMs) break;
  }
  return handled;
}

int Application::ProcessReceivedFrames(int maxFrames) {
  if (inPump_) return 0;
  return pumpFrames(maxFrames);
}

int Application::pumpFromWait() {
  return pumpFrames(kDefaultPumpLimit);
}

int Application::pumpFrames(int maxFrames) {
  const bool outer = !inPump_;
  inPump_ = true;
  if (maxFrames < 1) maxFrames = kDefaultPumpLimit;
  int handled = 0;
  bool drained = false;
  CanFrame frame;
  // A CAN-via-UDP server's relay thread sends under the same lock. Its frames are taken over
  // under it too: one it sent while this pump ran would otherwise follow received frames of
  // later times.
  std::lock_guard<UcanLock> lock(ucan_->lock());
  traffic_->drainForeignTransmissions();
  while (handled < maxFrames) {
    if (!traffic_->takeLoopback(frame) && !ucan_->receiveOne(frame)) {
      drained = true;
      break;
    }
    ++handled;
    history_.append(frame);
    consumers_.deliver(frame);
  }
  // Every frame received up to now has been shown: the held lines of sent frames are not older.
  if (drained) traffic_->releaseHeld();
  framesPumped_ += static_cast<uint64_t>(handled);
  if (outer) inPump_ = false;
  trafficDisplay_->notifyIfChanged(TrafficPaths::kRxList);
  return handled;
}

void Application::checkDecimalSeparator() {
  const lconv* lc = std::localeconv();
  if (lc && lc->decimal_point && lc->decimal_point[0] != '.') {
    char when[64];
    std::time_t t = std::time(nullptr);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
    messages_.PrintMessage("%s: Some crappy function modified 'DecimalSeparator' again ('%c') !", when,
                           lc->decimal_point[0]);
    std::setlocale(LC_NUMERIC, "C");
  }
}

void Application::reportSaveError(const std::string& error) {
  // The saves of one shutdown fail alike (a read-only file refuses every one): once is enough.
  if (error == lastSaveError_) return;
  lastSaveError_ = error;
  messages_.PrintMessage("%s", error.c_str());
  std::fprintf(stderr, "busprobe: %s\n", error.c_str());
}

void Application::shutDown(bool save) {
  if (shutDown_) return;
  updateNotice("this may be TERRIBLY slow due to some stupid antivirus software ...");
  // Before the log closes: the lines of the last sent frames are held for the time order.
  traffic_->releaseHeld();

  // Tool windows close here once they exist.
  for (auto it = subsystems_.rbegin(); it != subsystems_.rend(); ++it) (*it)->shutDown();

  if (save) {
    updateNotice("saving USER data ...");
    windowSettings_.firstRun = 0;
    // A language chosen for this run alone (or a stored "49") stays as stored until the user
    // switches languages.
    if (localisation_->language() != startLanguage_) windowSettings_.language = localisation_->language();
    // One write for every record, whatever their number.
    std::string error;
    if (!UpdateConfigurationFile(
            iniPath_,
            [this](IniFile& ini) {
              SettingsIo io(ini);
              settingsPass(io);
            },
            &error, messages_.translator()))
      reportSaveError(error);
  }

  if (settings_.interp.saveVarValues != 0) updateNotice("saving VARIABLES ...");
  for (const auto& subsystem : subsystems_) subsystem->saveFiles();

  updateNotice("closing child windows ...");

  if (save) updateNotice("saving machine-dependent settings ...");

  updateNotice("closing CAN ...");
  {
    std::lock_guard<UcanLock> lock(ucan_->lock());
    ucan_->UCAN_Exit();
  }
  drainDeferredMessages();
  updateNotice("cleaning up ...");
  notice_.shown = false;
  ui_.changed(UiTopic::kClosingNotice);
  shutDown_ = true;
}

}  // namespace busprobe
