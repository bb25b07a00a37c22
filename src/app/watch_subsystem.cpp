#include "app/watch_subsystem.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "app/command_line.h"
#include "app/watch_script_words.h"
#include "interp/script_lex.h"
#include "interp/script_program.h"
#include "traffic/receive_history.h"
#include "traffic/traffic_display.h"

namespace busprobe {

namespace {

const CommandLineOption kWatchOptions[] = {
    {"--watch-csv", "FILE", true,
     "sample the watches (stored or defined by a script) from start-up on and\n"
     "write every sample to FILE as a CSV row: the time in seconds, then one value\n"
     "per watch (empty while in error); a header row names the expressions",
     nullptr},
};

// A frame time this far ahead of the tick's clock reading still counts as "now": the adapter's
// timestamps may run a little ahead of the CAN clock the tick read.
constexpr double kFrameTimeLeadSec = 0.2;

// The script environment as a watch sees it: everything the program's host offers, except that
// nothing is written to the messages window (a failing watch only shows "Error !").
class QuietEnvironment final : public ScriptEnvironment {
 public:
  explicit QuietEnvironment(ScriptEnvironment& host) : host_(host) {}
  double nowMs() const override { return host_.nowMs(); }
  void message(std::string_view) override {}
  const ScriptExtensions* extensions() const override { return host_.extensions(); }
  bool findReceivedFrame(uint32_t id, double referenceTimeSec, CanFrame& out) override {
    return host_.findReceivedFrame(id, referenceTimeSec, out);
  }
  int32_t receivedCount(uint32_t id) override { return host_.receivedCount(id); }

 private:
  ScriptEnvironment& host_;
};

}  // namespace

// The watches are evaluated by the script program's evaluator over the shared variable table.
class WatchSubsystem::Evaluator final : public WatchEvaluator {
 public:
  explicit Evaluator(ScriptProgram& program)
      : environment_(program.host()), evaluator_(program.interpState(), environment_) {}

  bool evaluate(std::string_view expression, double referenceTimeSec, double& value) override {
    ScriptCursor c(expression);
    c.referenceTimeSec = referenceTimeSec;
    double v = 0;
    if (evaluator_.evaluateFloat(c, v) != 0 || c.error != 0) return false;
    lex::skipBlanks(c);
    // Text the expression does not take is a mistake in it, not something to ignore.
    if (!c.atEnd()) return false;
    value = v;
    return true;
  }

