#include "app/traffic_files_subsystem.h"

#include <memory>

#include "app/command_line.h"
#include "app/settings.h"
#include "base/translated_format.h"
#include "traffic/can_names.h"
#include "traffic/log_player.h"
#include "traffic/logger.h"
#include "traffic/record_play_guard.h"
#include "traffic/traffic_display.h"
#include "traffic/traffic_paths.h"

namespace busprobe {

namespace {

// Without windows to serve, the player can be stepped every millisecond: each frame then leaves
// within about a millisecond of its due time instead of on a 5 ms grid.
constexpr double kHeadlessPlayerStepMs = 1.0;

const CommandLineOption kTrafficFileOptions[] = {
    {"--record", "LOGFILE", true, "record the traffic into LOGFILE (.asc: Vector ASCII, else text)", nullptr},
    {"--play", "LOGFILE", true, "play LOGFILE to the bus once after start-up, then exit (headless)", nullptr},
};

// The logger as the traffic paths see it.
class LoggerSink final : public TrafficLog {
 public:
  explicit LoggerSink(Logger& logger) : logger_(logger) {}
  bool isOpen() const override { return logger_.isOpen(); }
  bool isAscii() const override { return logger_.format() == kLogAscii; }
  void writeText(std::string_view text) override { logger_.WriteLogText(text); }
  void writeAscFrame(const CanFrame& frame, char direction) override {
    logger_.WriteAscFrame(frame, direction);
  }

 private:
  Logger& logger_;
};

class TrafficFilesSubsystem final : public Subsystem {
 public:
  explicit TrafficFilesSubsystem(SubsystemContext& c)
      : messages_(c.messages),
        notify_(c.notify),
        questions_(c.questions),
        traffic_(c.services.get<TrafficPaths>()),
        display_(c.services.get<TrafficDisplay>()),
        logger_([&messages = c.messages](const std::string& line) { messages.printText(line); }),
        sink_(logger_),
        player_(
            c.clock, c.settings.player,
            [&names = c.services.get<CanNameTable>()](std::string_view name) {
              return names.idForName(name);
            },
            [transmit = c.transmit](CanFrame& frame, int options) {
              return transmit(frame, static_cast<unsigned>(options));
            }),
        receive_(c.services.get<ReceivePath>()) {
    c.services.provide(logger_);
    c.services.provide(player_);
    logger_.setNameTable(&c.services.get<CanNameTable>());
    traffic_.setLog(&sink_);
    logger_.setBeforeClose([this] { traffic_.releaseHeld(); });
    display_.setFiles(&logger_, &player_);
    const Translator* translator = messages_.translator();
    logger_.setTranslator(translator);
    player_.setTranslator(translator);
    // Neither may take the file the other holds, whichever is started first and from wherever.
    logger_.setOpenCheck([this, translator](const std::string& path) {
      return CheckRecordingInto(path, player_.fileIdentity(), translator);
    });
    player_.setOpenCheck([this, translator](const std::string& path) {
      return CheckPlayingFrom(path, logger_.fileIdentity(), translator);
    });
    c.tickSteps.install(TickSlot::kPlayerNotice, [this](const TickContext&) {
      if (player_.takeUnknownSymbolNotice())
        questions_.showMessageBox(kPlayerUnknownSymbolsTitle, kPlayerUnknownSymbolsText);
    });
    c.runLoop.install(RunJob::kPlayer, {[this] {
                                          // Stepped while it plays, and while its window shows (a
                                          // paused player still refreshes the window's labels).
                                          const bool active = !receive_.shutDownBegun() &&
                                                              (player_.state() == PlayerState::kPlaying ||
                                                               player_.windowShown());
                                          if (!active) nextStepMs_ = -RunLoop::kNever;
                                          return active ? nextStepMs_ : RunLoop::kNever;
                                        },
                                        [this](double now) {
                                          AdvanceSchedule(nextStepMs_, now, player_.stepMs());
                                          if (player_.PlayerTick()) notify_.changed(UiTopic::kPlayer);
                                        }});
  }

  ~TrafficFilesSubsystem() override {
    logger_.setBeforeClose(nullptr);
    traffic_.setLog(nullptr);
    display_.setFiles(nullptr, nullptr);
  }

  void addHeadlessJobs(const CommandLine& commandLine, std::vector<HeadlessJob>& jobs) override {
    if (commandLine.has("--record"))
      jobs.push_back(recordJob(commandLine.value("--record"), commandLine.value("--play")));
    if (commandLine.has("--play")) jobs.push_back(playJob(commandLine.value("--play")));
  }

  void shutDown() override {
    player_.StopPlayer();
    logger_.CloseLogFile();
  }

 private:
  HeadlessJob recordJob(const std::string& path, const std::string& playPath) {
    HeadlessJob job;
    job.name = "recording";
    job.beforeStartUp = [this, path, playPath] {
      if (!playPath.empty()) {
        // The player opens its file only after start-up; asked then, the logger would already
        // have appended its first line to the file.
        const std::string refusal =
            CheckRecordingInto(path, FileIdentityOfPath(playPath), messages_.translator());
        if (!refusal.empty()) {
          messages_.printText(refusal);
          return false;
        }
      }
      return logger_.OpenLogFile(path);
    };
    // The log is closed by the shutdown, so a failure of its last line counts too.
    job.afterShutDown = [this] { return logger_.writeFailed(); };
    return job;
  }

  HeadlessJob playJob(const std::string& path) {
    auto opened = std::make_shared<bool>(false);
    HeadlessJob job;
    job.name = "replay";
    job.start = [this, path, opened] {
      if (!player_.OpenPlayerFile(path)) {
        const std::string why = player_.openFailureText();
        messages_.PrintMessage("%s: %s", TranslatedText(messages_.translator(), why.c_str()), path.c_str());
        return false;
      }
      *opened = true;
      // A headless replay has no Stop button: it plays the file once.
      PlayerOptions o = player_.options();
      o.loopMode = false;
      player_.play(o);
      player_.setStepMs(kHeadlessPlayerStepMs);
      return true;
    };
    job.done = [this, opened] { return *opened && player_.state() != PlayerState::kPlaying; };
    job.cutShortText = [path](const std::string& why) {
      return "Replay of " + path + " still running " + why + ": stopped.";
    };
    job.afterRun = [this, opened] {
      if (!*opened) return false;
      messages_.printText(player_.summaryText());
      // A file of which not one frame could be played is no log for this run.
      return player_.state() != PlayerState::kPlaying && player_.statistics().framesSent == 0;
    };
    return job;
  }

  MessageLog& messages_;
  ChangeNotifications& notify_;
  UserQuestions& questions_;
  TrafficPaths& traffic_;
  TrafficDisplay& display_;
  Logger logger_;
  LoggerSink sink_;
  LogPlayer player_;
  ReceivePath& receive_;
  double nextStepMs_ = -RunLoop::kNever;
};

}  // namespace

SubsystemRow TrafficFilesSubsystemRow() {
  return {"recorder and player",
          [](SubsystemContext& c) -> std::unique_ptr<Subsystem> {
            return std::make_unique<TrafficFilesSubsystem>(c);
          },
          kTrafficFileOptions, std::size(kTrafficFileOptions)};
}

}  // namespace busprobe
