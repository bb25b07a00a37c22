/*
 * Runs the host side of the raw-CAN bootloader exchange, or the device side when another master is
 * heard. ProcessReceivedFrame files each accepted frame into the parameter table, the status and
 * the inbox. OnTimer polls with "ID LE" or the next query, notices bus-off and lost contact, and
 * reads the sector descriptions once "BN" is known. The blocking operations are kept from
 * overlapping by begin() and busy_; each step pairs command(), which empties the inbox, with
 * waitFor(), which lets the port deliver frames until an answer or a timeout. In simulated mode
 * nothing is sent and every wait succeeds at once.
 */
#include "firmware/raw_boot_protocol.h"

#include <algorithm>
#include <cstring>

#include "firmware/flash_geometry.h"
#include "firmware/text_format.h"

namespace busprobe {
namespace {

// Query letters in the order of the params_ and defaulted_ indices (kParamSS is "SS"). This is
// also the order in which askNextQuery asks them.
constexpr const char* kParamLetters[kRawBootParamCount] = {"VE", "CP", "BS", "SS", "DC",
                                                           "SB", "A1", "A2", "BN"};
// With no accepted frame for 2 s the contact counts as lost. Polling runs every 50 ms while
// connecting and every 100 ms once connected.
constexpr double kContactLossMs = 2000.0;
constexpr double kFastPollMs = 50.0;
constexpr double kSlowPollMs = 100.0;
// The inbox holds at most this many frames and drops the oldest, so frames nobody waits for cannot
// pile up.
constexpr std::size_t kInboxLimit = 1024;

bool Letters(const CanFrame& f, const char* letters) {
  return f.data[0] == static_cast<uint8_t>(letters[0]) && f.data[1] == static_cast<uint8_t>(letters[1]);
}

// A null pattern accepts any frame, and '?' accepts any letter: "E?" matches both "ES" and "EF".
bool Matches(const CanFrame& f, const char* letters) {
  if (letters == nullptr) return true;
  for (int i = 0; i < 2; ++i)
    if (letters[i] != '?' && f.data[i] != static_cast<uint8_t>(letters[i])) return false;
  return true;
}

}  // namespace

// The value goes big-endian into bytes 2 and 3: ('L' << 8) | 'E' turns "ID" into the four bytes I,
// D, L, E, and 0x0203 gives 0x02, 0x03.
CanFrame RawBootCommand(uint32_t id, const char letters[2], uint16_t value) {
  CanFrame f;
  f.id = id;
  f.length = 4;
  f.data[0] = static_cast<uint8_t>(letters[0]);
  f.data[1] = static_cast<uint8_t>(letters[1]);
  f.data[2] = static_cast<uint8_t>(value >> 8);
  f.data[3] = static_cast<uint8_t>(value);
  return f;
}

const char* RawBootSectorStatusText(int status) {
  static constexpr const char* kTexts[] = {"unknown",  "unused", "erased",   "programmed",
                                           "verified", "ERROR",  "PROTECTED"};
  return status >= 0 && status <= kSectorProtected ? kTexts[status] : "???";
}

// These are the status_ codes used throughout: 0 connected, 1 set by fail(), 2 contact lost, 3 a
// frame could not be sent, 4 bus-off.
const char* RawBootStatusText(int code) {
  switch (code) {
    case 0:
      return "ok.";
    case 1:
      return "general error";
    case 2:
      return "no contact with the bootloader";
    case 3:
      return "CAN - hardware not initialised";
    case 4:
      return "CAN-Controller \"BUS-off\" ";
    default:
      return "?";
  }
}

RawBootProtocol::RawBootProtocol(RawBootPort& port) : port_(port), clock_(port.clock()) {
  Open();
}

const char* RawBootProtocol::tr(const char* english) const {
  return FirmwareTr(translator_, english);
}

// Master and slave use the same three id pairs with transmit and receive swapped, so whatever one
// side sends on is what the other side listens on.
void RawBootProtocol::useRole(bool slave) {
  slave_ = slave;
  txCommandId_ = slave ? kRawBootIdleId : kRawBootCommandId;
  txDataId_ = slave ? kRawBootDeviceDataId : kRawBootDataId;
  txAckId_ = slave ? kRawBootAnswerId : kRawBootAckId;
  rxIdleId_ = slave ? kRawBootCommandId : kRawBootIdleId;
  rxDataId_ = slave ? kRawBootDataId : kRawBootDeviceDataId;
  rxAnswerId_ = slave ? kRawBootAckId : kRawBootAnswerId;
}

void RawBootProtocol::Open() {
  useRole(false);
  ResetConnection();
  status_ = 0;
  statusText_.clear();
  lastRxMs_ = clock_.nowMs();
}

// Each parameter starts at -3. askNextQuery raises it to -2 and asks, then to -1 and asks again,
// then stops, so each is asked at most twice; any answer overwrites it with a non-negative value.
// The sector table is refilled with placeholders at address i << 16 until ReadSectorDescriptions
// replaces them.
void RawBootProtocol::ResetConnection() {
  for (int p = 0; p < kRawBootParamCount; ++p) {
    params_[p] = -3;
    defaulted_[p] = false;
  }
  selectedChip_ = -3;
  chipAsked_ = false;
  magicStage_ = 0;
  magicTries_ = 0;
  sectors_.clear();
  for (int i = 0; i < kRawBootMaxSectors; ++i) {
    RawBootSector s;
    s.chip = i;
    s.sector = i;
    s.address = static_cast<uint32_t>(i) << 16;
    sectors_.push_back(s);
  }
  state_ = RawBootState::kConnecting;
  pollIntervalMs_ = kFastPollMs;
  pollTicks_ = 0;
  quietTicks_ = 0;
  inbox_.clear();
}

// Restarts the unlock from "M1"; askNextQuery then sends the two halves, high half first.
void RawBootProtocol::EnterMagicNumber(uint32_t code) {
  magicCode_ = code;
  magicEntered_ = true;
  magicStage_ = 0;
  magicTries_ = 0;
}

// A failed send sets status 3 only from status 0, so an earlier error text is kept. Simulated
// operations send nothing.
void RawBootProtocol::transmit(uint32_t id, const char letters[2], uint16_t value) {
  if (simulated_) return;
  if (!port_.TransmitFrame(RawBootCommand(id, letters, value)) && status_ == 0) {
    status_ = 3;
    statusText_ = tr(RawBootStatusText(3));
  }
}

// Emptying the inbox first means a late answer to an earlier command cannot satisfy the waitFor
// that follows.
void RawBootProtocol::command(const char letters[2], uint16_t value) {
  inbox_.clear();
  transmit(txCommandId_, letters, value);
}

void RawBootProtocol::ProcessReceivedFrame(const CanFrame& f) {
  // Only standard-id data frames of at least 4 bytes without FD flags take part.
  if (f.rtr != 0 || f.extended() || f.fdFlags != 0 || f.length < 4) return;
  const uint32_t id = f.identifier();
  if (!slave_ && id == kRawBootCommandId && f.length == 4 && Letters(f, "ID")) {
    // Another PC acts as master on this bus: ours becomes the device side of the exchange.
    useRole(true);
    statusText_ = tr("Bootload-Slave");
    transmit(txAckId_, "ID", 0);
    return;
  }
  // Only the three receive ids of the current role count, and only they refresh lastRxMs_ for the
  // contact-loss test.
  if (id != rxIdleId_ && id != rxDataId_ && id != rxAnswerId_) return;
  lastRxMs_ = clock_.nowMs();
  // As slave, the other master's "ID LE" poll is answered and brings status 2, 3 or 4 back to 0;
  // status 1 from a failure is kept.
  if (slave_ && id == rxIdleId_ && Letters(f, "ID") && f.data[2] == 'L' && f.data[3] == 'E') {
    transmit(txAckId_, "ID", 0);
    if (status_ != 0 && status_ != 1) {
      status_ = 0;
      statusText_ = tr("Conntected.");
      pollIntervalMs_ = kSlowPollMs;
    }
    return;
  }
  if (id == rxAnswerId_) {
    const long value = RawBootValue(f);
    // An "ID" answer reconnects the master in the same way, again leaving status 1 as it is.
    if (!slave_ && Letters(f, "ID") && status_ != 0 && status_ != 1) {
      status_ = 0;
      pollIntervalMs_ = kSlowPollMs;
    }
    for (int p = 0; p < kRawBootParamCount; ++p) {
      if (!Letters(f, kParamLetters[p])) continue;
      // "SS" answers carry KiB in the low 15 bits and are stored as bytes: 0x8040 becomes 64 << 10
      // = 65536, with the protect bit dropped.
      params_[p] = p == kParamSS ? (value & 0x7FFF) << 10 : value;
      defaulted_[p] = false;
    }
    if (Letters(f, "SD")) selectedChip_ = f.data[3];
    // The unlock only moves forward in order: an "M1" echo in stage 0 reaches stage 1 and restores
    // two tries, and an "M2" echo counts only after that.
    if (Letters(f, "M1") && magicStage_ == 0) magicStage_ = 1, magicTries_ = 0;
    if (Letters(f, "M2") && magicStage_ == 1) magicStage_ = 2;
  }
  // Answers go into the inbox as well as being parsed, so a blocking operation waiting for them
  // still sees them.
  if (inbox_.size() >= kInboxLimit) inbox_.pop_front();
  inbox_.push_back(f);
}

// Fills in, once each, the parameters whose two queries went unanswered (value -1). SB becomes the
// SS size in KiB (65536 bytes gives 64), or 16384 when SS is unknown. A1, A2 and BN get fixed
// values; the rest stay -1.
void RawBootProtocol::defaultParams() {
  for (int p = 0; p < kRawBootParamCount; ++p) {
    if (params_[p] != -1 || defaulted_[p]) continue;
    defaulted_[p] = true;
    switch (p) {
      case kParamSB:
        params_[p] = params_[kParamSS] > 0 ? params_[kParamSS] / 1024 : 16384;
        break;
      case kParamA1:
        params_[p] = 128;
        break;
      case kParamA2:
        params_[p] = 144;
        break;
      case kParamBN:
        params_[p] = 1;
        break;
      default:
        break;
    }
  }
}

// Sends one frame per call, in this order: the next parameter still below -1, then a single "SD"
// for the recorded chip or chip 0, then the unlock halves while tries remain, and otherwise the
// "ID LE" poll.
void RawBootProtocol::askNextQuery() {
  defaultParams();
  for (int p = 0; p < kRawBootParamCount; ++p) {
    if (params_[p] >= -1) continue;
    ++params_[p];
    command(kParamLetters[p], 0);
    return;
  }
  if (!chipAsked_) {
    chipAsked_ = true;
    command("SD", static_cast<uint16_t>(selectedChip_ < 0 ? 0 : selectedChip_));
    return;
  }
  // Each unlock stage gets two tries. If "M2" goes unanswered twice, nothing more is sent until
  // the stage or the tries are reset.
  if (magicEntered_ && magicStage_ < 2 && magicTries_ < 2) {
    ++magicTries_;
    if (magicStage_ == 0)
      command("M1", static_cast<uint16_t>(magicCode_ >> 16));
    else
      command("M2", static_cast<uint16_t>(magicCode_));
    return;
  }
  transmit(txCommandId_, "ID", ('L' << 8) | 'E');
}

// Does nothing while an operation runs, or before pollIntervalMs_ has passed since the last tick.
void RawBootProtocol::OnTimer() {
  if (busy_) return;
  const double now = clock_.nowMs();
  if (now - lastPollMs_ < pollIntervalMs_) return;
  lastPollMs_ = now;
  ++pollTicks_;
  // quietTicks_ counts consecutive ticks in status 0. Once it reaches 5, every even tick sends a
  // query and the other ticks send the "ID LE" poll, so queries only go out on a connection that
  // has answered for a while.
  quietTicks_ = status_ == 0 ? quietTicks_ + 1 : 0;
  if (!slave_) {
    if (pollTicks_ % 2 == 0 && quietTicks_ >= 5)
      askNextQuery();
    else
      transmit(txCommandId_, "ID", ('L' << 8) | 'E');
    // Bit 0x80 of the CAN status means bus-off. Entering it resets the connection once and sets
    // status 4; leaving it sets status 2, from which the next "ID" answer reconnects.
    if ((port_.canStatus() & 0x80) != 0) {
      if (!busOff_) {
        ResetConnection();
        status_ = 4;
        statusText_ = tr(RawBootStatusText(4));
      }
      busOff_ = true;
    } else if (busOff_) {
      busOff_ = false;
      status_ = 2;
      statusText_ = tr(RawBootStatusText(2));
    }
  }
  // The transfer states form the enum range kReadingSectors..kReading, and silence during them
  // does not count as lost contact. Status 2 is set once, not reset again on every tick.
  const bool transfer = state_ >= RawBootState::kReadingSectors && state_ <= RawBootState::kReading;
  if (!transfer && !busOff_ && status_ != 2 && now - lastRxMs_ >= kContactLossMs) {
    ResetConnection();
    status_ = 2;
    statusText_ = tr(RawBootStatusText(2));
  }
  // BN is the last parameter asked. Once it is answered or defaulted to 1, the sector descriptions
  // are read within this same tick.
  if (state_ == RawBootState::kConnecting && params_[kParamBN] >= 0) state_ = RawBootState::kReadingSectors;
  if (state_ == RawBootState::kReadingSectors) ReadSectorDescriptions();
}

// Consumes the inbox from the front: frames that fail the id, minimum length or letters are
// dropped and are gone for later waits. Between passes the port delivers frames up to the
// deadline, and abort_ is checked on each pass. In simulated mode it answers at once with a
// default frame, which is why callers skip their content checks when simulated_ is set.
RawBootProtocol::Wait RawBootProtocol::waitFor(uint32_t id, const char* letters, int minLength, int timeoutMs,
                                               CanFrame* answer) {
  if (simulated_) {
    if (answer != nullptr) *answer = CanFrame{};
    return Wait::kAnswer;
  }
  const double deadline = clock_.nowMs() + timeoutMs;
  for (;;) {
    if (abort_) return Wait::kAborted;
    while (!inbox_.empty()) {
      const CanFrame f = inbox_.front();
      inbox_.pop_front();
      if (f.identifier() == id && f.length >= minLength && Matches(f, letters)) {
        if (answer != nullptr) *answer = f;
        return Wait::kAnswer;
      }
    }
    if (clock_.nowMs() >= deadline) return Wait::kTimeout;
    port_.WaitForFrames(deadline);
  }
}

// The port keeps delivering frames while the pause lasts; an abort ends it early.
void RawBootProtocol::pause(double ms) {
  if (simulated_) return;
  const double until = clock_.nowMs() + ms;
  while (!abort_ && clock_.nowMs() < until) port_.WaitForFrames(until);
}

// "ID" answers do not clear status 1, so Send and Read refuse to start until Open, or a lost and
// regained contact, clears it.
void RawBootProtocol::fail(const std::string& text) {
  status_ = 1;
  statusText_ = text;
  port_.PrintMessage(text);
}

// With loadedOnly set, only bytes the image holds are marked; without it, every byte in the range
// is marked.
void RawBootProtocol::markErrors(FirmwareImage& image, uint32_t address, uint32_t size, bool loadedOnly) {
  for (uint32_t i = 0; i < size; ++i) {
    const uint8_t flags = image.readFlags(address + i);
    if (!loadedOnly || (flags & kFirmwareLoaded) != 0) image.setFlags(address + i, flags | kFirmwareError);
  }
}

// Returns the first sector containing the address, compared as an offset so that sectors at the
// top of the address space work; -1 when none does.
int RawBootProtocol::sectorIndexOf(uint32_t address) const {
  for (std::size_t i = 0; i < sectors_.size(); ++i) {
    const RawBootSector& s = sectors_[i];
    if (address >= s.address && address - s.address < s.size) return static_cast<int>(i);
  }
  return -1;
}

// Only chip 0 holds the boot sector, and only once "BS" has been answered.
bool RawBootProtocol::isBootSector(const RawBootSector& s) const {
  return s.chip == 0 && params_[kParamBS] >= 0 && s.sector == params_[kParamBS];
}

// The "SB" buffer in KiB, or the whole sector while SB is below 1, never more than the sector: SB
// 8 on a 64 KiB sector gives eight 8192-byte blocks.
uint32_t RawBootProtocol::blockSizeOf(const RawBootSector& s) const {
  const long sb = params_[kParamSB];
  const uint32_t block = sb < 1 ? s.size : static_cast<uint32_t>(sb) << 10;
  return std::min(block, s.size);
}

// Selecting the chip that is already selected costs no frame; in simulated mode any answer is
// accepted.
bool RawBootProtocol::selectChip(int chip, int timeoutMs) {
  if (chip == selectedChip_) return true;
  command("SD", static_cast<uint16_t>(chip));
  CanFrame a;
  if (waitFor(rxAnswerId_, "SD", 4, timeoutMs, &a) != Wait::kAnswer) return false;
  if (!simulated_ && a.data[3] != chip) return false;
  selectedChip_ = chip;
  return true;
}

// Refuses while another operation runs; the caller sets busy_ itself once its own checks pass.
bool RawBootProtocol::begin() {
  if (busy_) return false;
  abort_ = false;
  bytesTransferred_ = 0;
  return true;
}

// Walks the image the way Send does, adding the full size of each sector that holds loaded bytes
// and is not skipped. It stops at the first loaded byte outside every sector, which is where Send
// fails.
uint64_t RawBootProtocol::plannedSendBytes(const FirmwareImage& image, int startSector) const {
  uint64_t total = 0;
  std::optional<uint32_t> address = image.nextLoaded(image.lowest());
  while (address) {
    const int index = sectorIndexOf(*address);
    if (index < 0) break;
    const RawBootSector& s = sectors_[static_cast<std::size_t>(index)];
    if (!((isBootSector(s) && !accessGranted()) || index < startSector)) total += s.size;
    const uint64_t after = uint64_t{s.address} + s.size;
    address = after > 0xFFFFFFFFu ? std::nullopt : image.nextLoaded(static_cast<uint32_t>(after));
  }
  return total;
}

// Walks the range the way readOrVerify does. Unmapped addresses jump to the next 4 KiB boundary
// (0x12345 becomes 0x13000), and each block overlapping first..last counts in full, because
// readSector transfers whole blocks.
uint64_t RawBootProtocol::plannedReadBytes(uint32_t first, uint32_t last, bool verify) const {
  uint64_t total = 0;
  uint64_t address = first;
  while (address <= last) {
    const int index = sectorIndexOf(static_cast<uint32_t>(address));
    if (index < 0) {
      address = (address | 0xFFF) + 1;
      continue;
    }
    const RawBootSector& s = sectors_[static_cast<std::size_t>(index)];
    const uint32_t block = blockSizeOf(s);
    if (!(verify && isBootSector(s) && !accessGranted()) && block > 0) {
      for (uint32_t b = 0; uint64_t{b} * block < s.size; ++b) {
        const uint32_t base = s.address + b * block;
        const uint32_t n = std::min(block, s.size - b * block);
        if (base <= last && uint64_t{base} + n > first) total += n;
      }
    }
    address = uint64_t{s.address} + s.size;
  }
  return total;
}

void RawBootProtocol::startProgress(uint64_t total) {
  progress_.total = total;
  progress_.done = 0;
  progress_.startMs = clock_.nowMs();
}

// For chips 0 to 3: select the chip, ask its device code, look up the geometry with the "CP"
// answer, then ask "SS" for each of its sectors. Chip 0 is described even without an "SD" answer;
// the other chips only with one.
void RawBootProtocol::ReadSectorDescriptions() {
  if (busy_) return;
  busy_ = true;
  abort_ = false;
  state_ = RawBootState::kReadingSectors;
  // Waits up to 100 ms for a frame on the idle id, emptying the inbox on the way; the result is
  // not used.
  waitFor(rxIdleId_, nullptr, 4, 100);
  std::vector<RawBootSector> table;
  for (int chip = 0; chip < 4 && !abort_; ++chip) {
    command("SD", static_cast<uint16_t>(chip));
    CanFrame a;
    const bool answered = waitFor(rxAnswerId_, "SD", 4, 2000, &a) == Wait::kAnswer && a.data[3] == chip;
    if (answered) selectedChip_ = chip;
    if (chip != 0 && !answered) continue;
    command("DC", 0);
    const long code = waitFor(rxAnswerId_, "DC", 4, 2000, &a) == Wait::kAnswer ? RawBootValue(a) : -1;
    FlashGeometry g;
    // Without a "DC" answer the code is -1; a geometry that cannot be looked up skips the chip.
    if (!LookupFlashGeometry(static_cast<int>(code), static_cast<int>(params_[kParamCP]), g)) continue;
    uint32_t next = g.start;
    for (int k = 0; k < g.sectorCount(); ++k) {
      command("SS", static_cast<uint16_t>(k));
      if (waitFor(rxAnswerId_, "SS", 4, 2000, &a) != Wait::kAnswer) {
        statusText_ = tr("no ACK for 'SS'");
        port_.PrintMessage(statusText_);
        break;
      }
      const uint16_t v = RawBootValue(a);
      const uint32_t kib = v & 0x7FFFu;
      const uint32_t expected = g.sectorSizes[static_cast<std::size_t>(k)];
      RawBootSector s;
      s.chip = chip;
      s.sector = k;
      s.status = (v & 0x8000u) != 0 ? kSectorProtected : kSectorUnknown;
      // A size above 16384 KiB is not believed, and the geometry's size is used instead; an answer
      // of 0x8008 gives a protected 8 KiB sector.
      s.size = kib <= 16384 ? kib << 10 : expected;
      // 8-byte answers carry the address least significant byte first. Otherwise each address
      // follows on from the previous sector, jumping to the second bank where the geometry starts
      // it.
      if (a.length >= 8)
        s.address = static_cast<uint32_t>(a.data[4]) | static_cast<uint32_t>(a.data[5]) << 8 |
                    static_cast<uint32_t>(a.data[6]) << 16 | static_cast<uint32_t>(a.data[7]) << 24;
      else
        s.address = k == g.secondBankFirst ? g.secondBankStart : next;
      s.info = g.sectorName(k);
      // A size twice the geometry's is marked as dual.
      if (s.size == 2 * expected) s.info += " (dual)";
      if (s.info.size() > 80) s.info.resize(80);
      next = s.address + s.size;
      // Sectors beyond kRawBootMaxSectors are dropped.
      if (table.size() < kRawBootMaxSectors) table.push_back(s);
    }
  }
  // Selects the chip in selectedChip_ again, since the scan's last "SD" may have gone to a chip
  // that did not answer.
  command("SD", static_cast<uint16_t>(selectedChip_ < 0 ? 0 : selectedChip_));
  waitFor(rxAnswerId_, "SD", 4, 500);
  // A scan that found nothing keeps the previous table.
  if (!table.empty()) sectors_ = std::move(table);
  state_ = RawBootState::kIdle;
  pollIntervalMs_ = kSlowPollMs;
  busy_ = false;
}

// Needs a loaded image and status 0. Walks the loaded bytes sector by sector and sends each sector
// it touches in full. Without access the boot sector is skipped, and so is any sector whose table
// index is below startSector. The first failure ends the walk.
bool RawBootProtocol::Send(FirmwareImage& image, int startSector, bool simulated) {
  if (!begin()) return false;
  if (image.empty()) {
    statusText_ = tr("Load a file first !");
    return false;
  }
  if (status_ != 0) {
    statusText_ = FirmwareTrText(translator_, "Programming impossible (%s).", statusText_.c_str());
    return false;
  }
  busy_ = true;
  simulated_ = simulated;
  image.clearErrorMarks();
  startProgress(plannedSendBytes(image, startSector));
  state_ = RawBootState::kSending;
  endAddress_ = image.highest();
  bool ok = true;
  std::optional<uint32_t> address = image.nextLoaded(image.lowest());
  while (ok && address) {
    const int index = sectorIndexOf(*address);
    // A loaded byte outside every known sector stops the send, and only that byte is marked.
    if (index < 0) {
      const std::string text =
          FirmwareTrText(translator_, "Bootl: No Flash-Sector-Info for address 0x%08lX !",
                         static_cast<unsigned long>(*address));
      markErrors(image, *address, 1, true);
      fail(text);
      ok = false;
      break;
    }
    RawBootSector& s = sectors_[static_cast<std::size_t>(index)];
    const bool skip = (isBootSector(s) && !accessGranted()) || index < startSector;
    if (!skip && !sendSector(image, s)) ok = false;
    const uint64_t after = uint64_t{s.address} + s.size;
    // Continues at the next loaded byte after this sector; the 64-bit end stops the walk after a
    // sector that reaches 4 GiB.
    address = after > 0xFFFFFFFFu ? std::nullopt : image.nextLoaded(static_cast<uint32_t>(after));
  }
  if (ok) {
    status_ = 0;
    statusText_ = tr(RawBootStatusText(0));
    state_ = RawBootState::kFinished;
    finishedSimulated_ = simulated;
  } else {
    state_ = RawBootState::kIdle;
  }
  simulated_ = false;
  busy_ = false;
  return ok;
}

// Programs one sector block by block. "ES" comes first unless one block covers the whole sector.
// Each block then gets "DS", its data frames (each answered by a "DD" echoing its index), "CS"
// with the 16-bit byte sum, "PP" echoing block and sector, and "PS" polled until done. Any failure
// marks the bytes in the image, sets the sector's status to error and sets status 1.
bool RawBootProtocol::sendSector(FirmwareImage& image, RawBootSector& s) {
  curChip_ = s.chip;
  curSector_ = s.sector;
  curSectorSize_ = s.size;
  curAddress_ = s.address;
  const auto failSector = [&](const std::string& text, uint32_t from, uint32_t size) {
    markErrors(image, from, size, true);
    s.status = kSectorError;
    fail(text);
    return false;
  };
  if (!selectChip(s.chip, 2000)) return failSector(tr(RawBootStatusText(1)), s.address, s.size);
  const uint32_t block = blockSizeOf(s);
  if (block < 1)
    return failSector(FirmwareTrText(translator_, "Illegal nr_of_bytes(%ld)", static_cast<long>(block)),
                      s.address, s.size);
  const uint16_t sectorByte = static_cast<uint16_t>(s.sector & 0xFF);
  if (block < s.size) {
    command("ES", sectorByte);
    CanFrame a;
    const Wait w = waitFor(rxAnswerId_, "E?", 4, 5000, &a);
    if (w == Wait::kAborted) return failSector(tr("Sector-Erase terminated"), s.address, s.size);
    if (w != Wait::kAnswer || (!simulated_ && a.data[1] != 'S'))
      return failSector(tr("Sector-Erase failed"), s.address, s.size);
    s.status = kSectorErased;
  }
  std::vector<uint8_t> bytes(block);
  for (uint32_t b = 0; uint64_t{b} * block < s.size; ++b) {
    const uint32_t base = s.address + b * block;
    const uint32_t n = std::min(block, s.size - b * block);
    // Block number in the high byte and sector number in the low byte: block 2 of sector 5 is
    // 0x0205.
    const uint16_t param = static_cast<uint16_t>(b << 8 | sectorByte);
    const double started = clock_.nowMs();
    curAddress_ = base;
    CanFrame a;
    command("DS", param);
    Wait w = waitFor(rxAnswerId_, "DS", 4, 8000, &a);
    if (w == Wait::kAborted) return failSector(tr("Aborted by key"), base, n);
    if (w != Wait::kAnswer || (!simulated_ && RawBootValue(a) == 0xFFFF))
      return failSector(tr("Error at 'Download Sector'"), base, n);
    image.readBlock(base, bytes.data(), n);
    uint32_t sum = 0;
    for (uint32_t frame = 0; frame * 8 < n; ++frame) {
      // The abort flag is checked every 16 frames.
      if (frame % 16 == 0 && abort_) return failSector(tr("Aborted by key"), base, n);
      CanFrame data;
      data.id = txDataId_;
      data.length = 8;
      std::memcpy(data.data, bytes.data() + frame * 8, std::min<uint32_t>(8, n - frame * 8));
      // All eight payload bytes count, including any past n in a short last frame, because the
      // device sums all eight too.
      for (int i = 0; i < 8; ++i) sum += data.data[i];
      // Cleared before each frame so that a "DD" for an earlier frame cannot acknowledge this one.
      inbox_.clear();
      if (!simulated_ && !port_.TransmitFrame(data)) return failSector(tr(RawBootStatusText(3)), base, n);
      w = waitFor(rxAnswerId_, "DD", 4, 3000, &a);
      if (w == Wait::kAborted) return failSector(tr("Aborted by key"), base, n);
      // The "DD" must echo this frame's index within the block. An absent or wrong echo marks this
      // frame's eight bytes, whether or not they are loaded.
      if (w != Wait::kAnswer || (!simulated_ && RawBootValue(a) != static_cast<uint16_t>(frame))) {
        const uint32_t at = base + frame * 8;
        markErrors(image, at, 8, false);
        return failSector(FirmwareTrText(translator_, "0x%08lX: no ACK for data (block %d) !",
                                         static_cast<unsigned long>(at), static_cast<int>(b)),
                          base, n);
      }
      curAddress_ = base + frame * 8;
      progress_.done += std::min<uint32_t>(8, n - frame * 8);
      bytesTransferred_ += std::min<uint32_t>(8, n - frame * 8);
      if (onProgress) onProgress();
    }
    if (abort_) return failSector(tr("Aborted by key"), base, n);
    command("CS", static_cast<uint16_t>(sum));
    if (waitFor(rxAnswerId_, "CS", 4, 2000) != Wait::kAnswer)
      return failSector(
          FirmwareTrText(translator_, "0x%08lX: checksum not confirmed !", static_cast<unsigned long>(base)),
          base, n);
    command("PP", param);
    w = waitFor(rxAnswerId_, "PP", 4, 3000, &a);
    // The "PP" answer must echo the block's low byte in byte 2 and the sector in byte 3.
    if (w != Wait::kAnswer || (!simulated_ && (a.data[2] != (b & 0xFF) || a.data[3] != sectorByte)))
      return failSector(tr("Sector progr. REJECTED"), base, n);
    command("PS", param);
    bool programmed = false;
    // Up to 300 waits of 100 ms, 30 s in all. "P?" also takes "PE", which fails the block.
    for (int poll = 0; poll < 300; ++poll) {
      w = waitFor(rxAnswerId_, "P?", 4, 100, &a);
      if (w == Wait::kAborted) return failSector(tr("Aborted by key"), base, n);
      if (w == Wait::kTimeout) continue;
      programmed = simulated_ || (a.data[1] == 'S' && a.data[3] == sectorByte);
      break;
    }
    if (!programmed) return failSector(tr("Sector progr. aborted"), base, n);
    const double seconds = (clock_.nowMs() - started) / 1000.0;
    // Bytes per second for the last block, or 0 when no time passed on the clock.
    lastBlockRate_ = seconds > 0 ? n / seconds : 0.0;
  }
  s.status = kSectorProgrammed;
  return true;
}

bool RawBootProtocol::Read(FirmwareImage& image, uint32_t first, uint32_t last) {
  return readOrVerify(image, first, last, false);
}

bool RawBootProtocol::Verify(FirmwareImage& image, uint32_t first, uint32_t last) {
  return readOrVerify(image, first, last, true);
}

// Needs status 0. Walks first..last sector by sector; gaps outside every sector are crossed in 4
// KiB steps and still checked for abort. Verify leaves out the boot sector when there is no
// access, and fails at the end if any loaded byte differed, naming the first difference.
bool RawBootProtocol::readOrVerify(FirmwareImage& image, uint32_t first, uint32_t last, bool verify) {
  if (!begin()) return false;
  if (status_ != 0) {
    statusText_ = tr("Reading impossible");
    return false;
  }
  busy_ = true;
  diff_ = {};
  if (verify) image.clearErrorMarks();
  startProgress(plannedReadBytes(first, last, verify));
  endAddress_ = last;
  bool ok = true;
  uint64_t address = first;
  while (ok && address <= last) {
    const int index = sectorIndexOf(static_cast<uint32_t>(address));
    if (index < 0) {
      state_ = RawBootState::kSkipping;
      curAddress_ = static_cast<uint32_t>(address);
      if (abort_) {
        fail(tr("Terminated by user"));
        ok = false;
      }
      address = (address | 0xFFF) + 1;
      continue;
    }
    RawBootSector& s = sectors_[static_cast<std::size_t>(index)];
    state_ = verify ? RawBootState::kVerifying : RawBootState::kReading;
    const bool skip = verify && isBootSector(s) && !accessGranted();
    if (!skip && !readSector(image, s, first, last, verify)) ok = false;
    address = uint64_t{s.address} + s.size;
  }
  if (ok && verify && diff_.count > 0) {
    statusText_ = FirmwareTrText(translator_, "Verify Error at 0x%08lX: wanted 0x%02x, read 0x%02x",
                                 static_cast<unsigned long>(diff_.first), diff_.wanted, diff_.read);
    ok = false;
  } else if (ok) {
    statusText_ = tr(RawBootStatusText(0));
  }
  state_ = ok ? RawBootState::kFinished : RawBootState::kIdle;
  finishedSimulated_ = false;
  busy_ = false;
  return ok;
}

// Reads each block of the sector that overlaps first..last. "RS" is polled until the device echoes
// the right block and sector, and "US" starts the stream. Each data frame is then acknowledged
// with "DD" and its index, and the block sum is checked against the device's "CS". Only bytes
// inside first..last are stored or compared, but the whole block is summed.
bool RawBootProtocol::readSector(FirmwareImage& image, RawBootSector& s, uint32_t first, uint32_t last,
                                 bool verify) {
  curChip_ = s.chip;
  curSector_ = s.sector;
  curSectorSize_ = s.size;
  const auto failSector = [&](const std::string& text) {
    s.status = kSectorError;
    fail(text);
    return false;
  };
  if (!selectChip(s.chip, 2000)) return failSector(tr(RawBootStatusText(1)));
  const uint32_t block = blockSizeOf(s);
  if (block < 1)
    return failSector(FirmwareTrText(translator_, "Illegal nr_of_bytes(%ld)", static_cast<long>(block)));
  const uint16_t sectorByte = static_cast<uint16_t>(s.sector & 0xFF);
  const long differencesBefore = diff_.count;
  for (uint32_t b = 0; uint64_t{b} * block < s.size; ++b) {
    const uint32_t base = s.address + b * block;
    const uint32_t n = std::min(block, s.size - b * block);
    if (base > last || uint64_t{base} + n <= first) continue;
    const uint16_t param = static_cast<uint16_t>(b << 8 | sectorByte);
    curAddress_ = base;
    CanFrame a;
    command("RS", param);
    bool ready = false;
    for (int poll = 0; poll < 200 && !ready; ++poll) {
      const Wait w = waitFor(rxAnswerId_, "RS", 4, 100, &a);
      if (w == Wait::kAborted) return failSector(tr("Terminated by user"));
      // An answer with the wrong echo uses up one of the 200 polls of 100 ms.
      ready = w == Wait::kAnswer && (simulated_ || (a.data[3] == sectorByte && a.data[2] == (b & 0xFF)));
    }
    if (!ready) return failSector(tr("Sector read impossible."));
    command("US", param);
    if (waitFor(rxAnswerId_, "US", 4, 2000) != Wait::kAnswer) return failSector(tr("no ACK for 'US'"));
    uint32_t sum = 0;
    for (uint32_t frame = 0; frame * 8 < n; ++frame) {
      const uint32_t at = base + frame * 8;
      const Wait w = waitFor(rxDataId_, nullptr, 8, 1000, &a);
      if (w == Wait::kAborted) return failSector(tr("Terminated by user"));
      if (w != Wait::kAnswer)
        return failSector(
            FirmwareTrText(translator_, "No data received at addr 0x%08lX", static_cast<unsigned long>(at)));
      // The device sends its next frame only after this ack.
      transmit(txAckId_, "DD", static_cast<uint16_t>(frame));
      progress_.done += std::min<uint32_t>(8, n - frame * 8);
      for (uint32_t i = 0; i < 8 && frame * 8 + i < n; ++i) {
        const uint32_t address = at + i;
        const uint8_t value = a.data[i];
        sum += value;
        if (address < first || address > last) continue;
        curAddress_ = address;
        if (!verify) {
          image.storeByte(address, value);
        } else if (image.isLoaded(address) && image.readByte(address) != value) {
          image.setFlags(address, image.readFlags(address) | kFirmwareError);
          if (diff_.count++ == 0) {
            diff_.first = address;
            diff_.wanted = image.readByte(address);
            diff_.read = value;
            port_.PrintMessage(FirmwareTrText(translator_,
                                              "Verify Error at 0x%08lX: wanted 0x%02x, read 0x%02x",
                                              static_cast<unsigned long>(address), diff_.wanted, diff_.read));
          }
          diff_.last = address;
        }
      }
      bytesTransferred_ += std::min<uint32_t>(8, n - frame * 8);
      if (onProgress) onProgress();
    }
    // The device's sum arrives on the idle id, and the closing "CS" ack ends its read.
    if (waitFor(rxIdleId_, "CS", 4, 2000, &a) != Wait::kAnswer)
      return failSector(tr("Checksum not received !"));
    if (!simulated_ && RawBootValue(a) != static_cast<uint16_t>(sum))
      return failSector(FirmwareTrText(translator_, "Checksum error: rcvd=0x%4.4X, calc'd=0x%4.4X",
                                       RawBootValue(a), static_cast<unsigned>(sum & 0xFFFF)));
    transmit(txAckId_, "CS", static_cast<uint16_t>(sum));
  }
  // A sector is marked as error only for differences found within it; Read leaves the status as it
  // was.
  if (verify) s.status = diff_.count > differencesBefore ? kSectorError : kSectorVerified;
  return true;
}

// Erases sector numbers first..last of one chip, selecting the chip before each. A failed erase
// does not stop the loop, and every table entry with that chip and sector gets the result. An
// abort stops the loop and makes the result false.
bool RawBootProtocol::EraseSectors(int first, int last, int chip) {
  if (!begin()) return false;
  busy_ = true;
  bool ok = true;
  for (int sector = first; sector <= last && !abort_; ++sector) {
    port_.PrintMessage(FirmwareTrText(translator_, "Selecting device (chip #%d) ..", chip));
    command("SD", static_cast<uint16_t>(chip));
    if (waitFor(rxAnswerId_, "SD", 4, 2000) == Wait::kAnswer) selectedChip_ = chip;
    command("ES", static_cast<uint16_t>(sector));
    port_.PrintMessage(FirmwareTrText(translator_, "Waiting for 'Erase Sector' #%d..", sector));
    CanFrame a;
    const bool erased =
        waitFor(rxAnswerId_, "E?", 4, 5000, &a) == Wait::kAnswer && (simulated_ || a.data[1] == 'S');
    port_.PrintMessage(
        FirmwareTrText(translator_, "Erase Sector #%d : %s", sector, erased ? "ok" : tr("error")));
    for (RawBootSector& s : sectors_)
      if (s.chip == chip && s.sector == sector) s.status = erased ? kSectorErased : kSectorError;
    ok = ok && erased;
  }
  busy_ = false;
  return ok && !abort_;
}

// "GO" is sent twice, 300 ms apart, and the state turns to finished without waiting for any
// answer.
void RawBootProtocol::StartUserProgram() {
  if (!begin()) return;
  busy_ = true;
  state_ = RawBootState::kWaitingForGo;
  statusText_ = tr("Starting user program...");
  command("GO", 0);
  pause(300);
  command("GO", 0);
  state_ = RawBootState::kFinished;
  finishedSimulated_ = false;
  busy_ = false;
}

// Progress lines show the current and end addresses and the sector size in KiB; the line after the
// switch covers values outside the listed states.
std::string RawBootProtocol::StateLine(int baudKbit) const {
  const auto progress = [&](const char* verb) {
    return FirmwareTrText(translator_, "%s: 0x%06lX / 0x%06lX, Chip #%d, Sector #%d: %ld kByte", tr(verb),
                          static_cast<unsigned long>(curAddress_), static_cast<unsigned long>(endAddress_),
                          curChip_, curSector_, static_cast<long>(curSectorSize_ / 1024));
  };
  switch (state_) {
    case RawBootState::kConnecting:
      return FirmwareTrText(translator_, "Connecting via CAN, %d kBit/sec", baudKbit);
    case RawBootState::kReadingSectors:
      return tr("Reading FLASH SECTOR DESCRIPTIONS");
    case RawBootState::kIdle:
      return tr("Connected, idle");
    case RawBootState::kSending:
      return progress("Sending");
    case RawBootState::kReading:
      return progress("Reading");
    case RawBootState::kVerifying:
      return progress("Verifying");
    case RawBootState::kSkipping:
      return FirmwareTrText(translator_, "Skipping: 0x%06lX / 0x%06lX",
                            static_cast<unsigned long>(curAddress_), static_cast<unsigned long>(endAddress_));
    case RawBootState::kWaitingForGo:
      return tr("Waiting for response");
    case RawBootState::kFinished:
      return tr(finishedSimulated_ ? "Finished (simulation)" : "Finished");
  }
  return progress("Transferring");
}

}  // namespace busprobe
