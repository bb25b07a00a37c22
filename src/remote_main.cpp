// busprobe-remote: drives a running busprobe from shell scripts and other programs through its
// remote-control socket, one command per call. Exit status 0 on success, 1 when the copy refused
// or failed (or the command line is wrong), 2 when no copy could be reached.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/instance_lock.h"
#include "app/remote_control_client.h"
#include "app/remote_control_frame_text.h"
#include "base/clock.h"

namespace busprobe {
namespace {

// Exit statuses shared by every command; the helpers below return one of them, 0 meaning go on.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUnreachable = 2;

// Printed to stdout for --help and to stderr when no command is given.
const char kUsage[] =
    "Usage: busprobe-remote [--config-dir DIR] [--instance N] [--timeout S] COMMAND [ARGS...]\n"
    "Drives the busprobe that runs on configuration directory DIR (default: as busprobe chooses it)\n"
    "as instance N (default 0, the first copy), through its remote-control socket.\n"
    "\n"
    "Commands:\n"
    "  send ID [DATA...] [--bus 2] [--fd]\n"
    "        send a frame: ID in hex (123; 18FF0001.x for an extended one), data bytes in hex\n"
    "        (11 22 33 or 112233); --bus 2 on the second bus, --fd as a CAN FD frame (up to 64 bytes)\n"
    "  exec 'LINE'\n"
    "        run a command-language line (errors appear in busprobe's messages window)\n"
    "  eval 'FORMAT, ARGS'\n"
    "        print what the print command makes of FORMAT and ARGS, e.g. eval '\"%d frames\", "
    "can[0].nRxFrames'\n"
    "  listen LOW HIGH [--count N] [--seconds S] [--bus 2]\n"
    "        print every received frame whose identifier lies in LOW..HIGH (hex, .x for extended) as a\n"
    "        candump log line \"(seconds) canN ID#DATA\", until N frames, S seconds or SIGINT/SIGTERM\n"
    "  status\n"
    "        whether the copy answers, and its remote-control queue\n"
    "\n"
    "Options:\n"
    "  --timeout S   wait at most S seconds for an answer or a reply (default 5)\n"
    "  --help        this text\n"
    "\n"
    "Exit status: 0 done, 1 refused or failed (or a wrong command line), 2 no busprobe reachable.\n";

// Set by the SIGINT/SIGTERM handler and read only through the client's interrupted check in
// Listen; a nonzero value is the signal number.
volatile sig_atomic_t g_signal = 0;
extern "C" void OnStopSignal(int sig) {
  g_signal = sig;
}

// Options may appear anywhere, before or after the command, because ParseArguments collects every
// non-option word in order. count -1 and seconds -1 mean no limit; timeoutMs holds the --timeout
// seconds times 1000, and bus is 1-based as typed.
struct Options {
  std::string configDir;
  int instance = 0;
  double timeoutMs = 5000;
  int bus = 1;
  bool fd = false;
  long count = -1;
  double seconds = -1;
  std::vector<std::string> words;  // the command and its arguments
};

// Prints to stderr and returns false, so callers that return an int write `return Fail(...),
// kExitFailed;` with the comma operator.
bool Fail(const std::string& text) {
  std::fprintf(stderr, "busprobe-remote: %s\n", text.c_str());
  return false;
}

// Accepts only a whole text that is a number within [low, high]: empty text, trailing characters,
// ERANGE from strtod and NaN, which fails both comparisons, are refused. Fractions pass, so --bus
// 1.5 is accepted and the caller's int cast makes it bus 1, while 2.5 is above high.
bool ParseNumber(const char* flag, const std::string& text, double low, double high, double& out) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !(v >= low && v <= high))
    return Fail(std::string(flag) + " needs a number from " + std::to_string(static_cast<long>(low)) +
                " to " + std::to_string(static_cast<long>(high)) + ", not \"" + text + "\"");
  out = v;
  return true;
}

