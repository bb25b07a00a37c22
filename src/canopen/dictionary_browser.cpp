/*
 * Shows the entries of an object dictionary as rows of text cells and carries edits and remote SDO
 * transfers back into it. rows_ has one row per entry plus a trailing blank row for a new entry;
 * rendered_ keeps the text last rendered, so apply() parses back only rows that differ from it.
 * Remote reads and writes run as blocking transfers through the SDO client port. A pass (read all,
 * read marked, write all or dictionary scan) moves through idle, start, run and finish as passTick
 * is called from a timer, one object per call. Entries whose redraw flag is set are re-rendered by
 * refreshChangedRows.
 */
#include "canopen/dictionary_browser.h"

#include <cstdio>
#include <cstring>

#include "base/canopen_types.h"
#include "base/translated_format.h"
#include "canopen/dictionary_text.h"
#include "canopen/od_files.h"
#include "canopen/od_tables.h"
#include "canopen/od_value_text.h"
#include "canopen/sdo_abort_text.h"
#include "canopen/standard_objects.h"

namespace busprobe {

namespace {

// Returned by the upload callback as the abort code when a block upload announces more than
// kLargeUploadLimit bytes and the limit option is on.
constexpr uint32_t kAbortCannotTransfer21 = 0x08000021;
constexpr int32_t kLargeUploadLimit = 1024;

// Strips blanks and tabs at both ends: "  a b\t" gives "a b", and a cell of only blanks gives an
// empty string.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  return text.substr(start);
}

// The format must take the index and then the subindex: "%04X.%02X" with 0x1018 and 2 gives
// "1018.02".
std::string ObjectText(const char* format, uint16_t index, uint8_t subIndex) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, index, subIndex);
  return buf;
}

// Bit 1 of the access byte decides it: 0x03, as scannedEntry sets, is writable; 0x01 is not.
bool Writable(const OdEntry& e) {
  return (e.access & 0x02) != 0;
}

}  // namespace

// Keeps references to the dictionary, file and device info and settings, so these must outlive the
// browser. A null port makes every remote read and write return false.
DictionaryBrowser::DictionaryBrowser(ObjectDictionary& dictionary, EdsFileInfo& fileInfo,
                                     EdsDeviceInfo& deviceInfo, SdoSettings& settings, SdoClientPort* port,
                                     std::function<void(const std::string&)> message)
    : od_(dictionary),
      fileInfo_(fileInfo),
      deviceInfo_(deviceInfo),
      settings_(settings),
      port_(port),
      message_(std::move(message)) {
  // Renders the rows at once, so the grid has a blank new-entry row even for an empty dictionary.
  rebuild();
}

// Out-of-range columns give an empty header; only the value column changes with showDefault.
std::string DictionaryBrowser::headerText(int column, bool showDefault) {
  static constexpr const char* kHeaders[kBrowserColumns] = {"Object",  "Mark",  "Name", "Data Type", "Access",
                                                            "Display", "Value", "Size", "Counters"};
  if (column == kColValue && showDefault) return "Default Value";
  if (column < 0 || column >= kBrowserColumns) return {};
  return kHeaders[column];
}

// The value column shows the current value only when it is valid and the default view is off.
// Domains take their size from fileSize. Counters read "ERR=2 r=5" when errors exist (zero read or
// write counts left out), else zero-padded as "0005 0000".
BrowserRow DictionaryBrowser::renderRow(const OdEntry& e) const {
  BrowserRow r;
  r[kColObject] = ObjectText("%04X.%02X", e.index, e.subIndex);
  r[kColMark] = (e.markFlags & 1) != 0 ? "  *  " : "";
  r[kColName] = std::string(e.nameView());
  r[kColType] = Trimmed(OdTypeName(e.defaultValue.dataType));
  r[kColAccess] = Trimmed(OdAccessText(e.access));
  r[kColDisplay] = Trimmed(OdDisplayText(e.display));
  const bool current = e.currentValid != 0 && !showDefault_;
  const OdValue& shown = current ? e.currentValue : e.defaultValue;
  r[kColValue] = OdValueText(e.display, shown);
  const int size = e.defaultValue.dataType == kCoTypeDomain ? e.fileSize : OdValueSize(shown);
  r[kColSize] = std::to_string(size);
  char counters[64];
  if (e.errorCount != 0) {
    int n = std::snprintf(counters, sizeof counters, "ERR=%d", e.errorCount);
    if (e.readCount != 0)
      n += std::snprintf(counters + n, sizeof counters - static_cast<size_t>(n), " r=%d", e.readCount);
    if (e.writeCount != 0)
      std::snprintf(counters + n, sizeof counters - static_cast<size_t>(n), " w=%d", e.writeCount);
  } else {
    std::snprintf(counters, sizeof counters, "%04d %04d", e.readCount, e.writeCount);
  }
  r[kColCounters] = counters;
  return r;
}

