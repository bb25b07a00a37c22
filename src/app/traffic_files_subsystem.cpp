#include "app/traffic_files_subsystem.h"

#include <memory>

#include "app/command_line.h"
#include "traffic/log_player.h"
#include "traffic/logger.h"
#include "traffic/record_play_guard.h"

namespace busprobe {

namespace {

// Without windows to serve, the player can be stepped every millisecond: each frame then leaves
// within about a millisecond of its due time instead of on a 5 ms grid.
constexpr double kHeadlessPlayerStepMs = 1.0;

const CommandLineOption kTrafficFileOptions[] = {
    {"--record", "LOGFILE", true, "record the traffic into LOGFILE (.asc: Vector ASCII, else text)", nullptr},
    {"--play", "LOGFILE", true, "play LOGFILE to the bus once after start-up, then exit (headless)", nullptr},
};

class TrafficFilesSubsystem final : public Subsystem {
 public:
  explicit TrafficFilesSubsystem(SubsystemContext& c)
      : messages_(c.messages), logger_(c.services.get<Logger>()), player_(c.services.get<LogPlayer>()) {}

  void addHeadlessJobs(const CommandLine& commandLine, std::vector<HeadlessJob>& jobs) override {
    if (commandLine.has("--record")) jobs.push_back(recordJob(commandLine.value("--record"), commandLine.value("--play")));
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
        const std::string refusal = CheckRecordingInto(path, FileIdentityOfPath(playPath));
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
        messages_.PrintMessage("%s: %s", player_.openFailureText().c_str(), path.c_str());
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
  Logger& logger_;
  LogPlayer& player_;
};

}  // namespace

SubsystemRow TrafficFilesSubsystemRow() {
  return {"recorder and player",
          [](SubsystemContext& c) -> std::unique_ptr<Subsystem> { return std::make_unique<TrafficFilesSubsystem>(c); },
          kTrafficFileOptions, std::size(kTrafficFileOptions)};
}

}  // namespace busprobe