// 0: go on, else the exit status (--help: 0 as well, through `done`).
bool ParseArguments(int argc, char** argv, Options& o, bool& help) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the option's value and advances i past it; at the end of argv it
    // reports the missing value.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return Fail("option " + a + " needs a value");
      out = argv[++i];
      return true;
    };
    std::string v;
    double number = 0;
    // --help returns at once, so later arguments are not checked.
    if (a == "--help" || a == "-h") {
      help = true;
      return true;
    } else if (a == "--config-dir") {
      if (!value(o.configDir)) return false;
    } else if (a == "--instance") {
      if (!value(v) || !ParseNumber("--instance", v, 0, InstanceLock::kMaxInstances - 1, number))
        return false;
      o.instance = static_cast<int>(number);
    } else if (a == "--timeout") {
      if (!value(v) || !ParseNumber("--timeout", v, 0, 86400, number)) return false;
      // Seconds kept as milliseconds: 2.5 becomes 2500; 0 lets every wait end at once.
      o.timeoutMs = number * 1000.0;
    } else if (a == "--bus") {
      if (!value(v) || !ParseNumber("--bus", v, 1, 2, number)) return false;
      o.bus = static_cast<int>(number);
    } else if (a == "--fd") {
      o.fd = true;
    } else if (a == "--count") {
      if (!value(v) || !ParseNumber("--count", v, 1, 1e15, number)) return false;
      o.count = static_cast<long>(number);
    } else if (a == "--seconds") {
      if (!value(v) || !ParseNumber("--seconds", v, 0, 1e9, number)) return false;
      o.seconds = number;
    } else if (a.size() > 2 && a[0] == '-' && a[1] == '-') {
      return Fail("unknown option " + a + " (see --help)");
    } else {
      o.words.push_back(a);
    }
  }
  return true;
}

// One connection to a copy for one command. options_ is a reference, so the Options must outlive
// the Session, as they do in Run; clock_ is declared before client_ and so is built before the
// client that takes it.
class Session {
 public:
  explicit Session(const Options& o) : options_(o), client_(clock_) {}

  // 0 when connected, else the exit status.
  int open() {
    std::string error;
    // Resolved with create false, so looking for a copy never makes a directory.
    const std::string dir = ResolveConfigDir(options_.configDir, &error, /*create=*/false);
    path_ = InstanceSocketPath(std::string(), dir, options_.instance);
    if (client_.connect(path_, error)) return kExitOk;
    Fail("no busprobe reachable on configuration directory " + dir + " as instance " +
         std::to_string(options_.instance) + ": " + error);
    return kExitUnreachable;
  }

  // Sends a request until it is queued (a full queue empties with the next tick). 0 or the exit
  // status.
  int submit(const RemoteCode& code, const void* payload, size_t size) {
    // One deadline covers every attempt: a refused answer means the queue is full, so the request
    // is sent again every 10 ms until it is queued, another answer comes or the deadline passes;
    // the default 5000 ms allows about 500 tries.
    const double deadline = clock_.nowMs() + options_.timeoutMs;
    for (;;) {
      uint32_t answer = 0;
      const double left = deadline - clock_.nowMs();
      const RemoteControlClient::Outcome o =
          client_.request(code, payload, size, answer, left > 0 ? left : 0);
      if (o != RemoteControlClient::Outcome::kOk) return lost(o, "answer");
      if (answer == kRemoteQueued) return kExitOk;
      // Any answer other than queued or refused ends at once with its text; refused ends only once
      // the deadline has passed.
      if (answer != kRemoteRefused || clock_.nowMs() >= deadline) {
        Fail(answer == kRemoteRefused ? "busprobe's remote-control queue stayed full"
                                      : "busprobe " + RemoteAnswerText(answer));
        return kExitFailed;
      }
      clock_.sleepMs(10);
    }
  }

  // 0 with the reply's payload, or the exit status.
  int reply(const RemoteCode& code, std::vector<uint8_t>& payload, double timeoutMs) {
    // Waits for the reply with the same code as the request; its payload is left for the caller to
    // check.
    const RemoteControlClient::Outcome o = client_.waitReply(code, payload, timeoutMs);
    return o == RemoteControlClient::Outcome::kOk ? kExitOk : lost(o, "reply");
  }