// Renders every entry plus one blank row and clears each redraw flag. It copies the result into
// rendered_ as the new baseline, so any unapplied edit in rows_ is lost. A selection past the last
// row is dropped.
void DictionaryBrowser::rebuild() {
  const int n = od_.count();
  rows_.assign(static_cast<size_t>(n) + 1, BrowserRow{});
  for (int i = 0; i < n; ++i) {
    rows_[static_cast<size_t>(i)] = renderRow(od_.slot(i));
    od_.slot(i).highlight &= ~kOdHighlightRedraw;
  }
  rendered_ = rows_;
  edited_ = false;
  if (selected_ >= rowCount()) selected_ = -1;
}

// Returns the row indexes it re-rendered. Only flagged entries are redrawn, and both rows_ and
// rendered_ are overwritten, so a pending edit in such a row is replaced.
std::vector<int> DictionaryBrowser::refreshChangedRows() {
  std::vector<int> changed;
  const int n = od_.count();
  if (n + 1 != rowCount()) {
    // Entries came or went behind the window's back: every row may have moved.
    rebuild();
    for (int i = 0; i < rowCount(); ++i) changed.push_back(i);
    return changed;
  }
  for (int i = 0; i < n; ++i) {
    OdEntry& e = od_.slot(i);
    if ((e.highlight & kOdHighlightRedraw) == 0) continue;
    e.highlight &= ~kOdHighlightRedraw;
    rows_[static_cast<size_t>(i)] = rendered_[static_cast<size_t>(i)] = renderRow(e);
    changed.push_back(i);
  }
  return changed;
}

// Out-of-range cells are ignored, and writing the same text does not mark the grid as edited.
void DictionaryBrowser::setCell(int row, int column, const std::string& text) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= kBrowserColumns) return;
  std::string& cell = rows_[static_cast<size_t>(row)][static_cast<size_t>(column)];
  if (cell == text) return;
  cell = text;
  edited_ = true;
}

// An error count takes precedence over the mark; the trailing new row is always normal.
BrowserRowColour DictionaryBrowser::rowColour(int row) const {
  if (row < 0 || row >= od_.count()) return BrowserRowColour::kNormal;
  const OdEntry& e = od_.slot(row);
  if (e.errorCount != 0) return BrowserRowColour::kError;
  if ((e.markFlags & 1) != 0) return BrowserRowColour::kMarked;
  return BrowserRowColour::kNormal;
}

// Rebuilds so that the value column switches between current and default values; unapplied edits
// are discarded with it.
void DictionaryBrowser::setShowDefault(bool on) {
  showDefault_ = on;
  rebuild();
}

