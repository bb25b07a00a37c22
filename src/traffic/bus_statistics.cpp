/*
 * Turns the CAN driver's counters and status into message lines. The receive and transmit paths
 * count frames per bus, error frames are measured against a base taken at the last reset, and each
 * report keeps the last value it printed, so a tick that finds nothing new prints nothing. Status
 * bytes are stored atomically because the send path reads them from other threads, while the
 * counters and report state are plain fields.
 */
#include "traffic/bus_statistics.h"

#include <cstdio>
#include <mutex>

#include "base/translated_format.h"

namespace busprobe {

namespace {

// Each name starts with a space so that the matching names simply concatenate.
struct StatusBit {
  uint8_t bit;
  const char* name;
};
// Report order: the "other" bit, though the lowest, comes last.
constexpr StatusBit kStatusBits[] = {{kUcanRxOvf, " RX_OVF"},      {kUcanTxOvf, " TX_OVF"},
                                     {kUcanIrqFail, " IRQ_FAIL"},  {kUcanTxError, " TX_ERROR"},
                                     {kUcanBusError, " BUSERROR"}, {kUcanWarning, " WARNING"},
                                     {kUcanBusOff, " BUS_OFF"},    {kUcanOther, " other error(s)"}};

// The bit names are the driver's words; only the catch-all is worded for the reader.
std::string StatusNames(const Translator* t, uint8_t status, bool plusOther) {
  // Walks the bits in report order; with bits RX_OVF and BUS_OFF set the text is " RX_OVF
  // BUS_OFF", and the catch-all is the only translated part, reading " + other error(s)" when
  // plusOther is set.
  std::string text;
  for (const StatusBit& b : kStatusBits) {
    if (!(status & b.bit)) continue;
    if (b.bit == kUcanOther) {
      text += TranslatedText(t, plusOther ? " + other error(s)" : " other error(s)");
    } else {
      text += b.name;
    }
  }
  return text;
}

}  // namespace

// The result is used as a printf format, so a translation must keep the same conversions in the
// same order.
const char* BusStatistics::tr(const char* format) const {
  return TranslatedFormat(ucan_.translator(), format);
}

BusStatistics::BusStatistics(Ucan& ucan, Printer print, Printer printCan)
    : ucan_(ucan), print_(std::move(print)), printCan_(std::move(printCan)) {}

int32_t BusStatistics::errorFrames(int bus) const {
  // bus & 1 maps every index to 0 or 1.
  const uint32_t count = ucan_.errorFrameCount(bus & 1);
  // A re-opened interface starts its count again below the base taken at the last reset.
  const uint32_t base = errorBase_[bus & 1];
  // With base 50 and a count of 57 this gives 7; after a re-open the count of 3 lies below the
  // base and is taken as it stands.
  return static_cast<int32_t>(count >= base ? count - base : count);
}

void BusStatistics::ReportCanErrors(const int baudrate[2], uint64_t droppedLoopback) {
  UcanErrorEntry e;
  char line[256];
  // Drains the driver's error history, one line per entry.
  while (ucan_.popErrorHistory(e)) {
    std::snprintf(line, sizeof line,
                  tr("CAN-Error-History: ti=%lu, flags=0x%2.2x, reg=0x%2.2x, ext=0x%2.2x, line=%d (%s)"),
                  static_cast<unsigned long>(e.timeMs), e.status, e.reg, e.ext, e.line, e.tag);
    print_(line);
  }
  for (int bus = 0; bus < 2; ++bus) {
    if (baudrate[bus] <= 0) continue;
    uint8_t status;
    {
      // The driver's lock covers both the status call and taking any error text that call left.
      std::lock_guard<UcanLock> lock(ucan_.lock());
      status = static_cast<uint8_t>(ucan_.UCAN_Status(bus));
      if (!ucan_.lastError().empty()) printCan_(ucan_.takeLastError());
    }
    // Only a change is printed; the new byte is stored before printing, which is what the send
    // path checks.
    if (status == lastStatus_[bus].load(std::memory_order_relaxed)) continue;
    lastStatus_[bus].store(status, std::memory_order_relaxed);
    std::snprintf(line, sizeof line, tr("t=%lu: CAN-Status changed: 0x%4.4x = "),
                  static_cast<unsigned long>(ucan_.clockMsWhole()), status);
    std::string text = line;
    // Status 0 prints " all_ok", since no bit name applies.
    if (status == 0) text += " all_ok";
    text += StatusNames(ucan_.translator(), status, true);
    print_(text);
  }
  // Frames are never lost without a word: full receive queues of the drivers and a full loopback
  // queue are each reported with their running total.
  const uint64_t dropped = ucan_.droppedFrames();
  // Each loss counter prints its running total only when it differs from the total last printed.
  if (dropped != lastDroppedReported_) {
    std::snprintf(line, sizeof line, tr("%llu received frames lost so far (receive queue full) !"),
                  static_cast<unsigned long long>(dropped));
    printCan_(line);
    lastDroppedReported_ = dropped;
  }
  if (droppedLoopback != lastLoopbackDroppedReported_) {
    std::snprintf(line, sizeof line, tr("%llu looped-back frames lost so far (loopback queue full) !"),
                  static_cast<unsigned long long>(droppedLoopback));
    printCan_(line);
    lastLoopbackDroppedReported_ = droppedLoopback;
  }
  const uint64_t lostDatagrams = ucan_.cvudpDatagramsLost();
  if (lostDatagrams != lastDatagramsLostReported_) {
    std::snprintf(line, sizeof line, tr("CvUDP: %llu datagrams lost so far (socket receive buffer full) !"),
                  static_cast<unsigned long long>(lostDatagrams));
    printCan_(line);
    lastDatagramsLostReported_ = lostDatagrams;
  }
  // A misbehaving peer shows itself by what it makes us throw away.
  const uint64_t malformed = ucan_.cvudpMalformedBytes();
  if (malformed != lastMalformedReported_) {
    std::snprintf(line, sizeof line, tr("CvUDP: %llu bytes of malformed input discarded"),
                  static_cast<unsigned long long>(malformed));
    printCan_(line);
    lastMalformedReported_ = malformed;
  }
}

void BusStatistics::ReportErrorFrames(double nowMs) {
  char line[160];
  for (int bus = 0; bus < 2; ++bus) {
    ErrorFrameWatch& w = errorWatch_[bus];
    const uint32_t count = static_cast<uint32_t>(errorFrames(bus));
    // Nothing new since the last notice for this bus.
    if (count <= w.lastReported) continue;
    // A clock that went backwards must not silence the notice for good.
    if (nowMs - w.lastReportMs <= 1000.0 && nowMs >= w.lastReportMs) continue;
    std::snprintf(line, sizeof line, tr("t=%lu: ERROR FRAME RECEIVED (#%ld) on CAN%d !"),
                  static_cast<unsigned long>(nowMs), static_cast<long>(count), bus + 1);
    print_(line);
    w.lastReported = count;
    w.lastReportMs = nowMs;
  }
}

void BusStatistics::PrintBusStatistics(const int baudrate[2], double nowSeconds) {
  char line[256];
  std::snprintf(line, sizeof line, tr("CAN bus statistics after %.1lf seconds test duration:"),
                nowSeconds - startSeconds_);
  print_(line);
  for (int bus = 0; bus < 2; ++bus) {
    if (baudrate[bus] <= 0) continue;
    uint8_t status;
    {
      std::lock_guard<UcanLock> lock(ucan_.lock());
      status = static_cast<uint8_t>(ucan_.UCAN_Status(bus));
      if (!ucan_.lastError().empty()) printCan_(ucan_.takeLastError());
    }
    // Buses are numbered from 1 for the reader.
    std::string text = "CAN" + std::to_string(bus + 1) + ": ";
    if (status != 0) text += StatusNames(ucan_.translator(), status, false) + ", ";
    const long received = received_[bus], sent = sent_[bus], errors = errorFrames(bus);
    std::snprintf(line, sizeof line, tr("%ld frames received, %ld sent, %ld error frames"), received, sent,
                  errors);
    text += line;
    const long total = received + sent;
    // Rounded to the nearest percent: 3 error frames of 40 frames give (300 + 20) / 40 = 8.
    if (total > 0 && errors > 0) {
      std::snprintf(line, sizeof line, " (%ld %%)", (errors * 100 + total / 2) / total);
      text += line;
    }
    text += ".";
    print_(text);
  }
}

void BusStatistics::ResetMessageCounters(double nowSeconds) {
  for (int bus = 0; bus < 2; ++bus) {
    received_[bus] = 0;
    sent_[bus] = 0;
    // The driver's current count becomes the base, so errorFrames returns 0 until new error frames
    // arrive.
    errorBase_[bus] = ucan_.errorFrameCount(bus);
    // With lastReported at 0 the first new error frame after the reset is reported.
    errorWatch_[bus].lastReported = 0;
  }
  startSeconds_ = nowSeconds;
}

void BusStatistics::resetErrorFrameWatch() {
  // lastReportMs goes back to its far-past start value too, so the next rise is reported without
  // waiting a second.
  for (ErrorFrameWatch& w : errorWatch_) w = ErrorFrameWatch{};
}

}  // namespace busprobe