  // A request without payload and without retry on refusal; Status uses the answer word itself as
  // the result.
  int query(const RemoteCode& code, uint32_t& answer) {
    const RemoteControlClient::Outcome o = client_.request(code, nullptr, 0, answer, options_.timeoutMs);
    return o == RemoteControlClient::Outcome::kOk ? kExitOk : lost(o, "answer");
  }

  // A time-out on an answer means the copy did not respond at all (2); a time-out on a reply,
  // after the request was queued, counts as a failure (1). Interrupted gives 1 without a message;
  // any other outcome is reported as a closed connection (2).
  int lost(RemoteControlClient::Outcome o, const char* what) {
    switch (o) {
      case RemoteControlClient::Outcome::kTimeout:
        Fail(std::string("busprobe sent no ") + what + " within the time-out");
        return what == std::string("answer") ? kExitUnreachable : kExitFailed;
      case RemoteControlClient::Outcome::kInterrupted:
        return kExitFailed;
      default:
        Fail("busprobe closed the connection (it has ended)");
        return kExitUnreachable;
    }
  }

  const Options& options() const { return options_; }
  const std::string& path() const { return path_; }
  RemoteControlClient& client() { return client_; }
  Clock& clock() { return clock_; }

 private:
  const Options& options_;
  SteadyClock clock_;
  RemoteControlClient client_;
  std::string path_;
};

// Identifier and data are parsed before connecting, so a wrong command line ends with 1 without
// reaching a copy. Data words start after the identifier; --fd raises the byte limit from 8 to 64.
int Send(Session& s, const std::vector<std::string>& words) {
  if (words.size() < 2) return Fail("send needs an identifier (see --help)"), kExitFailed;
  CanFrame frame;
  std::string error;
  if (!ParseRemoteIdentifier(words[1], frame.id, error)) return Fail(error), kExitFailed;
  const std::vector<std::string> data(words.begin() + 2, words.end());
  if (!ParseRemoteDataBytes(data, s.options().fd ? 64 : 8, frame, error)) return Fail(error), kExitFailed;
  // --bus counts from 1, the frame's bus from 0.
  frame.setBus(s.options().bus - 1);
  if (s.options().fd) {
    // An FD frame is sent with bit-rate switching and then passed through CanNormaliseFrame.
    frame.fdFlags = CanFrame::kFdf | CanFrame::kBrs;
    CanNormaliseFrame(frame);
  }
  if (const int rc = s.open()) return rc;
  uint8_t bytes[kRemoteFrameBytes];
  CanFrameToBytes(frame, bytes);
  // Being queued only means accepted; whether the frame went out comes in the separate reply.
  if (const int rc = s.submit(kRemoteTransmit, bytes, sizeof bytes)) return rc;
  std::vector<uint8_t> payload;
  if (const int rc = s.reply(kRemoteTransmit, payload, s.options().timeoutMs)) return rc;
  // The reply is one signed 32-bit word, 1 sent and 0 the copy could not send; a payload of any
  // other size counts as kRemoteFailed.
  const int32_t result =
      payload.size() == 4 ? static_cast<int32_t>(RemoteGet32(payload.data())) : kRemoteFailed;
  if (result == 1) return kExitOk;
  Fail(result == 0 ? "busprobe could not send the frame (its messages window says why)"
                   : "busprobe refused the frame");
  return kExitFailed;
}

// Joins the words after the command with single spaces: exec 'a  b' c gives "a  b c", the spacing
// inside the quotes kept.
std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (size_t i = 1; i < words.size(); ++i) text += (i > 1 ? " " : "") + words[i];
  return text;
}

int Exec(Session& s, const std::vector<std::string>& words) {
  if (words.size() < 2) return Fail("exec needs a command line (see --help)"), kExitFailed;
  const std::string line = Joined(words);
  if (const int rc = s.open()) return rc;
  // exec ends once the line is queued; errors in the line itself do not change the exit status.
  return s.submit(kRemoteExecuteLine, line.data(), line.size());
}

