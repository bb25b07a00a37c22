#include "app/script_subsystem.h"

#include <memory>

#include "app/command_line.h"
#include "app/script_session.h"

namespace busprobe {

namespace {

const CommandLineOption kScriptOptions[] = {
    {"--run", "SCRIPT", true, "run the script after start-up and exit when it ends (headless)", nullptr},
};

class ScriptSubsystem final : public Subsystem {
 public:
  explicit ScriptSubsystem(SubsystemContext& c)
      : session_(c.services.get<ScriptSession>()), program_(c.services.get<ScriptProgram>()) {}

  void addHeadlessJobs(const CommandLine& commandLine, std::vector<HeadlessJob>& jobs) override {
    if (!commandLine.has("--run")) return;
    HeadlessJob job;
    job.name = "script";
    job.start = [this, path = commandLine.value("--run")] {
      if (!session_.loadCommandFile(path)) return false;
      session_.run();
      return true;
    };
    job.done = [this] { return !program_.running(); };
    job.failed = [this] { return program_.stoppedByError(); };
    job.cutShortText = [](const std::string& why) { return "Script still running " + why + ": stopped."; };
    job.stop = [this] {
      if (program_.running()) program_.stop();
    };
    jobs.push_back(std::move(job));
  }

 private:
  ScriptSession& session_;
  ScriptProgram& program_;
};

}  // namespace

SubsystemRow ScriptSubsystemRow() {
  return {"scripts", [](SubsystemContext& c) -> std::unique_ptr<Subsystem> { return std::make_unique<ScriptSubsystem>(c); },
          kScriptOptions, std::size(kScriptOptions)};
}

}  // namespace busprobe
