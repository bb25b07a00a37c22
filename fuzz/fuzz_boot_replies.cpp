// Nonsense answers from a bootloader. The first input byte chooses the protocol:
// - raw CAN: every wait of the protocol gets frames built from the input (the listening
//   identifiers, the answer letters, any values and lengths) while it connects, sends an image
//   and verifies it;
// - CANopen: every SDO transfer ends as the input says (done, aborted, timed out) and every
//   upload carries text from the input or a plausible name or reply, while it discovers and
//   programs.
// Nothing may crash, and nothing may pass for programmed that was not acknowledged: a raw send
// that succeeds had an acknowledge with the right number for every data frame, and a CANopen
// device marked flashed had every command acknowledged and the right CRC in its verify reply.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/clock.h"
#include "firmware/canopen_boot_protocol.h"
#include "firmware/raw_boot_protocol.h"
#include "firmware/software_info.h"

using namespace busprobe;

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  bool more() const { return pos < size; }
};

class RawPort final : public RawBootPort {
 public:
  RawPort(Input& in, ManualClock& clock) : in_(in), clock_(clock) {}
  void attach(RawBootProtocol* p) { protocol_ = p; }
  bool TransmitFrame(const CanFrame& f) override {
    const uint32_t id = f.identifier();
    if (id == kRawBootCommandId && f.data[0] == 'D' && f.data[1] == 'S') nextFrame_ = 0;
    if (id == kRawBootDataId) {
      // The previous data frame must have been acknowledged before the next one goes.
      if (awaiting_) unacknowledgedSent_ = true;
      awaiting_ = true;
      expected_ = nextFrame_++;
    }
    return true;
  }
  Clock& clock() override { return clock_; }
  void WaitForFrames(double untilMs) override {
    if (!in_.more()) {
      clock_.set(untilMs);
      return;
    }
    const uint8_t kind = in_.byte();
    static const uint32_t kIds[] = {kRawBootIdleId, kRawBootDeviceDataId, kRawBootAnswerId,
                                    kRawBootCommandId};
    CanFrame f;
    f.id = kIds[kind & 3];
    f.length = static_cast<uint8_t>((kind >> 2) & 1 ? 8 : 4 + (in_.byte() & 7) % 5);
    static const char* const kLetters[] = {"DD", "DS", "CS", "PP", "PS", "P?", "SD", "SS", "DC", "BN",
                                           "VE", "CP", "BS", "SB", "RS", "US", "ES", "ID", "E?", "M2"};
    const char* l = kLetters[in_.byte() % 20];
    f.data[0] = static_cast<uint8_t>(l[0]);
    f.data[1] = static_cast<uint8_t>(l[1] == '?' ? in_.byte() : l[1]);
    for (int i = 2; i < 8; ++i) f.data[i] = in_.byte();
    if (kind & 0x80) {
      // An acknowledge with the number the protocol waits for.
      f.id = kRawBootAnswerId;
      f.data[0] = 'D';
      f.data[1] = 'D';
      f.data[2] = static_cast<uint8_t>(expected_ >> 8);
      f.data[3] = static_cast<uint8_t>(expected_);
    }
    if (f.id == kRawBootAnswerId && f.data[0] == 'D' && f.data[1] == 'D' && f.length >= 4 &&
        (f.data[2] << 8 | f.data[3]) == (expected_ & 0xFFFF))
      awaiting_ = false;
    clock_.advance((kind & 0x40) ? 500 : 1);
    protocol_->ProcessReceivedFrame(f);
  }
  bool unacknowledgedSent() const { return unacknowledgedSent_ || awaiting_; }

 private:
  Input& in_;
  ManualClock& clock_;
  RawBootProtocol* protocol_ = nullptr;
  uint32_t nextFrame_ = 0, expected_ = 0;
  bool awaiting_ = false;
  bool unacknowledgedSent_ = false;
};

void FuzzRaw(Input& in) {
  ManualClock clock;
  RawPort port(in, clock);
  RawBootProtocol protocol(port);
  port.attach(&protocol);
  for (int i = 0; i < 200 && protocol.state() != RawBootState::kIdle && in.more(); ++i) {
    clock.advance(50);
    port.WaitForFrames(clock.nowMs());
    protocol.OnTimer();
  }
  FirmwareImage image;
  for (uint32_t a = 0; a < 96; ++a) image.storeByte(0x2000 + a, static_cast<uint8_t>(a));
  const bool sent = protocol.Send(image);
  if (sent && port.unacknowledgedSent()) std::abort();
  protocol.Verify(image, 0x2000, 0x205F);
}

