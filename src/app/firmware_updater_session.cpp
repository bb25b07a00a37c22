/*
 * Acts as the updater window's model on top of FirmwareSubsystem. It takes over opening images
 * given on the command line and observes every wait of a blocking transfer, and it keeps the
 * status text, device info, report and a Seen snapshot of the raw protocol for poll(). Each
 * command refuses while busy_, checks the chosen protocol, asks its questions, and then runs
 * through blocking() or canopenBlocking(). Those two set busy_, record failure, take the final
 * status and notify. Anything that can alter the image ends in imageChanged(), which rebuilds the
 * layout, software info and report.
 */
#include "app/firmware_updater_session.h"

#include <memory>
#include <utility>

#include "app/firmware_questions.h"
#include "app/firmware_subsystem.h"
#include "app/settings.h"
#include "firmware/canopen_boot_protocol.h"
#include "firmware/firmware.h"
#include "firmware/text_format.h"

namespace busprobe {

namespace {

// A wait whose percent has not moved notifies at most once per 100 ms.
constexpr double kWaitRefreshMs = 100.0;
constexpr char kAddressHint[] = " (hexadecimal, 8 digits)";
constexpr char kUpdateTitle[] = "Firmware Update Utility";

unsigned long Ul(uint32_t v) {
  return static_cast<unsigned long>(v);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // No slash gives an empty directory; "/fw.hex" also gives an empty one.
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // Cuts at the first dot, so "app.v2.hex" gives "app".
  return base.substr(0, base.find('.'));
}

const std::vector<std::string> kImageFilters = {
    "Firmware images (*.hex *.HEX *.bin *.BIN *.bi2 *.BI2 *.s19 *.s28 *.s37 *.srec *.mot)",
    "Intel HEX (*.hex *.HEX)",
    "Binary (*.bin *.BIN)",
    "Segmented binary (*.bi2 *.BI2)",
    "Motorola S-records (*.s19 *.s28 *.s37 *.srec *.mot)",
    "All files (*)",
};

// Before anything was saved there is no directory to take: the proposal then sits beside the
// loaded file rather than in whatever directory the program was started from.
std::string SaveNameFor(const std::string& loadedFile, const std::string& savedFile) {
  const std::string name = DefaultSaveName(loadedFile, savedFile);
  const std::string dir = DirectoryOf(loadedFile);
  // A proposal without a directory is put beside the loaded file: with loaded "/work/app.hex" it
  // becomes "/work/" plus the proposal.
  return name.find('/') != std::string::npos || dir.empty() ? name : dir + "/" + name;
}

}  // namespace

const Translator* FirmwareUpdaterSession::translator() const {
  return firmware_.translator();
}

std::string FirmwareUpdaterSession::tr(const char* english) const {
  return FirmwareTr(translator(), english);
}

FirmwareUpdaterSession::FirmwareUpdaterSession(SubsystemContext& c)
    : firmware_(c.services.get<FirmwareSubsystem>()),
      clock_(c.clock),
      messages_(c.messages),
      questions_(c.questions),
      notify_(c.notify),
      settings_(c.settings) {
  c.services.provide(*this);
  // Images named on the command line now go through openImage, so the window shows them.
  firmware_.setOpenFileHandler([this](const std::string& path) { openImage(path); });
  firmware_.setWaitObserver([this] {
    // Blocking transfers keep the window's labels and progress moving: at every percent and a few
    // times a second.
    const double now = clock_.nowMs();
    const int percent = progress().percent;
    if (percent == lastWaitPercent_ && now - lastWaitNotifyMs_ < kWaitRefreshMs) return;
    lastWaitNotifyMs_ = now;
    lastWaitPercent_ = percent;
    // The protocol's latest text is taken before notifying, so the labels show it.
    takeProtocolText();
    notify();
  });
  // Builds layout, info and report for whatever image the subsystem already holds.
  imageChanged();
}

void FirmwareUpdaterSession::open() {
  wanted_ = true;
  const bool wasOpen = firmware_.updaterOpen();
  firmware_.openUpdater();
  // The snapshot is reset only on a real open, so the next poll reports the current state as a
  // change.
  if (!wasOpen) {
    seen_ = Seen{};
    refreshReport();
  }
}

void FirmwareUpdaterSession::close() {
  wanted_ = false;
  firmware_.closeUpdater();
}

bool FirmwareUpdaterSession::isOpen() const {
  return firmware_.updaterOpen();
}

const FirmwareImage& FirmwareUpdaterSession::image() const {
  return firmware_.image();
}

const std::string& FirmwareUpdaterSession::loadedFile() const {
  return firmware_.loadedFile();
}

void FirmwareUpdaterSession::notify() {
  notify_.changed(UiTopic::kFirmware);
}

void FirmwareUpdaterSession::imageChanged() {
  ++imageVersion_;
  layout_.rebuild(firmware_.image());
  info_ = FindSoftwareInfo(firmware_.image());
  refreshReport();
}

long FirmwareUpdaterSession::deviceBootloader() const {
  return firmware_.rawBoot().param(kParamBN);
}

void FirmwareUpdaterSession::refreshReport() {
  const long bn = deviceBootloader();
  // A bootloader number of zero or below goes to the report as 0.
  report_ = SoftwareInfoReport(firmware_.image(), info_, firmware_.loadedFile(),
                               bn > 0 ? static_cast<uint32_t>(bn) : 0, translator());
}

void FirmwareUpdaterSession::takeProtocolText() {
  const std::string& text = firmware_.rawBoot().statusText();
  if (text == seen_.protocolText) return;
  seen_.protocolText = text;
  // An empty protocol text is remembered as seen but keeps the last status shown.
  if (!text.empty()) statusText_ = text;
}

FirmwareUpdaterSession::Seen FirmwareUpdaterSession::seenNow() const {
  const RawBootProtocol& p = firmware_.rawBoot();
  Seen s;
  s.state = static_cast<int>(p.state());
  s.status = p.status();
  s.bootloader = p.param(kParamBN);
  s.protocolText = p.statusText();
  // The grid changes when the table is read anew or a sector's status moves.
  for (const RawBootSector& sector : p.sectors())
    s.sectors = s.sectors * 31 + static_cast<uint64_t>(sector.status) * 7 + sector.size + sector.address;
  return s;
}

bool FirmwareUpdaterSession::poll() {
  const Seen now = seenNow();
  // Unchanged state returns false, so the caller can skip redrawing.
  if (now == seen_) return false;
  const bool bootloaderChanged = now.bootloader != seen_.bootloader;
  takeProtocolText();
  seen_ = now;
  // The report's compatibility text compares the device's bootloader with the image's.
  if (bootloaderChanged) refreshReport();
  return true;
}

StatusColour FirmwareUpdaterSession::statusColour() const {
  if (const CanopenBootProtocol* cb = firmware_.canopenBoot(); cb != nullptr && canopenChosen()) {
    // CANopen: red after a failed command or a pending error, yellow before any device was found,
    // green otherwise.
    if (lastFailed_ || cb->errorPending()) return StatusColour::kRed;
    return cb->devices().empty() ? StatusColour::kYellow : StatusColour::kGreen;
  }
  const RawBootProtocol& p = firmware_.rawBoot();
  // A verify that found differences leaves the protocol without a pending error (a new send must
  // stay possible), but it failed all the same: the panel says so.
  return UpdaterStatusColour(lastFailed_ ? 1 : p.status(), p.state());
}

std::string FirmwareUpdaterSession::stateLine() const {
  // The raw protocol's connection states mean nothing to the CANopen one: the line names the
  // protocol and its SDO client's node instead.
  if (canopenChosen()) return protocolCaption(1);
  // The configured rate of the first bus: the one the bootloader's frames go on.
  return firmware_.rawBoot().StateLine(settings_.bus[0].baudrate);
}

std::vector<std::array<std::string, kSectorGridColumns>> FirmwareUpdaterSession::sectorRows() const {
  return SectorGridRows(firmware_.rawBoot().sectors(), translator());
}

TransferProgress FirmwareUpdaterSession::progress() const {
  if (const CanopenBootProtocol* cb = firmware_.canopenBoot(); cb != nullptr && canopenChosen()) {
    TransferProgress p;
    p.done = cb->bytesDone();
    p.total = cb->bytesTotal();
    // Integer percent: 1536 of 4096 bytes gives 37; a zero total gives 0.
    p.percent = p.total == 0 ? 0 : static_cast<int>(p.done * 100 / p.total);
    return p;
  }
  return TransferProgressAt(firmware_.rawBoot().progress(), clock_.nowMs());
}

bool FirmwareUpdaterSession::canSend() const {
  // Does not look at the protocol choice or the connection.
  return !firmware_.image().empty() && !busy_;
}

int FirmwareUpdaterSession::protocol() const {
  return firmware_.protocol();
}

void FirmwareUpdaterSession::setProtocol(int protocol) {
  // Values other than 0 and 1 are ignored, with no notification.
  if (protocol != 0 && protocol != 1) return;
  firmware_.setProtocol(protocol);
  notify();
}

std::string FirmwareUpdaterSession::protocolCaption(int protocol) const {
  if (protocol == 0) return tr(kRawCanProtocolCaption);
  const int node = settings_.sdo.clientNodeId;
  return tr(kCanopenProtocolCaption) + std::to_string(node);
}

bool FirmwareUpdaterSession::openImage(const std::string& path) {
  const bool ok = loadImageFile(path);
  // Started with an image: its load is in the messages window as well, and the updater shows it.
  if (!statusText_.empty()) messages_.printText(statusText_);
  if (ok) messages_.printText(report_);
  // Marks the window as wanted, so it opens with this image.
  wanted_ = true;
  notify();
  return ok;
}

bool FirmwareUpdaterSession::loadFile() {
  if (busy_) return false;
  FileChoice choice;
  choice.title = "Load firmware image";
  choice.filters = kImageFilters;
  choice.directory = DirectoryOf(firmware_.loadedFile());
  const std::string path = questions_.chooseFile(choice);
  // An empty path means the file choice was cancelled.
  if (path.empty()) return false;
  return loadImageFile(path);
}

bool FirmwareUpdaterSession::loadImageFile(const std::string& path) {
  if (busy_) return false;
  statusText_ = tr("Loading...");
  deviceInfo_.clear();
  notify();
  FirmwareImage& image = firmware_.image();
  FirmwareLoadResult r;
  if (FirmwareLoadKindOf(path) == FirmwareFileKind::kBin) {
    UserFirmwareQuestions ask(questions_);
    bool cancelled = false;
    r = LoadBinAsked(path, ask, image, &cancelled, translator());
    // Cancelled: loads_ and the image version stay untouched and the status is cleared.
    if (cancelled) {
      statusText_.clear();
      notify();
      return false;
    }
  } else {
    r = LoadImage(path, image, translator());
  }
  statusText_ = r.status;
  // A parse error with a line number is also kept as device info.
  if (!r.ok && r.errorLine != 0) deviceInfo_ = r.status;
  // A failed load that still left bytes in the image counts as the loaded file.
  if (r.ok || !image.empty()) {
    firmware_.setLoadedFile(path);
    defaultSaveName_ = SaveNameFor(path, firmware_.savedFile());
  }
  dumpStart_ = image.empty() ? 0 : image.lowest();
  ++loads_;
  imageChanged();
  notify();
  return r.ok;
}

bool FirmwareUpdaterSession::prepareImage() {
  if (busy_ || firmware_.image().empty()) return false;
  UserFirmwareQuestions ask(questions_);
  const FirmwarePreparation p =
      PrepareFirmwareImage(firmware_.image(), firmware_.rawBoot().param(kParamCP), ask, translator());
  // Cancelled preparation stops the caller: save, send or shifted send.
  if (p.cancelled) return false;
  if (!p.deviceInfo.empty()) deviceInfo_ = p.deviceInfo;
  if (p.changed) imageChanged();
  notify();
  return true;
}

bool FirmwareUpdaterSession::saveFile() {
  if (busy_) return false;
  if (firmware_.image().empty()) {
    statusText_ = tr("Load a file first !");
    notify();
    return false;
  }
  if (!prepareImage()) return false;
  FileChoice choice;
  choice.title = "Save firmware image as";
  choice.filters = {"Segmented binary (*.bi2)", "Intel HEX (*.hex)",
                    "Motorola S-records (*.s19 *.s28 *.s37 *.srec *.mot)", "Binary (*.bin)"};
  choice.directory = DirectoryOf(defaultSaveName_);
  choice.proposedName = defaultSaveName_;
  choice.save = true;
  const std::string path = questions_.chooseFile(choice);
  if (path.empty()) return false;
  Bi2WriteInfo bi2;
  bi2.software = info_ ? &*info_ : nullptr;
  bi2.sourceFile = firmware_.loadedFile();
  UserFirmwareQuestions ask(questions_);
  const FirmwareSaveResult r =
      SaveImageAsked(path, firmware_.image(), firmware_.loadedFile(), ask, bi2, translator());
  if (r.cancelled) return false;
  statusText_ = r.status;
  if (r.ok) {
    firmware_.setSavedFile(path);
    // The next proposal follows the file just saved.
    defaultSaveName_ = SaveNameFor(firmware_.loadedFile(), path);
  }
  notify();
  return r.ok;
}

bool FirmwareUpdaterSession::exportCSource() {
  if (busy_) return false;
  const FirmwareImage& image = firmware_.image();
  if (image.empty()) {
    statusText_ = tr("Load a file first !");
    notify();
    return false;
  }
  FileChoice choice;
  choice.title = "Export firmware image as C source";
  choice.filters = {"C source (*.c)"};
  choice.directory = DirectoryOf(defaultSaveName_);
  const std::string dir = DirectoryOf(defaultSaveName_);
  // For a proposal of "/work/app.bi2" and a loaded "/src/app.hex" this gives "/work/app.c".
  choice.proposedName = (dir.empty() ? std::string() : dir + "/") + BaseNameOf(firmware_.loadedFile()) + ".c";
  choice.defaultSuffix = "c";
  choice.save = true;
  const std::string path = questions_.chooseFile(choice);
  if (path.empty()) return false;
  const FirmwareSaveResult r =
      ExportCSource(path, image, image.lowest(), image.highest(), firmware_.loadedFile(), translator());
  statusText_ = r.status;
  notify();
  return r.ok;
}

template <class F>
bool FirmwareUpdaterSession::blocking(F&& command) {
  // busy_ is set and announced before the command, so the window locks while it runs.
  busy_ = true;
  lastFailed_ = false;
  notify();
  const bool ok = command();
  busy_ = false;
  lastFailed_ = !ok;
  statusText_ = firmware_.rawBoot().statusText();
  // The snapshot is taken now, so the next poll does not report the command's own changes a second
  // time.
  seen_ = seenNow();
  // Sends and reads may change bytes or error marks.
  imageChanged();
  notify();
  return ok;
}

bool FirmwareUpdaterSession::rawProtocolChosen() {
  if (firmware_.protocol() == 0) return true;
  statusText_ = tr("This command needs the raw CAN bootloader protocol.");
  notify();
  return false;
}

bool FirmwareUpdaterSession::bootloaderAccepted() {
  if (!info_ || info_->bootloaderArticle == 0) return true;
  const long device = deviceBootloader();
  // A device bootloader number of 0 or 1 is taken as unknown and accepted; for a mismatch only Yes
  // proceeds, and the default is Cancel.
  if (device <= 1 || static_cast<uint32_t>(device) == info_->bootloaderArticle) return true;
  const std::string text = BootloaderMismatchQuestion(device, info_->bootloaderArticle, translator());
  return questions_.askYesNoCancel(kBootloaderMismatchTitle, text, YesNoCancel::kCancel) == YesNoCancel::kYes;
}

bool FirmwareUpdaterSession::send() {
  // The CANopen branch skips the raw-protocol and bootloader checks.
  if (!busy_ && canopenChosen()) return canopenSend();
  if (busy_ || !rawProtocolChosen()) return false;
  // An empty image skips preparation and the bootloader check but still reaches Send.
  if (!firmware_.image().empty() && (!prepareImage() || !bootloaderAccepted())) return false;
  return blocking([this] { return firmware_.rawBoot().Send(firmware_.image()); });
}

bool FirmwareUpdaterSession::simulatedSend() {
  if (busy_) return false;
  if (!firmware_.image().empty() && !prepareImage()) return false;
  // Does not require the raw protocol to be chosen.
  return blocking([this] { return firmware_.rawBoot().Send(firmware_.image(), 0, true); });
}

bool FirmwareUpdaterSession::sendShifted() {
  if (busy_ || !rawProtocolChosen()) return false;
  RawBootProtocol& boot = firmware_.rawBoot();
  FirmwareImage& image = firmware_.image();
  if (image.empty()) {
    statusText_ = tr("Load a file first !");
    notify();
    return false;
  }
  long sector = 0;
  if (!AskDecimal(questions_, "Send the image from which sector ?", " (sector number in chip #0)", 0, 255,
                  sector))
    return false;
  int index = -1;
  const std::vector<RawBootSector>& sectors = boot.sectors();
  // Takes the first chip-0 entry of the sector table read from the device; with no table read,
  // every sector is reported missing.
  for (size_t i = 0; i < sectors.size() && index < 0; ++i)
    if (sectors[i].chip == 0 && sectors[i].sector == sector) index = static_cast<int>(i);
  if (index < 0) {
    statusText_ = FirmwareTrText(translator(), "No sector #%ld in chip #0.", sector);
    notify();
    return false;
  }
  const uint32_t target = sectors[static_cast<size_t>(index)].address;
  const std::string text = FirmwareTrText(
      translator(),
      "CAUTION ! ! !\n\nThe image (0x%06lX...0x%06lX) will be moved to start at sector #%ld (0x%08lX)\nand "
      "sent from "
      "there on.\nThe BOOTLOADER is in sector #%ld; writing over it can leave the device without one.\n\nDo "
      "you really "
      "want to send the shifted image ?",
      Ul(image.lowest()), Ul(image.highest()), sector, Ul(target), boot.param(kParamBS));
  if (!questions_.askYesNo("CAUTION ! ! !", text, false)) return false;
  if (!prepareImage() || !bootloaderAccepted()) return false;
  // The shifted copy goes out; its error marks come back to the bytes they were taken from.
  const uint32_t delta = target - image.lowest();
  FirmwareImage shifted;
  for (std::optional<uint32_t> a = image.nextLoaded(image.lowest()); a;
       a = *a == 0xFFFFFFFF ? std::nullopt : image.nextLoaded(*a + 1))
    shifted.storeByte(*a + delta, image.readByte(*a));
  const bool ok = blocking([&] { return boot.Send(shifted, index); });
  // Only the error marks come back, moved by -delta onto the original bytes.
  image.clearErrorMarks();
  for (std::optional<uint32_t> a = shifted.nextLoaded(shifted.lowest()); a;
       a = *a == 0xFFFFFFFF ? std::nullopt : shifted.nextLoaded(*a + 1))
    if ((shifted.readFlags(*a) & kFirmwareError) != 0)
      image.setFlags(*a - delta, image.readFlags(*a - delta) | kFirmwareError);
  imageChanged();
  notify();
  return ok;
}

bool FirmwareUpdaterSession::askRange(const char* verb, uint32_t& first, uint32_t& last) {
  const FirmwareImage& image = firmware_.image();
  // Defaults are the image's range, or 0 to 0xFFFF without an image.
  first = image.empty() ? 0 : image.lowest();
  last = image.empty() ? 0xFFFF : image.highest();
  if (image.empty()) {
    // Without an image the suggestion is the device's flash as its sector table tells.
    const std::vector<RawBootSector>& sectors = firmware_.rawBoot().sectors();
    // Only when connected and the first sector belongs to a chip; sectors at 0x0 and 0x2000, each
    // 0x2000 long, suggest 0x0 to 0x3FFF.
    if (firmware_.rawBoot().state() >= RawBootState::kIdle && !sectors.empty() && sectors.front().chip >= 0) {
      first = sectors.front().address;
      last = first;
      for (const RawBootSector& s : sectors)
        if (s.chip >= 0 && s.address + s.size - 1 > last) last = s.address + s.size - 1;
    }
  }
  if (!AskHexAddress(questions_, std::string(verb) + ": Enter buffer start address", kAddressHint, first) ||
      !AskHexAddress(questions_, std::string(verb) + ": Enter buffer end address", kAddressHint, last))
    return false;
  // first == last is allowed: one byte.
  if (last < first) {
    statusText_ =
        FirmwareTrText(translator(), "%s: Invalid address range (0x%lX..0x%lX) !", verb, Ul(first), Ul(last));
    notify();
    return false;
  }
  return true;
}

bool FirmwareUpdaterSession::read() {
  if (busy_ || !rawProtocolChosen()) return false;
  uint32_t first = 0, last = 0;
  if (!askRange("READ", first, last)) return false;
  const bool ok = blocking([&] { return firmware_.rawBoot().Read(firmware_.image(), first, last); });
  // The dump moves to the start even when the read failed.
  dumpStart_ = first;
  notify();
  return ok;
}

bool FirmwareUpdaterSession::verify() {
  if (!busy_ && canopenChosen()) return canopenVerify();
  if (busy_ || !rawProtocolChosen()) return false;
  if (firmware_.image().empty()) {
    statusText_ = tr("Load a file first !");
    notify();
    return false;
  }
  uint32_t first = 0, last = 0;
  if (!askRange("VERIFY", first, last)) return false;
  const bool ok = blocking([&] { return firmware_.rawBoot().Verify(firmware_.image(), first, last); });
  const RawBootProtocol::VerifyDiff& diff = firmware_.rawBoot().verifyDiff();
  // Differences are reported even though ok is false.
  if (diff.count > 0) {
    dumpStart_ = diff.first;
    // The first difference is the status; how many there were, and where they end, is news too.
    deviceInfo_ = FirmwareTrText(translator(), "Verify: %ld difference(s), 0x%08lX...0x%08lX", diff.count,
                                 Ul(diff.first), Ul(diff.last));
    notify();
  }
  return ok;
}

bool FirmwareUpdaterSession::eraseSectors() {
  if (busy_ || !rawProtocolChosen()) return false;
  long first = 0, last = 0, chip = 0;
  if (!AskDecimal(questions_, "FIRST sector to erase ?", "", 0, 255, first)) return false;
  last = first;
  // The lower bound is `first`, so the range can never be reversed.
  if (!AskDecimal(questions_, "LAST sector to erase ?", "", first, 255, last)) return false;
  if (!AskDecimal(questions_, "Chip number ?", "", 0, 3, chip)) return false;
  const std::string text = FirmwareTrText(
      translator(), "ARE YOU REALLY SURE\r\n to erase FLASH sectors\r\n  %ld  to  %ld  in chip #%ld ?", first,
      last, chip);
  if (!questions_.askYesNo(kUpdateTitle, text, false)) return false;
  return blocking([&] {
    return firmware_.rawBoot().EraseSectors(static_cast<int>(first), static_cast<int>(last),
                                            static_cast<int>(chip));
  });
}

void FirmwareUpdaterSession::startUserProgram() {
  if (busy_ || !rawProtocolChosen()) return;
  // StartUserProgram reports nothing, so the command always counts as successful.
  blocking([this] {
    firmware_.rawBoot().StartUserProgram();
    return true;
  });
}

bool FirmwareUpdaterSession::enterAccessCode() {
  if (busy_) return false;
  uint32_t code = 0;
  // The field starts at 0, and no protocol choice is required.
  if (!AskHexAddress(questions_, "Please enter magic code or password", " (8 hex digits)", code))
    return false;
  firmware_.rawBoot().EnterMagicNumber(code);
  notify();
  return true;
}

void FirmwareUpdaterSession::stop() {
  firmware_.rawBoot().Stop();
  // Stops both protocols, whichever is chosen.
  if (CanopenBootProtocol* cb = firmware_.canopenBoot()) cb->Stop();
}

bool FirmwareUpdaterSession::canopenChosen() const {
  return firmware_.protocol() == 1;
}

template <class F>
bool FirmwareUpdaterSession::canopenBlocking(F&& command) {
  CanopenBootProtocol* cb = firmware_.canopenBoot();
  if (cb == nullptr) {
    statusText_ = tr("FWU : no SDO client in this program");
    notify();
    return false;
  }
  busy_ = true;
  lastFailed_ = false;
  notify();
  // Refreshes the window during the transfer; cleared afterwards, so the protocol holds no
  // callback into the session between commands.
  cb->onProgress = [this, cb] {
    statusText_ = cb->statusText();
    ++devicesVersion_;
    notify();
  };
  const bool ok = command(*cb);
  cb->onProgress = nullptr;
  busy_ = false;
  lastFailed_ = !ok;
  statusText_ = cb->statusText();
  ++devicesVersion_;
  notify();
  return ok;
}

bool FirmwareUpdaterSession::searchDevices() {
  if (busy_) return false;
  return canopenBlocking(
      [this](CanopenBootProtocol& cb) { return cb.Discover(firmware_.sdoClientNode(), true); });
}

std::vector<std::array<std::string, 5>> FirmwareUpdaterSession::deviceRows() const {
  std::vector<std::array<std::string, 5>> rows;
  const CanopenBootProtocol* cb = firmware_.canopenBoot();
  if (cb == nullptr) return rows;
  const CanopenBootImageId id = CanopenBootImageIdOf(info_);
  for (const CanopenBootDevice& d : cb->devices()) rows.push_back(CanopenBootGridRow(d, id, translator()));
  return rows;
}

bool FirmwareUpdaterSession::cycleDeviceMark(int row) {
  CanopenBootProtocol* cb = firmware_.canopenBoot();
  // Also refused while busy and for rows outside the device list.
  if (busy_ || cb == nullptr || row < 0 || static_cast<size_t>(row) >= cb->devices().size()) return false;
  if (!CycleCanopenBootMark(cb->devices()[static_cast<size_t>(row)], CanopenBootImageIdOf(info_)))
    return false;
  ++devicesVersion_;
  notify();
  return true;
}

bool FirmwareUpdaterSession::canopenSend() {
  if (firmware_.image().empty()) {
    statusText_ = tr("Load a file first !");
    notify();
    return false;
  }
  if (!prepareImage()) return false;
  const bool ok = canopenBlocking([this](CanopenBootProtocol& cb) {
    // Without a search yet there is nobody to program: the search comes first, as a user would.
    if (cb.devices().empty() && !cb.Discover(firmware_.sdoClientNode(), true)) return false;
    return cb.Program(firmware_.image());
  });
  imageChanged();
  notify();
  return ok;
}

bool FirmwareUpdaterSession::canopenVerify() {
  if (firmware_.image().empty()) {
    statusText_ = tr("Load a file first !");
    notify();
    return false;
  }
  return canopenBlocking([this](CanopenBootProtocol& cb) {
    if (cb.devices().empty() && !cb.Discover(firmware_.sdoClientNode(), true)) return false;
    return cb.Verify(firmware_.image());
  });
}

void FirmwareUpdaterSession::reconnect() {
  if (busy_) return;
  // Reopens the raw protocol even when the updater is not open.
  firmware_.rawBoot().Open();
  lastFailed_ = false;
  statusText_.clear();
  // An empty snapshot makes the next poll report the whole state as new.
  seen_ = Seen{};
  refreshReport();
  notify();
}

SubsystemRow FirmwareUpdaterSubsystemRow() {
  return {"firmware updater window", [](SubsystemContext& c) -> std::unique_ptr<Subsystem> {
            return std::make_unique<FirmwareUpdaterSession>(c);
          }};
}

}  // namespace busprobe