// Joins the cells into one dictionary text line (object, quoted name if any, type, access,
// display, "marked" when the mark cell is not blank, then the value if edited) and parses it. A
// parse failure returns false and leaves the dictionary as it was. A row at or past the entry
// count is inserted as a new entry.
bool DictionaryBrowser::applyRow(int row, const BrowserRow& cells) {
  std::string line = cells[kColObject];
  line += ' ';
  const std::string name = Trimmed(cells[kColName]);
  if (!name.empty()) line += "\"" + name + "\" ";
  line += cells[kColType] + " " + cells[kColAccess] + " " + cells[kColDisplay] + " ";
  if (!Trimmed(cells[kColMark]).empty()) line += "marked ";
  const bool isEntry = row < od_.count();
  const BrowserRow* before = isEntry ? &rendered_[static_cast<size_t>(row)] : nullptr;
  // The value column shows long values cut short: an unchanged cell must not cut the value
  // itself, so it is only parsed back when the user changed it (or the type it is read as).
  const bool valueEdited =
      !before || cells[kColValue] != (*before)[kColValue] || cells[kColType] != (*before)[kColType];
  if (valueEdited) line += cells[kColValue];

  OdEntry parsed;
  std::string problem;
  if (!ParseDictionaryTextLine(line, od_, parsed, problem)) return false;
  if (!isEntry) {
    // A failed insert leaves the parsed default value's pool storage held by no entry, so it is
    // released here.
    if (od_.insert(parsed) < 0) od_.pool().release(parsed.defaultValue);
    return true;
  }
  // Starts from the stored entry so that counters, sources and the value not being edited survive;
  // only the parsed fields are taken over, and both values get the parsed type.
  OdEntry merged;
  od_.copyOut(row, merged);
  merged.index = parsed.index;
  merged.subIndex = parsed.subIndex;
  merged.setName(parsed.nameView());
  merged.access = parsed.access;
  merged.display = parsed.display;
  merged.markFlags = static_cast<uint8_t>((merged.markFlags & ~1) | (parsed.markFlags & 1));
  const uint8_t type = parsed.defaultValue.dataType;
  merged.defaultValue.dataType = type;
  merged.currentValue.dataType = type;
  if (valueEdited) {
    // The edited value goes to the current value in the normal view and to the default value in
    // the default view, clearing that value's source text.
    const bool intoCurrent = !showDefault_;
    OdValue& target = intoCurrent ? merged.currentValue : merged.defaultValue;
    if (parsed.hasDefault != 0) {
      target = parsed.defaultValue;
    } else {
      // No value in the line: the target is emptied but keeps the new type.
      target = OdValue();
      target.dataType = type;
    }
    if (intoCurrent) {
      merged.currentValid = 1;
      merged.currentSource.clear();
    } else {
      merged.hasDefault = parsed.hasDefault;
      merged.defaultSource.clear();
    }
  }
  merged.highlight |= kOdHighlightRedraw;
  od_.copyIn(row, merged);
  return true;
}

// Applies only rows that differ from rendered_, then the trailing row if its object cell is
// filled. New entries are inserted after the loop so that row indexes stay aligned with entries
// while it runs. Sorting afterwards places entries whose index changed.
void DictionaryBrowser::apply() {
  const int entries = od_.count();
  for (int i = 0; i < entries && i < rowCount(); ++i) {
    const BrowserRow& cells = rows_[static_cast<size_t>(i)];
    if (cells == rendered_[static_cast<size_t>(i)]) continue;
    applyRow(i, cells);
  }
  if (!rows_.empty() && !Trimmed(rows_.back()[kColObject]).empty()) applyRow(entries, rows_.back());
  od_.sort();
  od_.markChanged();
  rebuild();
}

// Any row outside the grid clears the selection. gridPos_ is 1-based. Selecting an entry makes its
// current value count as valid, so it is shown and written from then on.
void DictionaryBrowser::select(int row) {
  selected_ = row >= 0 && row < rowCount() ? row : -1;
  if (selected_ < 0) return;
  gridPos_ = std::to_string(selected_ + 1);
  if (selected_ < od_.count()) od_.slot(selected_).currentValid = 1;
}

// Empty for the trailing new row and out-of-range rows, as deleteRow refuses them too.
std::string DictionaryBrowser::deleteQuestion(int row) const {
  if (row < 0 || row >= od_.count()) return {};
  const OdEntry& e = od_.slot(row);
  return FormatTranslated(translator_, "Delete object 0x%04X.%02X?", e.index, e.subIndex);
}

// The rebuild also discards unapplied edits in the other rows.
bool DictionaryBrowser::deleteRow(int row) {
  if (row < 0 || row >= od_.count()) return false;
  od_.remove(row);
  od_.markChanged();
  rebuild();
  return true;
}

void DictionaryBrowser::deleteAll() {
  od_.clear();
  od_.markChanged();
  rebuild();
}

