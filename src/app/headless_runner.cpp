#include "app/headless_runner.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "base/translated_format.h"

namespace busprobe {

void HeadlessUserInterface::changed(UiTopic topic) {
  if (topic != UiTopic::kMessages || app_ == nullptr) return;
  app_->messages().forEachSince(printed_, [this](const std::string& line) { printLine(line); });
}

void HeadlessUserInterface::printLine(const std::string& line) {
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void HeadlessUserInterface::presentMessageBox(const std::string& title, const std::string& text) {
  printLine(title + ": " + text);
}

void HeadlessUserInterface::trafficLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
}

namespace {

// Waits waitMs unless a stop signal comes first; the signal, or 0 when none came.
int WaitForSignal(const sigset_t& signals, double waitMs) {
  if (!(waitMs > 0)) waitMs = 0;
  if (waitMs > 1000) waitMs = 1000;
  timespec timeout;
  timeout.tv_sec = static_cast<time_t>(waitMs / 1000.0);
  timeout.tv_nsec = static_cast<long>(std::fmod(waitMs, 1000.0) * 1e6);
  const int sig = sigtimedwait(&signals, nullptr, &timeout);
  return sig == SIGINT || sig == SIGTERM ? sig : 0;
}

// Why the run was cut short, as the end of "... still running <why>: stopped.".
std::string CutReason(int signal, double exitAfterSeconds, const Translator* translator) {
  if (signal == SIGINT) return TranslatedText(translator, "at SIGINT");
  if (signal == SIGTERM) return TranslatedText(translator, "at SIGTERM");
  return FormatTranslated(translator, "after %g s", exitAfterSeconds);
}

}  // namespace

int RunHeadless(const CommandLine& commandLine, AppOptions options) {
  // Signals are taken synchronously between ticks, so shutdown runs on this thread as usual. They
  // are blocked before any thread starts, so the CAN-via-UDP threads inherit the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  SteadyClock clock;
  HeadlessUserInterface ui(stdout);
  Application app(ui, clock, std::move(options));
  if (commandLine.showTraffic)
    app.traffic().setLineSink([&ui](bool /*transmitted*/, std::string_view line) { ui.trafficLine(line); });
  app.startUp();

  std::vector<HeadlessJob> jobs = app.headlessJobs(commandLine);
  for (const HeadlessJob& job : jobs) {
    if (job.beforeStartUp && !job.beforeStartUp()) {
      app.shutDown(true);
      return kHeadlessFailed;
    }
  }

  // Jobs with a `done` keep the run open until they are done; the others (the recorder) go along.
  struct JobState {
    bool started = false;
    bool done = false;
  };
  std::vector<JobState> states(jobs.size());
  bool anyEndsRun = false;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (!jobs[i].done) states[i].done = true;
    anyEndsRun = anyEndsRun || jobs[i].done;
  }

  bool failed = false;  // a file could not be used, or a job ended badly
  bool cut = false;
  int stopSignal = 0;

  const double startMs = clock.nowMs();
  const double exitAtMs =
      commandLine.exitAfterSeconds >= 0 ? startMs + commandLine.exitAfterSeconds * 1000.0 : INFINITY;
  for (;;) {
    const double nextDueMs = app.runLoop().runDue();
    ui.flush();
    // One job starts a pass, once the application runs.
    bool startedOne = false;
    for (size_t i = 0; i < jobs.size() && app.running() && !startedOne && !failed; ++i) {
      if (states[i].started) continue;
      states[i].started = true;
      if (!jobs[i].start) continue;
      startedOne = true;
      if (!jobs[i].start()) failed = true;
    }
    if (failed) break;
    if (startedOne) continue;
    bool allDone = true;
    for (size_t i = 0; i < jobs.size(); ++i) {
      if (states[i].done) continue;
      if (!states[i].started || !jobs[i].done()) {
        allDone = false;
        continue;
      }
      states[i].done = true;
      if (jobs[i].report) jobs[i].report();
      if (jobs[i].failed && jobs[i].failed()) failed = true;
    }
    if (anyEndsRun && allDone) {
      // All the work is done: one more tick takes in the last echoes, then the run ends.
      app.tick();
      ui.flush();
      break;
    }
    const double now = clock.nowMs();
    if (now >= exitAtMs) {
      cut = true;
      break;
    }
    stopSignal = WaitForSignal(stopSignals, std::min(nextDueMs, exitAtMs) - now);
    if (stopSignal != 0) {
      cut = true;
      break;
    }
  }

  // Work cut short is said so, and the run does not pass for complete.
  bool unfinished = false;
  if (cut) {
    const std::string why = CutReason(stopSignal, commandLine.exitAfterSeconds, &app.translator());
    for (size_t i = 0; i < jobs.size(); ++i) {
      if (states[i].done) continue;
      if (jobs[i].cutShortText) app.messages().PrintMessage("%s", jobs[i].cutShortText(why).c_str());
      if (jobs[i].stop) jobs[i].stop();
      unfinished = true;
    }
  }
  for (const HeadlessJob& job : jobs)
    if (job.afterRun && job.afterRun()) failed = true;
  ui.flush();
  app.shutDown(true);
  for (const HeadlessJob& job : jobs)
    if (job.afterShutDown && job.afterShutDown()) failed = true;
  if (failed) return kHeadlessFailed;
  return unfinished ? kHeadlessUnfinished : kHeadlessOk;
}

}  // namespace busprobe
