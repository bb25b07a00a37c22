// Sending a 256 KiB image over the raw-CAN bootloader protocol to the simulated device, which
// answers at once (goal: at least 1 MB/s); also counts the frames both sides put on the bus per
// payload byte.
#include <benchmark/benchmark.h>

#include "firmware/raw_boot_device.h"
#include "firmware/raw_boot_protocol.h"

namespace busprobe {
namespace {

void BM_RawBootSend256KiB(benchmark::State& state) {
  RawBootDeviceSetup setup;
  setup.deviceCode = 251;  // internal flash of an unlisted CPU: 16 sectors of 64 KiB
  setup.cpuCode = 1;
  setup.bufferKiB = 64;
  ManualClock clock;
  RawBootSimDevice device(setup);
  SimulatedRawBootLink link(clock, device);
  RawBootProtocol protocol(link);
  link.attach(&protocol);
  for (int i = 0; i < 200 && protocol.state() != RawBootState::kIdle; ++i) {
    clock.advance(50);
    link.deliverDue();
    protocol.OnTimer();
  }
  if (protocol.state() != RawBootState::kIdle) state.SkipWithError("no connection");

  constexpr uint32_t kBytes = 256 * 1024;
  FirmwareImage image;
  uint32_t x = 1;
  for (uint32_t a = 0x10000; a < 0x10000 + kBytes; ++a) {
    x = x * 1103515245 + 12345;
    image.storeByte(a, static_cast<uint8_t>(x >> 16));
  }
  const long framesBefore = link.sent + device.framesSent();
  int64_t sends = 0;
  for (auto _ : state) {
    if (!protocol.Send(image)) state.SkipWithError(protocol.statusText().c_str());
    ++sends;
  }
  state.SetBytesProcessed(sends * kBytes);
  state.counters["frames_per_byte"] = static_cast<double>(link.sent + device.framesSent() - framesBefore) /
                                      static_cast<double>(sends * kBytes);
}
BENCHMARK(BM_RawBootSend256KiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace busprobe

BENCHMARK_MAIN();