// Updates the mark cell in both rows_ and rendered_, so apply() does not take the toggle for an
// edit of that row.
void DictionaryBrowser::toggleMark(int row) {
  if (row < 0 || row >= od_.count()) return;
  OdEntry& e = od_.slot(row);
  e.markFlags ^= 1;
  rows_[static_cast<size_t>(row)][kColMark] = rendered_[static_cast<size_t>(row)][kColMark] =
      (e.markFlags & 1) != 0 ? "  *  " : "";
}

// Clears the read, write and error counters and the last abort code of every entry.
void DictionaryBrowser::resetCounters() {
  for (int i = 0; i < od_.count(); ++i) {
    OdEntry& e = od_.slot(i);
    e.readCount = e.writeCount = e.errorCount = 0;
    e.lastAbortCode = 0;
  }
  rebuild();
}

// status_ reports one of three outcomes: failure, loaded with a problem text, or loaded cleanly.
// Whatever the outcome, the dictionary is marked changed, the selection cleared and the grid
// rebuilt.
bool DictionaryBrowser::load(const std::string& path, uint8_t nodeId) {
  std::string problem;
  DictionaryLoadOptions options;
  options.nodeId = nodeId;
  options.translator = translator_;
  const bool ok = LoadDictionary(path, fileInfo_, deviceInfo_, od_, options, problem);
  if (!ok)
    status_ = FormatTranslated(translator_, "Error loading \"%s\" .", path.c_str());
  else if (!problem.empty())
    status_ =
        FormatTranslated(translator_, "Problem in OD file \"%s\" : %s .", path.c_str(), problem.c_str());
  else
    status_ = FormatTranslated(translator_, "Loaded OD info from \"%s\" .", path.c_str());
  od_.markChanged();
  selected_ = -1;
  rebuild();
  gridPos_ = FormatTranslated(translator_, "%d entries in OD", od_.count());
  return ok;
}

// The detail text from SaveDictionary is not passed on; the caller gets only the generic message.
bool DictionaryBrowser::save(const std::string& path, int64_t utcSeconds, std::string& error) {
  DictionarySaveOptions options;
  options.utcSeconds = utcSeconds;
  std::string detail;
  if (SaveDictionary(path, fileInfo_, deviceInfo_, od_, options, &detail)) return true;
  error = saveErrorText(path);
  return false;
}

std::string DictionaryBrowser::saveErrorText(const std::string& path) const {
  return FormatTranslated(translator_, "Error: Could not save file\n \"%s\"", path.c_str());
}

std::string DictionaryBrowser::accessCountText(uint32_t count) const {
  return FormatTranslated(translator_, "%lu accesses", static_cast<unsigned long>(count));
}

