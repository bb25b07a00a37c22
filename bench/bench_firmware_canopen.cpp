// Programming a 256 KiB image over the CANopen variant (text commands in segmented SDO transfers)
// into the simulated node on a virtual bus, which answers at once: bytes of image per second, and
// frames on the bus per image byte. The argument is the device's page size ("p=").
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/clock.h"
#include "can/virtual_bus.h"
#include "canopen/sdo_engine.h"
#include "canopen/sdo_settings.h"
#include "firmware/canopen_boot_device.h"
#include "firmware/canopen_boot_protocol.h"
#include "firmware/software_info.h"

namespace busprobe {
namespace {

// Answers every dictionary access by setting abort code 0x06020000 and returning 0, so the tool's
// SDO engine runs with no objects of its own.
class NoObjects : public SdoDictionaryAccess {
 public:
  int SDO_USER_DictionaryAccess(SdoChannel& ch) override {
    ch.abortCode = 0x06020000;
    return 0;
  }
};

// The tool's SDO client on one port of the bus, the simulated node on another.
class BusLink : public SdoClientPort {
 public:
  // Both ends join the same bus. The tool's transmit and the device's send both increment frames,
  // so frames counts traffic in both directions. The client node id comes from setup.node and the
  // server node id is 3.
  BusLink(const std::shared_ptr<VirtualBus>& bus, CanopenBootSimSetup setup)
      : toolPort_(bus->join()), devicePort_(bus->join()) {
    settings_.clientNodeId = setup.node;
    settings_.serverNodeId = 3;
    SdoEngineLinks links;
    links.transmit = [this](CanFrame& f) {
      ++frames;
      return toolPort_->send(f);
    };
    tool_ = std::make_unique<SdoEngine>(settings_, objects_, clock_, std::move(links));
    device = std::make_unique<CanopenBootSimDevice>(setup, clock_, [this](CanFrame& f) {
      ++frames;
      return devicePort_->send(f);
    });
  }
  SdoChannel& client() override { return tool_->client(); }
  bool InitTransfer() override { return tool_->InitTransfer(); }
  // Pumps the bus by hand while the client is busy: it delivers every frame waiting at the device
  // port, then every frame at the tool port. The clock moves 1 ms only on a pass that moved no
  // frame, so the timeout counts idle simulated time. With timeoutMs 100 and a silent node, the
  // wait returns -16 after 100 idle passes; it returns 0 once the client is no longer busy.
  int SdoWaitForCompletion(int timeoutMs) override {
    const double end = clock_.nowMs() + timeoutMs;
    CanFrame f;
    while (client().busy()) {
      bool moved = false;
      while (devicePort_->receive(f)) {
        device->receive(f);
        moved = true;
      }
      while (toolPort_->receive(f)) {
        tool_->ProcessFrame(f);
        moved = true;
      }
      if (!moved) {
        if (clock_.nowMs() >= end) return -16;
        clock_.advance(1);
      }
    }
    return 0;
  }
  bool& sdoAccessBusy() override { return busy_; }

  std::unique_ptr<CanopenBootSimDevice> device;
  // A running total that is never reset; the benchmark subtracts the value it reads before its
  // loop.
  long frames = 0;

 private:
  ManualClock clock_;
  SdoSettings settings_;
  NoObjects objects_;
  std::shared_ptr<VirtualBus::Port> toolPort_, devicePort_;
  std::unique_ptr<SdoEngine> tool_;
  bool busy_ = false;
};

// The image holds 256 KiB of pseudo-random bytes. A software info block at 0x100 carries the start
// marker at offset 0, 4711 little-endian at offsets 12 and 13, and the end marker at 248. The
// node's unit name carries the page size argument.
void BM_CanopenBootProgram256KiB(benchmark::State& state) {
  constexpr uint32_t kBytes = 256 * 1024;
  FirmwareImage image;
  uint32_t x = 1;
  for (uint32_t a = 0; a < kBytes; ++a) {
    x = x * 1103515245 + 12345;
    image.storeByte(a, static_cast<uint8_t>(x >> 16));
  }
  uint8_t info[kSoftwareInfoSize] = {};
  std::memcpy(info, kSoftwareInfoStartMarker.data(), 8);
  info[12] = 4711 & 0xFF;
  info[13] = 4711 >> 8;
  std::memcpy(info + 28, "Mar 05 2024", 11);
  std::memcpy(info + 248, kSoftwareInfoEndMarker.data(), 8);
  image.storeBlock(0x100, info, sizeof info);

  CanopenBootSimSetup setup;
  setup.units[0].name = "4711,Bench coupler p=" + std::to_string(state.range(0)) + ",Jan 01 2020";
  auto bus = VirtualBus::create();
  BusLink link(bus, setup);
  CanopenBootProtocol protocol(link, nullptr);
  if (!protocol.Discover(setup.node, false)) state.SkipWithError("no coupler");
  int64_t runs = 0;
  const long framesBefore = link.frames;
  for (auto _ : state) {
    // The mark is set again before every pass, so each Program starts from the same mark.
    protocol.devices()[0].mark = kBootMarkForce;
    if (!protocol.Program(image)) state.SkipWithError(protocol.statusText().c_str());
    ++runs;
  }
  // frames_per_byte divides the loop's frames by runs × 262144; for example, 2 runs divide by
  // 524288.
  state.SetBytesProcessed(runs * kBytes);
  state.counters["frames_per_byte"] =
      static_cast<double>(link.frames - framesBefore) / static_cast<double>(runs * kBytes);
}
// Runs once with page size 128 and once with page size 256.
BENCHMARK(BM_CanopenBootProgram256KiB)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace busprobe

BENCHMARK_MAIN();