 private:
  QuietEnvironment environment_;
  ExpressionEvaluator evaluator_;
};

WatchSubsystem::WatchSubsystem(SubsystemContext& c)
    : context_(c),
      evaluator_(std::make_unique<Evaluator>(c.services.get<ScriptProgram>())),
      sampler_(*evaluator_, c.clock) {
  c.services.provide(*this);
  c.tickSteps.install(TickSlot::kWatches, [this](const TickContext& tick) {
    // A blocking wait takes the frames itself; the plotter waits with the receive pump.
    const ReceivePath* receive = context_.services.find<ReceivePath>();
    if (receive != nullptr && receive->waiting()) return;
    tickStep(tick.tickStartMs);
  });
  RegisterWatchScriptWords(*this, c.scriptWords);
}

WatchSubsystem::~WatchSubsystem() = default;

void WatchSubsystem::tickStep(double tickStartMs) {
  double now = tickStartMs * 0.001;
  if (const ReceiveHistory* history = context_.services.find<ReceiveHistory>()) {
    const double newest = history->newestFrameTime();
    if (newest > now && newest - now <= kFrameTimeLeadSec) now = newest;
  }
  const int taken = sampler_.sample(now);
  if (csv_) csv_->writeNew(sampler_);
  if (taken > 0) context_.notify.changed(UiTopic::kWatches);
}

void WatchSubsystem::settings(SettingsIo& io) {
  if (!io.reading()) window_.running = sampler_.running() ? 1 : 0;
  io.record(sampler_.settings(), ReadWatchSettings, WriteWatchSettings);
  io.record(window_, ReadWatchWindowState, WriteWatchWindowState);
  io.record(lastFile_, ReadLastWatchFile, WriteLastWatchFile);
  if (io.reading()) {
    // Restoring the state is not the "Run" command: the received-frames display is left alone.
    if (window_.running != 0)
      sampler_.run();
    else
      sampler_.stop();
    sampler_.requestFullRefresh();
  }
}

void WatchSubsystem::runPlotter() {
  sampler_.run();
  if (TrafficDisplay* display = context_.services.find<TrafficDisplay>()) display->setRxStopped(true);
  context_.notify.changed(UiTopic::kWatches);
}

void WatchSubsystem::stopPlotter() {
  sampler_.stop();
  context_.notify.changed(UiTopic::kWatches);
}

void WatchSubsystem::setActivePage(int page) {
  if (page >= 0 && page < kWatchPageCount) window_.activePage = page;
}

void WatchSubsystem::requestShow(int mode) {
  if (mode == 0) {
    window_.visible = 0;
  } else {
    window_.visible = 1;
    showRequest_ = mode == 1 ? kWatchPagePlot : mode == 2 ? kWatchPageSpectrum : window_.activePage;
  }
  context_.notify.changed(UiTopic::kWatches);
}

int WatchSubsystem::takeShowRequest() {
  const int page = showRequest_;
  showRequest_ = -1;
  return page;
}

void WatchSubsystem::definitionsChanged(bool samplesAffected) {
  sampler_.definitionsChanged(samplesAffected);
  context_.notify.changed(UiTopic::kWatches);
}

bool WatchSubsystem::moveWatch(int from, int to) {
  if (!sampler_.moveWatch(from, to)) return false;
  context_.notify.changed(UiTopic::kWatches);
  return true;
}

std::string WatchSubsystem::watchesFolder() const {
  const std::string folder = context_.configDir + "/watches";
  ::mkdir(folder.c_str(), 0777);
  return folder;
}

bool WatchSubsystem::loadSettingsFile(const std::string& path) {
  std::string error;
  WatchSettings& s = sampler_.settings();
  const WatchSettings before = s;
  if (!LoadWatchSettingsFile(path, s, error, &context_.translator)) {
    context_.messages.printText(error);
    return false;
  }
  lastFile_ = path;
  bool affected = s.samplingIntervalSec != before.samplingIntervalSec;
  for (size_t i = 0; i < s.watches.size(); ++i)
    affected = affected || s.watches[i].expression != before.watches[i].expression ||
               s.watches[i].sampled() != before.watches[i].sampled();
  const int source = s.spectrum.sourceChannel;
  s.spectrum.sourceChannel = before.spectrum.sourceChannel;
  sampler_.setSpectrumSource(source);
  definitionsChanged(affected);
  return true;
}

bool WatchSubsystem::saveSettingsFile(const std::string& path) {
  std::string error;
  if (!SaveWatchSettingsFile(path, sampler_.settings(), error, &context_.translator)) {
    context_.messages.printText(error);
    return false;
  }
  lastFile_ = path;
  return true;
}

void WatchSubsystem::addHeadlessJobs(const CommandLine& commandLine, std::vector<HeadlessJob>& jobs) {
  if (!commandLine.has("--watch-csv")) return;
  const std::string path = commandLine.value("--watch-csv");
  HeadlessJob job;
  job.name = "watch record";
  job.beforeStartUp = [this, path] {
    csv_ = std::make_unique<WatchCsvWriter>();
    std::string error;
    if (csv_->open(path, error, &context_.translator)) return true;
    context_.messages.printText(error);
    csv_.reset();
    return false;
  };
  // Sampling from start-up on; a script may stop and restart it.
  job.start = [this] {
    sampler_.run();
    return true;
  };
  // The record goes along with the other jobs (or until --exit-after); it keeps no run open.
  job.afterRun = [this] {
    if (!csv_) return false;
    std::string error;
    const bool ok = csv_->close(error, &context_.translator);
    if (!ok) context_.messages.printText(error);
    csv_.reset();
    return !ok;
  };
  jobs.push_back(std::move(job));
}

SubsystemRow WatchSubsystemRow() {
  return {
      "watch list and plotter",
      [](SubsystemContext& c) -> std::unique_ptr<Subsystem> { return std::make_unique<WatchSubsystem>(c); },
      kWatchOptions, std::size(kWatchOptions)};
}

}  // namespace busprobe