// Uploads one object into the entry's current value; a type of 0 is taken from the standard object
// table. The callback acts only on kSdoBlockAnnounced and returns the abort code when the limit is
// on and the announced size exceeds 1024.
bool DictionaryBrowser::ReadRemoteObject(uint16_t index, uint8_t subIndex, uint8_t type,
                                         uint32_t* abortCode) {
  if (!port_) return false;
  if (type == 0) type = static_cast<uint8_t>(StandardObjectType(index, subIndex));
  SdoChannel& ch = port_->client();
  // Without a readout file, a large value stays in the 2048-byte buffer (cut there); the option
  // refuses what exceeds 1 kByte.
  const bool limit = limitLargeUploads;
  ch.limitLargeUploads = limit ? 1 : 0;
  ch.dataCallback = [limit](SdoChannel&, int event, int32_t number, const uint8_t*) -> int32_t {
    if (event != kSdoBlockAnnounced) return 0;
    if (limit && number > kLargeUploadLimit) return static_cast<int32_t>(kAbortCannotTransfer21);
    return -1;
  };
  SdoBlockingRequest request;
  request.nodeId = nodeId_;
  request.index = index;
  request.subIndex = subIndex;
  request.dataType = type;
  request.timeoutMs = settings_.clientTimeoutMs;
  // inTransfer_ makes passTick skip its work while this blocking transfer waits.
  inTransfer_ = true;
  const SdoBlockingOutcome outcome = RunBlockingTransfer(*port_, request);
  inTransfer_ = false;
  // Cleared so that a later transfer on the same channel does not run this read's callback.
  ch.dataCallback = nullptr;
  if (outcome == SdoBlockingOutcome::kTimedOut && message_)
    message_(FormatTranslated(translator_, "Timeout while reading 0x%04X.%02X.", index, subIndex));
  const bool ok = outcome == SdoBlockingOutcome::kDone;
  // The channel's abort code is reported only on failure; success reports 0.
  if (abortCode) *abortCode = ok ? 0 : ch.abortCode;
  OdEntry* e = od_.find(index, subIndex);
  // During a scan, an object read successfully but not yet in the dictionary is added as a scanned
  // entry and then looked up again.
  if (!e && ok && scanRead_) {
    if (od_.insert(scannedEntry(index, subIndex, type, ch)) >= 0) e = od_.find(index, subIndex);
  }
  // An object outside the dictionary is read but its value is not stored.
  if (!e) return ok;
  if (!ok) {
    // A timeout with no abort code leaves the previous lastAbortCode in place.
    if (outcome == SdoBlockingOutcome::kAborted || ch.abortCode != 0) e->lastAbortCode = ch.abortCode;
    e->highlight |= kOdHighlightRedraw;
    return false;
  }
  e->currentValid = 1;
  OdValue& v = e->currentValue;
  v.dataType = type != 0 ? type : e->defaultValue.dataType;
  // Expedited transfer: the 4 value bytes are copied inline; a size of 0 counts as 4, so valueSize
  // 2 gives inlineLength 2. Any pool block held before is released first.
  if (ch.blockLength == 0) {
    od_.pool().release(v);
    std::memcpy(v.data, ch.value, 4);
    const int size = ch.valueSize == 0 ? 4 : ch.valueSize;
    v.inlineLength = static_cast<uint8_t>(size > 4 ? 4 : size);
  } else {
    // Segmented or block transfer: position bytes are stored, capped at kSdoBufferSize.
    const int32_t length = ch.position < kSdoBufferSize ? ch.position : kSdoBufferSize;
    if (!od_.pool().store(v, ch.buffer, static_cast<size_t>(length))) {
      // No block left: the first bytes at least.
      od_.pool().release(v);
      std::memcpy(v.data, ch.buffer, 4);
      v.inlineLength = static_cast<uint8_t>(length < 4 ? length : 4);
    } else {
      v.blockLength = static_cast<uint16_t>(length);
    }
    // A domain's size records the whole transferred length, uncapped.
    if (e->defaultValue.dataType == kCoTypeDomain) e->fileSize = ch.position;
  }
  e->currentSource.clear();
  e->highlight |= kOdHighlightRedraw;
  od_.markChanged();
  return true;
}

