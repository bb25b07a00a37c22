// Remote control through the real socket: frames forwarded to one listener that keeps reading
// (goal: at least 100,000 frames/s, none lost), command lines ("CLE") executed per second from one
// client that waits for each answer, and the round trip of one print ("CLF"). The application
// benchmarks serve the socket as the headless runner does: the tick, and every millisecond while
// the client is busy.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "app/remote_control.h"
#include "app/remote_control_client.h"
#include "app/remote_control_socket.h"
#include "bench_support.h"

namespace busprobe {
namespace {

struct SocketPort : RemoteControlPort {
  explicit SocketPort(RemoteControlSocket& s) : socket(s) {}
  bool transmit(CanFrame&) override { return true; }
  void executeLine(std::string_view) override {}
  bool evaluatePrint(std::string_view, std::string& text) override {
    text.clear();
    return true;
  }
  bool sendTo(uint64_t sender, const uint8_t* message, size_t size, bool isFrame) override {
    return socket.send(sender, message, size, isFrame);
  }
  bool connected(uint64_t sender) const override { return socket.connected(sender); }
  RemoteControlSocket& socket;
};

// The receive pump's way: batches of frames, the socket served between them (every millisecond
// while a client is busy).
void BM_RemoteForwardToListener(benchmark::State& state) {
  const std::string dir = bench::ScratchDir();
  RemoteControlSocket socket;
  SocketPort port(socket);
  RemoteControl mailbox(port);
  RemoteControlSocket::Events events;
  events.message = [&](uint64_t s, const uint8_t* m, size_t n) { return mailbox.store(s, m, n); };
  events.closed = [&](uint64_t s) { mailbox.forget(s); };
  std::string error;
  if (!socket.listen(dir + "/bench.sock", error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  SteadyClock clock;
  RemoteControlClient client(clock);
  client.connect(dir + "/bench.sock", error);
  uint8_t range[8];
  RemotePut32(range, 0x100);
  RemotePut32(range + 4, 0x1FF);
  client.send(kRemoteRegisterListener, range, sizeof range);
  while (mailbox.queued() == 0) socket.poll(events);
  mailbox.processQueue();

  std::atomic<uint64_t> received{0};
  std::atomic<bool> quit{false};
  client.onFrame = [&](const CanFrame&) { received.fetch_add(1, std::memory_order_relaxed); };
  client.stop = [&] { return quit.load(); };
  std::thread reader([&] {
    while (!quit.load()) client.takeFrames(20);
  });

  timespec cpuStart{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuStart);
  constexpr int kBatch = 500;
  CanFrame frame;
  frame.id = 0x123;
  frame.length = 8;
  uint64_t forwarded = 0;
  // Argument: the frames offered per second (0: as fast as the loop goes; what the reader cannot
  // take is then dropped, as for any listener that falls behind).
  const int64_t offered = state.range(0);
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (offered > 0) {
      const auto due =
          began + std::chrono::nanoseconds(static_cast<int64_t>(forwarded) * 1000000000 / offered);
      while (std::chrono::steady_clock::now() < due) socket.poll(events);
    }
    for (int i = 0; i < kBatch; ++i) {
      frame.data[0] = static_cast<uint8_t>(i);
      mailbox.forward(frame);
    }
    forwarded += kBatch;
    socket.poll(events);
  }
  // What waits in the backlog still reaches the listener.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (socket.backlogged() && std::chrono::steady_clock::now() < until) socket.poll(events);
  const uint64_t dropped = mailbox.listeners()[0].dropped;
  while (received.load() < forwarded - dropped && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  quit = true;
  reader.join();
  timespec cpuEnd{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuEnd);
  const double cpuSeconds = static_cast<double>(cpuEnd.tv_sec - cpuStart.tv_sec) +
                            static_cast<double>(cpuEnd.tv_nsec - cpuStart.tv_nsec) * 1e-9;
  // On a loaded machine the rate in real time says more about the scheduler than about us: frames
  // per second of CPU, sender and reader together, is what one free core would carry.
  state.counters["frames/cpu-s"] = cpuSeconds > 0 ? static_cast<double>(received.load()) / cpuSeconds : 0;
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(forwarded), benchmark::Counter::kIsRate);
  state.counters["received/s"] =
      benchmark::Counter(static_cast<double>(received.load()), benchmark::Counter::kIsRate);
  state.counters["dropped"] = static_cast<double>(dropped);
  state.counters["lost"] = static_cast<double>(forwarded - dropped - received.load());
  socket.close();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RemoteForwardToListener)->ArgName("offered")->Arg(0)->Arg(100000)->UseRealTime()->MinTime(1.0);

// A running application served by its run loop in a thread of its own, as the headless runner
// serves it; the client in the benchmark's thread.
struct ServedApp {
  ServedApp() : app(clock, VirtualBus::create()) {
    path = app.dir + "/" + InstanceLockBaseName(app.dir) + ".sock";
    loop = std::thread([this] {
      while (!quit.load()) {
        const double next = app.app->runLoop().runDue();
        const double wait = std::min(next - clock.nowMs(), 1.0);
        if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int>(wait * 1000)));
      }
    });
  }
  ~ServedApp() {
    quit = true;
    loop.join();
  }
  SteadyClock clock;
  bench::RunningApp app;
  std::string path;
  std::atomic<bool> quit{false};
  std::thread loop;
};

void BM_RemoteExecLines(benchmark::State& state) {
  ServedApp served;
  SteadyClock clock;
  RemoteControlClient client(clock);
  std::string error;
  if (!client.connect(served.path, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const char* line = "n := n + 1";
  int64_t lines = 0;
  for (auto _ : state) {
    uint32_t answer = kRemoteRefused;
    while (answer != kRemoteQueued) {
      if (client.request(kRemoteExecuteLine, line, std::strlen(line), answer, 5000) !=
          RemoteControlClient::Outcome::kOk) {
        state.SkipWithError("no answer");
        return;
      }
    }
    ++lines;
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RemoteExecLines)->UseRealTime()->MinTime(1.0);

void BM_RemoteEvalRoundTrip(benchmark::State& state) {
  ServedApp served;
  SteadyClock clock;
  RemoteControlClient client(clock);
  std::string error;
  if (!client.connect(served.path, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const char* format = "\"%d\", 6 * 7";
  std::vector<uint8_t> reply;
  for (auto _ : state) {
    uint32_t answer = 0;
    if (client.request(kRemoteEvaluatePrint, format, std::strlen(format), answer, 5000) !=
            RemoteControlClient::Outcome::kOk ||
        answer != kRemoteQueued ||
        client.waitReply(kRemoteEvaluatePrint, reply, 5000) != RemoteControlClient::Outcome::kOk ||
        std::strcmp(reinterpret_cast<const char*>(reply.data()), "42") != 0) {
      state.SkipWithError("no reply");
      return;
    }
  }
}
BENCHMARK(BM_RemoteEvalRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace busprobe

BENCHMARK_MAIN();