int Eval(Session& s, const std::vector<std::string>& words) {
  if (words.size() < 2) return Fail("eval needs a print format and its arguments (see --help)"), kExitFailed;
  const std::string text = Joined(words);
  if (const int rc = s.open()) return rc;
  if (const int rc = s.submit(kRemoteEvaluatePrint, text.data(), text.size())) return rc;
  std::vector<uint8_t> payload;
  if (const int rc = s.reply(kRemoteEvaluatePrint, payload, s.options().timeoutMs)) return rc;
  const RemotePrintReply result = ReadRemotePrintReply(payload.data(), payload.size());
  // The failure mark, not the error's wording, which follows the copy's language.
  if (result.failed) return Fail(std::string(result.text)), kExitFailed;
  // Written with an explicit length, so exactly text.size() bytes are printed.
  std::printf("%.*s\n", static_cast<int>(result.text.size()), result.text.data());
  return kExitOk;
}

int Listen(Session& s, const std::vector<std::string>& words) {
  // Exactly LOW and HIGH; options such as --count may still stand anywhere on the line.
  if (words.size() != 3) return Fail("listen needs LOW and HIGH (see --help)"), kExitFailed;
  uint32_t range[2] = {};
  std::string error;
  for (int i = 0; i < 2; ++i) {
    if (!ParseRemoteIdentifier(words[static_cast<size_t>(i) + 1], range[i], error))
      return Fail(error), kExitFailed;
    // The bus is folded into each bound at CanFrame::kBusShift, so a range on bus 2 covers only
    // frames of bus 2.
    range[i] |= static_cast<uint32_t>(s.options().bus - 1) << CanFrame::kBusShift;
  }
  // Checked after the bus is folded in: LOW 0 is refused on bus 1 but allowed on bus 2, where the
  // bus bits make range[0] nonzero.
  if (range[0] == 0)
    return Fail("LOW must be above 0 on the first bus: a range from 0 unregisters a listener"), kExitFailed;
  // Both bounds carry the same bus bits, so this compares the identifiers.
  if (range[1] < range[0]) return Fail("HIGH is below LOW"), kExitFailed;

  // The stop signals only interrupt the waits, so the listener is always unregistered.
  struct sigaction action {};
  // sa_flags stays 0 (no SA_RESTART); the handler only records the signal.
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A closed stdout pipe must not end the process before it unregisters; failed writes show up
  // through fputs and fflush instead.
  signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals, waitMask;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // From here on the stop signals stay blocked; waitMask is the previous mask with the two let
  // through, handed to the client for its waits.
  sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
  sigdelset(&waitMask, SIGINT);
  sigdelset(&waitMask, SIGTERM);

  if (const int rc = s.open()) return rc;
  RemoteControlClient& client = s.client();
  client.waitMask = &waitMask;
  // The client checks this to tell whether a stop signal has arrived.
  client.interrupted = [] { return g_signal != 0; };
  long printed = 0;
  bool outputFailed = false;
  // Prints each delivered frame until count is met or output fails, dropping frames after that;
  // printed counts only lines written, and count -1 never limits.
  client.onFrame = [&](const CanFrame& frame) {
    if (outputFailed || (s.options().count > 0 && printed >= s.options().count)) return;
    const std::string line = FormatCandumpLine(frame);
    if (std::fputs(line.c_str(), stdout) < 0 || std::fputc('\n', stdout) < 0) outputFailed = true;
    ++printed;
  };
  // Ends the loop below once the count is met or stdout has failed.
  client.stop = [&] { return outputFailed || (s.options().count > 0 && printed >= s.options().count); };

  uint8_t payload[8];
  RemotePut32(payload, range[0]);
  RemotePut32(payload + 4, range[1]);
  // The payload is LOW then HIGH as 32-bit words; the reply echoes the stored range in 8 bytes,
  // and any other size means refusal.
  if (const int rc = s.submit(kRemoteRegisterListener, payload, sizeof payload)) return rc;
  std::vector<uint8_t> stored;
  if (const int rc = s.reply(kRemoteRegisterListener, stored, s.options().timeoutMs)) return rc;
  if (stored.size() != 8) return Fail("busprobe refused the listener (all 20 places are taken)"), kExitFailed;
  std::fprintf(stderr, "busprobe-remote: listening to %08X..%08X\n", RemoteGet32(stored.data()),
               RemoteGet32(stored.data() + 4));

  // -1 marks no time limit; --seconds 0 ends before the first wait.
  const double endMs = s.options().seconds >= 0 ? s.clock().nowMs() + s.options().seconds * 1000.0 : -1;
  int status = kExitOk;
  for (;;) {
    // Frames are taken in slices of at most 50 ms, the last one cut to what remains: --seconds
    // 0.12 gives slices of 50, 50 and 20 ms.
    double chunk = 50;
    if (endMs >= 0) {
      const double left = endMs - s.clock().nowMs();
      if (!(left > 0)) break;
      if (left < chunk) chunk = left;
    }
    const RemoteControlClient::Outcome o = client.takeFrames(chunk);
    // Flushed after each slice, so a reader of the pipe sees lines promptly; a flush error stops
    // the loop like a write error.
    if (std::fflush(stdout) != 0) outputFailed = true;
    if (client.stop()) break;
    // A stop signal breaks out to the unregistering below instead of returning.
    if (o == RemoteControlClient::Outcome::kInterrupted) break;
    if (o == RemoteControlClient::Outcome::kClosed || o == RemoteControlClient::Outcome::kFailed) {
      Fail("busprobe closed the connection (it has ended)");
      return kExitUnreachable;
    }
  }
  // Unregister, so the copy stops sending at once rather than when it sees the connection close.
  client.interrupted = nullptr;
  client.stop = nullptr;
  client.onFrame = nullptr;
  // An all-zero range unregisters the listener; its reply is awaited for up to a second and not
  // checked.
  const uint8_t none[8] = {};
  if (client.send(kRemoteRegisterListener, none, sizeof none))
    client.waitReply(kRemoteRegisterListener, stored, 1000);
  std::fflush(stdout);
  return status;
}

