// Random frames into the LSS master and the built-in slave at random steps: the master starts with
// random options, the slave's answers and the input's own frames interleave with clock steps and
// steps of the master; switch requests (global, and selections by the slave's identity with one
// part possibly wrong or out of place) reach the slave in between. Nothing may crash, the master's
// list never outgrows its limit, every LSS frame either side sends has the LSS shape, and a
// selection the slave matched leaves it in the configuration state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <utility>

#include "base/clock.h"
#include "canopen/lss_explainer.h"
#include "canopen/lss_master.h"
#include "canopen/lss_slave.h"

using namespace busprobe;

namespace {

void CheckSent(const CanFrame& f) {
  const uint32_t id = f.identifier();
  if ((id == kLssMasterToSlaveId || id == kLssSlaveToMasterId) && f.length != 8) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t pos = 0;
  auto byte = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };
  ManualClock clock;
  std::deque<CanFrame> bus;
  auto put = [&bus](CanFrame& f) {
    CheckSent(f);
    if (bus.size() < 4096) bus.push_back(f);
    return true;
  };
  LssMasterState master(clock, put);
  LssSlaveState slave(clock, put);
  LssIdentity identity;
  for (uint32_t& part : identity.part) part = static_cast<uint32_t>(byte() | byte() << 8 | byte() << 16 | byte() << 24);
  slave.setIdentity(identity);
  LssMasterOptions options;
  options.masterOptions = byte();
  options.wantedFirstNodeId = byte();
  options.wantedBitRateKbit = byte() * 8;
  options.scanDelayUs = byte() * 100u;
  master.LssMasterStart(options);
  while (pos < size) {
    switch (byte() % 6) {
      case 0: {  // a frame of the input
        CanFrame f;
        const uint8_t kind = byte();
        f.id = kind < 128 ? kLssSlaveToMasterId : kind < 200 ? kLssMasterToSlaveId : 0x700u + byte();
        f.length = static_cast<uint8_t>(byte() % 9);
        for (int i = 0; i < 8; ++i) f.data[i] = byte();
        bus.push_back(f);
        break;
      }
      case 1:
        clock.advance(byte());
        break;
      case 2:
        master.LssMasterStep();
        break;
      case 3:
        slave.tick();
        break;
      case 4: {  // a switch request of a master that does not scan
        CanFrame f = LssFrame(kLssMasterToSlaveId, kLssSwitchStateGlobal);
        f.data[1] = byte() % 3;
        bus.push_back(f);
        break;
      }
      case 5: {  // a selection: byte bits 0..1 pick a part, bit 2 spoils it, bit 3 swaps it with the next
        const uint8_t how = byte();
        int order[4] = {0, 1, 2, 3};
        if (how & 8) std::swap(order[how & 3], order[((how & 3) + 1) & 3]);
        for (int i = 0; i < 4; ++i) {
          CanFrame f =
              LssFrame(kLssMasterToSlaveId, static_cast<uint8_t>(kLssSwitchSelectiveVendor + order[i]));
          uint32_t value = identity.part[order[i]];
          if ((how & 4) && order[i] == (how & 3)) value ^= 1u << (byte() & 31);
          LssSetData32(f, 1, value);
          slave.handleFrame(f);
        }
        const bool matched = (how & 0x0C) == 0;
        if (matched && slave.mode() != kLssSlaveConfiguration && slave.mode() != kLssSlaveStored &&
            slave.mode() != kLssSlaveSwitchPending)
          std::abort();
        break;
      }
      default:
        break;
    }
    for (int n = 0; n < 64 && !bus.empty(); ++n) {
      const CanFrame f = bus.front();
      bus.pop_front();
      char comment[80];
      ExplainLssFrame(f, false, comment, sizeof comment);
      slave.handleFrame(f);
      if (master.LssHandleFrame(f)) master.LssMasterStep();
    }
    if (master.slaves().size() > static_cast<size_t>(LssMasterState::kMaxSlaves)) std::abort();
    (void)master.resultLines();
    (void)master.infoLine(500);
  }
  return 0;
}