// Downloads the current value when valid, else the default. For strings, a block in the value is
// used, else the default's block, even when the current value is valid. Blocks over 4 bytes are
// sent segmented; up to 4 bytes go expedited. Other types send the 4 data bytes with a size
// clamped to 1..4, so a size of 0 or 8 sends 4.
bool DictionaryBrowser::WriteRemoteObject(int position) {
  if (!port_ || position < 0 || position >= od_.count()) return false;
  OdEntry& e = od_.slot(position);
  uint8_t type = e.defaultValue.dataType;
  if (type == 0) type = static_cast<uint8_t>(StandardObjectType(e.index, e.subIndex));
  const OdValue& value = e.currentValid != 0 ? e.currentValue : e.defaultValue;
  SdoBlockingRequest request;
  request.nodeId = nodeId_;
  request.index = e.index;
  request.subIndex = e.subIndex;
  request.dataType = type;
  request.download = true;
  request.timeoutMs = settings_.clientTimeoutMs;
  if (type == kCoTypeVisibleString || type == kCoTypeOctetString) {
    const OdValue* holder = value.hasBlock() ? &value : e.defaultValue.hasBlock() ? &e.defaultValue : nullptr;
    if (holder) {
      const int32_t length = holder->blockLength < kSdoBufferSize ? holder->blockLength : kSdoBufferSize;
      if (length > 4) {
        request.block = holder->block;
        request.blockLength = length;
      } else {
        std::memcpy(request.value, holder->block, static_cast<size_t>(length));
        request.valueSize = static_cast<uint8_t>(length);
      }
    } else if (value.inlineLength > 0) {
      // A short string lives in the value bytes themselves.
      std::memcpy(request.value, value.data, 4);
      request.valueSize = value.inlineLength;
    } else {
      // A string with no block and no inline bytes has nothing to send and fails without a
      // transfer.
      return false;
    }
  } else {
    std::memcpy(request.value, value.data, 4);
    // The size is taken from the type alone, without the block.
    OdValue typed = value.withoutBlock();
    typed.dataType = value.dataType != 0 ? value.dataType : type;
    const int size = OdValueSize(typed);
    request.valueSize = static_cast<uint8_t>(size >= 1 && size <= 4 ? size : 4);
  }
  inTransfer_ = true;
  const SdoBlockingOutcome outcome = RunBlockingTransfer(*port_, request);
  inTransfer_ = false;
  if (outcome == SdoBlockingOutcome::kTimedOut && message_)
    message_(FormatTranslated(translator_, "Timeout while writing 0x%04X.%02X.", e.index, e.subIndex));
  OdEntry& after = od_.slot(position);
  after.highlight |= kOdHighlightRedraw;
  if (outcome == SdoBlockingOutcome::kDone) return true;
  after.lastAbortCode = port_->client().abortCode;
  // After a finished scan, a read-only abort clears the writable bit, so later write-all passes
  // skip the entry.
  if (after.lastAbortCode == kSdoAbortReadOnly && scanFinished_) after.access &= static_cast<uint8_t>(~0x02);
  return false;
}

// Builds the entry for an object a scan found. The name comes from the standard object table
// (subindex 0 asks for the whole object); access 0x03 makes it writable. An unknown type is
// guessed from the size: 1, 2 or 4 bytes give unsigned types; any other expedited size (3) gives
// Unsigned24; other segmented sizes, such as 10 bytes, give an octet string.
OdEntry DictionaryBrowser::scannedEntry(uint16_t index, uint8_t subIndex, uint8_t type,
                                        const SdoChannel& ch) const {
  OdEntry e = NewOdEntry(index, subIndex);
  e.setName(StandardObjectName(index, subIndex == 0 ? kWholeObject : subIndex, true));
  e.objectType = 7;
  e.access = 0x03;
  if (type == kCoTypeUnknown) {
    const bool expedited = ch.blockLength == 0;
    const int size = expedited ? (ch.valueSize == 0 ? 4 : ch.valueSize) : ch.position;
    if (size == 1)
      type = kCoTypeUnsigned8;
    else if (size == 2)
      type = kCoTypeUnsigned16;
    else if (size == 4)
      type = kCoTypeUnsigned32;
    // Without a type the entry could be neither shown nor saved in a form that loads again.
    else if (expedited)
      type = kCoTypeUnsigned24;
    else
      type = kCoTypeOctetString;
  }
  e.defaultValue.dataType = type;
  e.currentValue.dataType = type;
  // The display letter follows the type; types not listed show as 'H'.
  switch (type) {
    case kCoTypeInteger8:
    case kCoTypeInteger16:
    case kCoTypeInteger32:
    case kCoTypeReal32:
      e.display = 'd';
      break;
    case kCoTypeUnsigned8:
      e.display = 'D';
      break;
    case kCoTypeVisibleString:
      e.display = 'M';
      break;
    default:
      e.display = 'H';
      break;
  }
  return e;
}

// Applies every edit first, which may sort, so the entry is found again by the index and subindex
// it had before. It then writes the entry remotely when connected, counts success or error, and
// returns the entry's new position, or -1.
int DictionaryBrowser::writeBackRow(int row) {
  if (row < 0 || row >= od_.count()) return -1;
  const uint16_t index = od_.slot(row).index;
  const uint8_t subIndex = od_.slot(row).subIndex;
  apply();
  const int position = od_.findPosition(index, subIndex);
  if (position < 0) return -1;
  od_.slot(position).currentValid = 1;
  if (remote()) {
    if (WriteRemoteObject(position))
      ++od_.slot(position).writeCount;
    else
      ++od_.slot(position).errorCount;
  }
  od_.markChanged();
  rows_[static_cast<size_t>(position)] = rendered_[static_cast<size_t>(position)] =
      renderRow(od_.slot(position));
  return position;
}