// Connects and sends the three queries in order, stopping at the first failure; the counts are
// printed relative to kRemoteStatusBase, and the exit status is 1 when the version word is not
// kRemoteVersion.
int Status(Session& s) {
  if (const int rc = s.open()) return rc;
  uint32_t version = 0, count = 0, slot = 0;
  for (auto [code, out] : {std::pair{kRemoteQueryVersion, &version}, std::pair{kRemoteQueryCount, &count},
                           std::pair{kRemoteQuerySlot, &slot}}) {
    if (const int rc = s.query(code, *out)) return rc;
  }
  std::printf("socket: %s\n", s.path().c_str());
  std::printf("instance: %d\n", s.options().instance);
  std::printf("answers: %s (0x%08X)\n", version == kRemoteVersion ? "yes" : "unexpectedly", version);
  std::printf("messages queued so far: %u\n", count - kRemoteStatusBase);
  std::printf("current queue slot: %u\n", slot - kRemoteStatusBase);
  return version == kRemoteVersion ? kExitOk : kExitFailed;
}

int Run(int argc, char** argv) {
  Options options;
  bool help = false;
  // A parse error has already been reported through Fail.
  if (!ParseArguments(argc, argv, options, help)) return kExitFailed;
  if (help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  // No command: the usage goes to stderr with status 1.
  if (options.words.empty()) {
    std::fputs(kUsage, stderr);
    return kExitFailed;
  }
  Session session(options);
  const std::string& command = options.words[0];
  if (command == "send") return Send(session, options.words);
  if (command == "exec") return Exec(session, options.words);
  if (command == "eval") return Eval(session, options.words);
  if (command == "listen") return Listen(session, options.words);
  // status takes no arguments; with extra words it falls through to the unknown-command message.
  if (command == "status" && options.words.size() == 1) return Status(session);
  Fail("unknown command \"" + command + "\" (see --help)");
  return kExitFailed;
}

}  // namespace
}  // namespace busprobe

int main(int argc, char** argv) {
  return busprobe::Run(argc, argv);
}