// SDO transfers that end as the input says.
class SdoPort final : public SdoClientPort {
 public:
  SdoPort(Input& in, const FirmwareImage& image) : in_(in), image_(image) {}
  SdoChannel& client() override { return ch_; }
  bool InitTransfer() override {
    ch_.state = kSdoBusy;
    if (ch_.isDownload) {
      const std::string text =
          ch_.blockLength > 0
              ? std::string(reinterpret_cast<const char*>(ch_.buffer), static_cast<size_t>(ch_.blockLength))
              : std::string(reinterpret_cast<const char*>(ch_.value),
                            strnlen(reinterpret_cast<const char*>(ch_.value), 4));
      lastCommand_ = text;
      device_ = ch_.index == kFwuCommandObject ? 0 : ch_.subIndex;
    }
    return (in_.byte() & 0x1F) != 0;
  }
  int SdoWaitForCompletion(int) override {
    const uint8_t how = in_.byte();
    if (how < 8) {
      noteFailure();
      return -16;  // timed out: the channel stays busy
    }
    if (how < 24) {
      ch_.state = kSdoFailed;
      ch_.abortCode = 0x08000020;
      noteFailure();
      return 0;
    }
    ch_.state = kSdoFinished;
    ch_.abortCode = 0;
    if (!ch_.isDownload) fillUpload(how);
    return 0;
  }
  bool& sdoAccessBusy() override { return busy_; }

  // Devices that had a command go unacknowledged, or a verify reply that was not the right CRC.
  bool spoiled[32] = {};

 private:
  void noteFailure() {
    if (ch_.isDownload && device_ < 32) spoiled[device_] = true;
  }
  void fillUpload(uint8_t how) {
    std::string text;
    if (ch_.index == kFwuDeviceListObject && ch_.subIndex == 0) {
      ch_.blockLength = 0;
      ch_.value[0] = in_.byte();
      return;
    }
    const bool verifyReply =
        ch_.index == kFwuReplyObject && lastCommand_.size() > 2 && lastCommand_[0] == 'c';
    if (how & 1) {
      for (size_t n = in_.byte() % 48; n > 0; --n) text.push_back(static_cast<char>(in_.byte()));
      if (verifyReply && device_ < 32) spoiled[device_] = true;
    } else if (verifyReply) {
      unsigned long first = 0, last = 0;
      std::sscanf(lastCommand_.c_str(), "c %lx %lx", &first, &last);
      uint32_t crc = CanopenBootRangeCrc(image_, static_cast<uint32_t>(first), static_cast<uint32_t>(last));
      if (how & 2) {
        crc ^= in_.byte() | 1u;
        if (device_ < 32) spoiled[device_] = true;
      }
      char reply[64];
      std::snprintf(reply, sizeof reply, "f=%08lX t=%08lX r=%08lX", first, last,
                    static_cast<unsigned long>(crc));
      text = reply;
    } else {
      char name[64];
      std::snprintf(name, sizeof name, "4711,dev p=%d,Jan 0%d 2020", 8 + in_.byte(), 1 + in_.byte() % 9);
      text = name;
    }
    if (text.size() > 4) {
      std::memcpy(ch_.buffer, text.data(), text.size());
      ch_.blockLength = static_cast<int32_t>(text.size());
      ch_.position = ch_.blockLength;
    } else {
      ch_.blockLength = 0;
      std::memset(ch_.value, 0, 4);
      std::memcpy(ch_.value, text.data(), text.size());
      ch_.valueSize = static_cast<uint8_t>(in_.byte() % 6);
    }
  }

  Input& in_;
  const FirmwareImage& image_;
  SdoChannel ch_;
  bool busy_ = false;
  std::string lastCommand_;
  int device_ = 0;
};

void FuzzCanopen(Input& in) {
  // A small image with a software info structure of article 4711, compiled after the dates the
  // names give: every device that answers with a name is due for the update.
  FirmwareImage image;
  for (uint32_t a = 0; a < 400; ++a) image.storeByte(0x1000 + a, static_cast<uint8_t>(a * 7));
  uint8_t info[kSoftwareInfoSize] = {};
  std::memcpy(info, kSoftwareInfoStartMarker.data(), 8);
  info[12] = 4711 & 0xFF;
  info[13] = 4711 >> 8;
  std::memcpy(info + 28, "Mar 05 2024", 11);
  info[180] = in.byte() & 3;  // a mirror offset
  std::memcpy(info + 248, kSoftwareInfoEndMarker.data(), 8);
  image.storeBlock(0x1010, info, sizeof info);
  SdoPort port(in, image);
  CanopenBootProtocol protocol(port, nullptr);
  if (!protocol.Discover(1 + in.byte() % 127, in.byte() & 1)) return;
  if (in.byte() & 1)
    for (CanopenBootDevice& d : protocol.devices()) d.mark = kBootMarkForce;
  const bool ok = protocol.Program(image, in.byte());
  int flashed = 0;
  for (const CanopenBootDevice& d : protocol.devices()) {
    if (d.mark != kBootMarkFlashed) continue;
    ++flashed;
    if (d.number < 32 && port.spoiled[d.number]) std::abort();
  }
  if (flashed != protocol.programmedCount()) std::abort();
  if (ok && protocol.errorCount() != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  if (in.byte() & 1)
    FuzzCanopen(in);
  else
    FuzzRaw(in);
  return 0;
}