// Only sets up the pass; passTick does the transfers. The value cells are cleared in rows_ only.
void DictionaryBrowser::startRead() {
  // A running scan is ended by "Stop" only: another pass would leave it unfinished.
  if (!remote() || scanning()) return;
  mode_ = markedOnly ? BrowserPassMode::kReadMarked : BrowserPassMode::kReadAll;
  // The values about to be read are not shown meanwhile.
  for (BrowserRow& r : rows_) r[kColValue].clear();
  phase_ = BrowserPassPhase::kStart;
}

void DictionaryBrowser::startWrite() {
  if (!remote() || scanning()) return;
  mode_ = BrowserPassMode::kWriteAll;
  status_ = TranslatedText(translator_, "SENDING OD VIA CANOPEN-SDO, PLEASE WAIT !");
  phase_ = BrowserPassPhase::kStart;
}

// Unlike reads and writes, a scan starts only from idle.
void DictionaryBrowser::startScan(DictionaryScanner& scanner) {
  if (!remote() || phase_ != BrowserPassPhase::kIdle) return;
  scanner_ = &scanner;
  mode_ = BrowserPassMode::kDictionaryScan;
  phase_ = BrowserPassPhase::kStart;
}

void DictionaryBrowser::stopScan() {
  // The next passTick carries out the finish.
  if (scanning()) phase_ = BrowserPassPhase::kFinish;
}

// Reads one object per call. scanRead_ lets ReadRemoteObject insert unknown objects; a false
// recordResult ends the scan unless the phase already changed. A failed read leaves the grid
// untouched.
void DictionaryBrowser::scanStep(std::vector<int>* changedRows) {
  uint16_t index = 0;
  uint8_t subIndex = 0;
  if (!scanner_ || !scanner_->nextObject(index, subIndex)) {
    phase_ = BrowserPassPhase::kFinish;
    return;
  }
  if (onScanProgress) onScanProgress();
  const int before = od_.count();
  uint32_t abortCode = 0;
  scanRead_ = true;
  const bool ok = ReadRemoteObject(index, subIndex, 0, &abortCode);
  scanRead_ = false;
  // "Stop" may have come while the read waited: it stands.
  if (!scanner_->recordResult(ok, abortCode) && phase_ == BrowserPassPhase::kRun)
    phase_ = BrowserPassPhase::kFinish;
  passAccessed_ = scanner_->objectsRead();
  passErrors_ = scanner_->accessErrors();
  if (onScanProgress) onScanProgress();
  if (!ok) return;
  if (od_.count() != before) {
    // A new entry moves every row behind it.
    rebuild();
    if (changedRows)
      for (int i = 0; i < rowCount(); ++i) changedRows->push_back(i);
  } else if (const int now = od_.findPosition(index, subIndex); now >= 0 && now < rowCount() - 1) {
    od_.slot(now).highlight &= ~kOdHighlightRedraw;
    rows_[static_cast<size_t>(now)] = rendered_[static_cast<size_t>(now)] = renderRow(od_.slot(now));
    if (changedRows) changedRows->push_back(now);
  }
  gridPos_ = FormatTranslated(translator_, "%d entries in OD", od_.count());
}

// Switching on from idle starts a read at once; passTick restarts later reads after each finish.
void DictionaryBrowser::setPeriodic(bool on) {
  periodic_ = on;
  if (on && phase_ == BrowserPassPhase::kIdle) startRead();
  // Unchecking lets the running pass end; it does not start over.
}

// Returns the next entry after position that fits the mode, or -1 when none is left. Read-all and
// scan modes take every entry.
int DictionaryBrowser::nextPassPosition(int position) const {
  for (int i = position + 1; i < od_.count(); ++i) {
    const OdEntry& e = od_.slot(i);
    if (mode_ == BrowserPassMode::kReadMarked && (e.markFlags & 1) == 0) continue;
    if (mode_ == BrowserPassMode::kWriteAll && !Writable(e)) continue;
    return i;
  }
  return -1;
}

// Called by a timer; returns the milliseconds until the next call. While a transfer runs or the
// client is busy, it only returns the interval. Idle with periodic on starts a read and falls into
// kStart, which resets the pass counters. kRun handles one object, and kFinish rebuilds, sets the
// status and reports every row changed.
int DictionaryBrowser::passTick(std::vector<int>* changedRows) {
  if (!remote() || inTransfer_ || port_->client().busy())
    return phase_ == BrowserPassPhase::kIdle ? kIdleIntervalMs : kRunIntervalMs;
  switch (phase_) {
    case BrowserPassPhase::kIdle:
      if (!periodic_) return kIdleIntervalMs;
      startRead();
      [[fallthrough]];
    case BrowserPassPhase::kStart:
      passPosition_ = -1;
      passAccessed_ = 0;
      passErrors_ = 0;
      status_ = TranslatedText(translator_, mode_ == BrowserPassMode::kWriteAll
                                                ? "WRITING OD VIA CANOPEN-SDO, PLEASE WAIT !"
                                                : "READING OD VIA CANOPEN-SDO, PLEASE WAIT !");
      phase_ = BrowserPassPhase::kRun;
      return kRunIntervalMs;
    case BrowserPassPhase::kRun: {
      if (mode_ == BrowserPassMode::kDictionaryScan) {
        scanStep(changedRows);
        return kRunIntervalMs;
      }
      const int position = nextPassPosition(passPosition_);
      if (position < 0) {
        phase_ = BrowserPassPhase::kFinish;
        return kRunIntervalMs;
      }
      passPosition_ = position;
      const uint16_t index = od_.slot(position).index;
      const uint8_t subIndex = od_.slot(position).subIndex;
      bool ok;
      if (mode_ == BrowserPassMode::kWriteAll)
        ok = WriteRemoteObject(position);
      else
        ok = ReadRemoteObject(index, subIndex, od_.slot(position).defaultValue.dataType);
      // A wait lets other code run: the entry is looked up again, not trusted at its old place.
      const int now = od_.findPosition(index, subIndex);
      if (now >= 0) {
        OdEntry& e = od_.slot(now);
        if (ok)
          ++(mode_ == BrowserPassMode::kWriteAll ? e.writeCount : e.readCount);
        else
          ++e.errorCount;
        e.highlight &= ~kOdHighlightRedraw;
        // The trailing blank row is never re-rendered from an entry.
        if (now < rowCount() - 1) {
          rows_[static_cast<size_t>(now)] = rendered_[static_cast<size_t>(now)] = renderRow(e);
          if (changedRows) changedRows->push_back(now);
        }
        passPosition_ = now;
      }
      ++passAccessed_;
      if (!ok) ++passErrors_;
      return kRunIntervalMs;
    }
    case BrowserPassPhase::kFinish:
      rebuild();
      if (mode_ == BrowserPassMode::kDictionaryScan && scanner_) {
        status_ = scanner_->finalStatusText();
        gridPos_ = FormatTranslated(translator_, "%d entries in OD", od_.count());
        scanFinished_ = true;
        // Counts completed scans; scanFinished_ also enables the read-only handling in
        // WriteRemoteObject.
        ++scansFinished_;
      } else {
        status_ = FormatTranslated(translator_,
                                   mode_ == BrowserPassMode::kWriteAll
                                       ? "Finished writing OD,  %d objects accessed,  %d access error(s) ."
                                       : "Finished reading OD,  %d objects accessed,  %d access error(s) .",
                                   passAccessed_, passErrors_);
      }
      phase_ = BrowserPassPhase::kIdle;
      if (changedRows)
        for (int i = 0; i < rowCount(); ++i) changedRows->push_back(i);
      // A periodic pass starts again right away instead of returning to idle.
      if (periodic_) {
        startRead();
        return kRunIntervalMs;
      }
      return kIdleIntervalMs;
  }
  return kIdleIntervalMs;
}

}  // namespace busprobe
