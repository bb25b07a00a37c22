/*
 * Implements the sdo and obj (also spelled obd) script words for CANopen, both as factors and as
 * commands. sdo parses its arguments from the script cursor, fills in the client SDO channel and
 * blocks in runClientTransfer until the remote node answers or the client timeout passes. obj
 * makes the same reads and writes on the local object dictionary through its own channel and the
 * dictionary access function, without using the bus. Both words share the argument parsers
 * readObjectArgument, readType and readValue. A single CanopenScriptWords object backs every
 * registered entry, so lastReadWasFile_ carries over from one sdo read to a later sdo.val.
 */
#include "app/sdo_script_commands.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/canopen_session.h"
#include "app/subsystem.h"
#include "canopen/sdo_blocking_transfer.h"
#include "interp/script_program.h"
#include "base/canopen_types.h"
#include "canopen/sdo_abort_text.h"
#include "interp/script_lex.h"

namespace busprobe {

namespace {

using lex::consume;
using lex::consumeWord;
using lex::skipBlanks;

// The value of a write: four bytes (expedited, `size` significant) or a block (segmented).
struct WriteValue {
  // The expedited value, least significant byte first; size counts the bytes that are sent.
  uint8_t bytes[4] = {};
  uint8_t size = 4;
  // Non-empty only for texts longer than 4 bytes.
  std::string block;
};

class CanopenScriptWords {
 public:
  CanopenScriptWords(CanopenSession& canopen, SdoClientPort& port, SdoSettings& settings, MessageLog& messages,
                     const SubsystemServices& services)
      : canopen_(canopen), port_(port), settings_(settings), messages_(messages), services_(services) {}

  ScriptValue sdo(ExpressionEvaluator& ev, ScriptCursor& c);
  ScriptValue obj(ExpressionEvaluator& ev, ScriptCursor& c);

 private:
  ScriptValue sdoNode(ScriptCursor& c);
  ScriptValue sdoRead(ExpressionEvaluator& ev, ScriptCursor& c);
  ScriptValue sdoWrite(ExpressionEvaluator& ev, ScriptCursor& c);
  ScriptValue objLoad(ScriptCursor& c);
  ScriptValue objRead(ExpressionEvaluator& ev, ScriptCursor& c);
  ScriptValue objWrite(ExpressionEvaluator& ev, ScriptCursor& c);

  // "index[.subindex]"; false (cursor failed) when either is no integer.
  bool readObject(ExpressionEvaluator& ev, ScriptCursor& c, uint16_t& index, uint8_t& subIndex);
  // "(" and the object, as every read and write begins; a missing "(" fails with -8.
  bool readObjectArgument(ExpressionEvaluator& ev, ScriptCursor& c, uint16_t& index, uint8_t& subIndex);
  // A type name or code; false (cursor failed with -13 for a code outside 0..255) otherwise.
  bool readType(ExpressionEvaluator& ev, ScriptCursor& c, int& type);
  // The value to write as `type` wants it; false when it cannot be read (nothing failed yet).
  bool readValue(ExpressionEvaluator& ev, ScriptCursor& c, int type, WriteValue& out);
  // readValue, failing the cursor with -9 and `dataFieldError` when the value cannot be read.
  bool readWriteValue(ExpressionEvaluator& ev, ScriptCursor& c, int type, WriteValue& out,
                      const char* dataFieldError);
  // A quoted text of up to 2048 bytes (script strings hold only 79), or a string expression.
  bool readText(ExpressionEvaluator& ev, ScriptCursor& c, std::string& out);
  // The client transfer as set up, until it ends; false (with the timeout message) when it did
  // not end within the client's timeout.
  bool runClientTransfer(SdoChannel& ch);
  ScriptValue lastReadValue() const;

  void fail(ScriptCursor& c, int code, const char* text);
  void failFormatted(ScriptCursor& c, int code, const char* format, ...) __attribute__((format(printf, 4, 5)));
  // Texts and formats go through the program's translator, so program() must already be available
  // as a service when this runs.
  const char* tr(const char* english) const { return program().translateFormat(english); }

  // The script program runs the words; it is made after the words are registered.
  ScriptProgram& program() const { return services_.get<ScriptProgram>(); }

  CanopenSession& canopen_;
  SdoClientPort& port_;
  SdoSettings& settings_;
  MessageLog& messages_;
  const SubsystemServices& services_;
  // True when the last successful read was stored in a readout file, so sdo.val returns that
  // file's path instead of a value.
  bool lastReadWasFile_ = false;
  // The channel obj works through: the access function reads and fills it like a server's.
  std::unique_ptr<SdoChannel> local_ = std::make_unique<SdoChannel>();
};

// The English text is translated before it is handed to the program's failure report.
void CanopenScriptWords::fail(ScriptCursor& c, int code, const char* text) {
  program().fail(c, code, tr(text));
}

void CanopenScriptWords::failFormatted(ScriptCursor& c, int code, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  // The caller's arguments fill the translated format, and the result is cut to 255 characters.
  std::vsnprintf(text, sizeof text, tr(format), args);
  va_end(args);
  program().fail(c, code, text);
}

bool CanopenScriptWords::readObject(ExpressionEvaluator& ev, ScriptCursor& c, uint16_t& index, uint8_t& subIndex) {
  int32_t i = 0, s = 0;
  // The index may be a full expression. A non-zero result or a cursor error stops here and leaves
  // the cursor as the evaluator left it.
  if (ev.evaluateInt(c, i) != 0 || c.error != 0) return false;
  skipBlanks(c);
  if (consume(c, ".")) {
    // The subindex is read as a single factor, not a whole expression. A failed conversion fails
    // the cursor with the converter's code.
    if (const int rc = valueToInt(ev.evaluateFactor(c, 10), s); rc != 0 || c.error != 0) {
      c.fail(rc);
      return false;
    }
  }
  // Both values are truncated rather than checked: an index of 0x11000 becomes 0x1000, and a
  // subindex of 256 becomes 0. Without a ".", the subindex is 0.
  index = static_cast<uint16_t>(i);
  subIndex = static_cast<uint8_t>(s);
  return true;
}

bool CanopenScriptWords::readObjectArgument(ExpressionEvaluator& ev, ScriptCursor& c, uint16_t& index,
                                            uint8_t& subIndex) {
  skipBlanks(c);
  if (!consume(c, "(")) {
    c.fail(kErrMissingArgument);
    return false;
  }
  return readObject(ev, c, index, subIndex);
}

bool CanopenScriptWords::readWriteValue(ExpressionEvaluator& ev, ScriptCursor& c, int type, WriteValue& out,
                                        const char* dataFieldError) {
  if (readValue(ev, c, type, out)) return true;
  // An error left by readValue is cleared, so the cursor reports kErrIllegalArgument with the
  // caller's text instead.
  c.error = 0;
  fail(c, kErrIllegalArgument, dataFieldError);
  return false;
}

bool CanopenScriptWords::readType(ExpressionEvaluator& ev, ScriptCursor& c, int& type) {
  skipBlanks(c);
  // A type name is tried first. Only when readDataTypeName returns a negative value is the
  // argument evaluated as a number.
  type = readDataTypeName(c);
  if (type >= 0) return true;
  int32_t code = 0;
  if (ev.evaluateInt(c, code) != 0 || c.error != 0) return false;
  if (code < 0 || code > 255) {
    c.fail(kErrTypeNotSupported);
    return false;
  }
  type = code;
  return true;
}

bool CanopenScriptWords::readText(ExpressionEvaluator& ev, ScriptCursor& c, std::string& out) {
  skipBlanks(c);
  if (c.peek() == '"') {
    ++c.pos;
    // Reading stops at the end of the text, at a control character or at an unescaped quote. A \"
    // gives a quote, and any other backslash is kept as it is.
    while (!c.atEnd() && !lex::isControl(c.peek()) && c.peek() != '"') {
      char ch = c.peek();
      if (ch == '\\' && c.peek(1) == '"') {
        ch = '"';
        ++c.pos;
      }
      ++c.pos;
      // Characters beyond kSdoBufferSize are still consumed but dropped, so an overlong text is
      // cut short rather than rejected.
      if (out.size() < kSdoBufferSize) out.push_back(ch);
    }
    // A text without its closing quote makes the read fail.
    return consume(c, "\"");
  }
  const ScriptValue v = ev.evaluate(c);
  // Only a string result is accepted from an expression.
  if (c.error != 0 || v.type != kTypeString) return false;
  out.assign(v.text());
  return true;
}

bool CanopenScriptWords::readValue(ExpressionEvaluator& ev, ScriptCursor& c, int type, WriteValue& out) {
  skipBlanks(c);
  // Parsing works on a copy of the cursor; c advances only when a value was really read.
  ScriptCursor probe = c;
  bool ok = false;
  if (type == kCoTypeReal32) {
    double d = 0;
    ok = ev.evaluateFloat(probe, d) == 0 && probe.error == 0;
    // The value is narrowed to float and stored as its 4 raw bytes.
    const float f = static_cast<float>(d);
    std::memcpy(out.bytes, &f, sizeof f);
    out.size = 4;
  } else if (type == kCoTypeVisibleString || type == kCoTypeOctetString) {
    std::string text;
    ok = readText(ev, probe, text) && probe.error == 0;
    // A text of up to 4 bytes is sent expedited, with size set to its length, so "" gives size 0.
    // A longer text goes to block.
    if (text.size() > 4) {
      out.block = std::move(text);
    } else {
      std::memcpy(out.bytes, text.data(), text.size());
      out.size = static_cast<uint8_t>(text.size());
    }
  } else {
    int32_t v = 0;
    ok = ev.evaluateInt(probe, v) == 0 && probe.error == 0;
    // The value is split least significant byte first: 0x12345678 gives the bytes 78 56 34 12.
    for (int k = 0; k < 4; ++k) out.bytes[k] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
    const CanopenDataType* row = FindCanopenDataType(type);
    // The size comes from the type table when the table gives 1 to 4 bytes, and is 4 otherwise. A
    // 2-byte type therefore sends only bytes 0 and 1.
    out.size = row != nullptr && row->size >= 1 && row->size <= 4 ? row->size : 4;
  }
  // The language reads nothing at all as 0; a value left out is no value to write.
  ok = ok && probe.pos != c.pos;
  if (ok) c.pos = probe.pos;
  return ok;
}

// ---------------------------------------------------------------------------------------------
// sdo.

ScriptValue CanopenScriptWords::sdo(ExpressionEvaluator& ev, ScriptCursor& c) {
  const ScriptValue zero = ScriptValue::integer(0);
  // The dot after "sdo" is optional.
  consume(c, ".");
  // While an SDO access is already in progress, every component fails with kErrApplication,
  // including val.
  if (port_.sdoAccessBusy()) {
    c.fail(kErrApplication);
    return zero;
  }
  // Components are tried in this order, each by its full name or by one letter.
  if (consumeWord(c, "enable") || consumeWord(c, "e")) {
    int32_t on = 0;
    if (ev.evaluateInt(c, on) != 0 || c.error != 0) return zero;
    // The value given is stored as it is and returned as the result of sdo.enable.
    port_.client().enabled = static_cast<uint32_t>(on);
    return ScriptValue::integer(on);
  }
  if (consumeWord(c, "node") || consumeWord(c, "n")) return sdoNode(c);
  if (consumeWord(c, "read") || consumeWord(c, "r")) return sdoRead(ev, c);
  if (consumeWord(c, "val") || consumeWord(c, "v")) return lastReadValue();
  if (consumeWord(c, "write") || consumeWord(c, "w")) return sdoWrite(ev, c);
  fail(c, kErrUnknownComponent, "Calculation error: unknown SDO component.");
  return zero;
}

ScriptValue CanopenScriptWords::sdoNode(ScriptCursor& c) {
  SdoChannel& ch = port_.client();
  skipBlanks(c);
  // Without parentheses, sdo.node only reports the current node.
  if (consume(c, "(")) {
    int32_t id = 0;
    if (program().evaluator().evaluateInt(c, id) != 0 || c.error != 0) return ScriptValue::integer(0);
    skipBlanks(c);
    if (!consume(c, ")")) {
      c.fail(kErrSyntax);
      return ScriptValue::integer(0);
    }
    // Zero and negative node numbers become node 1.
    if (id <= 0) id = 1;
    // The node goes into the settings record, so that it is saved; the channel takes it at once
    // without the reset a settings change would give every channel.
    settings_.clientNodeId = id;
    // For example, node 5 gives the request COB-ID 0x605 and the response COB-ID 0x585.
    ch.txCobId = static_cast<uint16_t>(0x600 + id);
    ch.rxCobId = static_cast<uint16_t>(0x580 + id);
  }
  // The node number is worked back from the request COB-ID.
  return ScriptValue::integer(static_cast<int32_t>(ch.txCobId) - 0x600);
}

bool CanopenScriptWords::runClientTransfer(SdoChannel& ch) {
  SdoClientPort& port = port_;
  // When InitTransfer refuses to start, this still reports "ended", and the channel's state tells
  // the caller what happened.
  if (!port.InitTransfer()) return true;  // failed at once; the caller reads the state
  // Blocks until the transfer ends or the client timeout passes.
  port.SdoWaitForCompletion(settings_.clientTimeoutMs);
  // The readout file's abandon is called after every wait, whatever the outcome.
  canopen_.readoutFile().abandon();
  if (!ch.busy()) return true;
  // Given up, whether the client's own timer ran out or the wait's window did first: an answer
  // that comes later must not count for this transfer.
  ch.state = kSdoFailed;
  return false;
}

ScriptValue CanopenScriptWords::lastReadValue() const {
  if (lastReadWasFile_) return ScriptValue::string(canopen_.readoutFile().lastPath());
  return SdoTransferValue(canopen_.sdo().client());
}

ScriptValue CanopenScriptWords::sdoRead(ExpressionEvaluator& ev, ScriptCursor& c) {
  const ScriptValue zero = ScriptValue::integer(0);
  uint16_t index = 0;
  uint8_t subIndex = 0;
  int type = kCoTypeUnsigned32;
  std::string_view variable;
  // Accepted forms are (object), (object, type) and (object, type, variable). The type defaults to
  // UNSIGNED32.
  if (!readObjectArgument(ev, c, index, subIndex)) return zero;
  skipBlanks(c);
  if (consume(c, ",")) {
    if (!readType(ev, c, type)) return zero;
    skipBlanks(c);
    if (consume(c, ",")) {
      skipBlanks(c);
      std::size_t n = 0;
      while (n < 20 && lex::isIdentChar(c.peek(n))) ++n;
      if (n == 0 || !lex::isLetter(c.peek())) {
        c.fail(kErrSyntax);
        return zero;
      }
      variable = c.text.substr(c.pos, n);
      c.pos += n;
      skipBlanks(c);
    }
  }
  if (!consume(c, ")")) {
    fail(c, kErrSyntax, "Missing right parenthesis after 'sdo'-cmd");
    return zero;
  }
  // The enable setting is checked only after parsing, so syntax errors are reported first.
  if (settings_.clientEnable == 0) {
    fail(c, kErrFunctionFailed, "Client not enabled. Cannot read via SDO.");
    return zero;
  }

  SdoChannel& ch = port_.client();
  SdoReadoutFile& readout = canopen_.readoutFile();
  // The file count from before the transfer shows afterwards whether this read produced a new
  // readout file.
  const uint64_t filesBefore = readout.filesCreated();
  // Uploaded data goes to the readout file's callback, and each request field is cleared before
  // the transfer starts.
  ch.dataCallback = readout.callback();
  ch.limitLargeUploads = 0;
  ch.index = index;
  ch.subIndex = subIndex;
  ch.dataType = static_cast<uint8_t>(type);
  ch.isDownload = 0;
  ch.rawValue = 0;
  ch.blockLength = 0;
  ch.timeoutTicks = SdoTimeoutTicks(settings_.clientTimeoutMs);
  ch.abortCode = 0;
  const bool ended = runClientTransfer(ch);
  // A read counts only when the transfer ended, finished and carries no abort code.
  const bool ok = ended && ch.state == kSdoFinished && ch.abortCode == 0;
  lastReadWasFile_ = ok && readout.filesCreated() != filesBefore;

  InterpState& state = ev.state();
  if (ok) {
    const ScriptValue value = lastReadValue();
    if (!variable.empty()) {
      // The value is stored in the named variable, which is created if needed. If no entry can be
      // had, the value is still returned.
      const int entry = state.findOrCreateVariable(variable);
      if (entry >= 0) state.variable(entry).value = value;
    }
    return value;
  }
  char text[160];
  // A transfer that did not end is reported as a timeout; one that ended badly is reported with
  // its abort code and text.
  if (!ended) {
    std::snprintf(text, sizeof text, tr("Timeout while accessing 0x%04X.%02X."), index, subIndex);
  } else {
    std::snprintf(text, sizeof text, tr("read error, abort code = 0x%08lX = \"%s\" ."),
                  static_cast<unsigned long>(ch.abortCode), tr(SdoAbortText(ch.abortCode).data()));
  }
  // Without a variable, a failed read stops the script with kErrSdoFailed.
  if (variable.empty()) {
    program().fail(c, kErrSdoFailed, text);
    return zero;
  }
  // With a variable the script goes on: the variable keeps what it had, ErrorInfo tells why.
  messages_.printText(text);
  // The result is the variable's existing value, or 0 when no such variable exists.
  state.lastErrorCode = kErrSdoFailed;
  const int entry = state.findVariable(variable);
  return entry >= 0 ? state.variable(entry).value : zero;
}

ScriptValue CanopenScriptWords::sdoWrite(ExpressionEvaluator& ev, ScriptCursor& c) {
  const ScriptValue zero = ScriptValue::integer(0);
  uint16_t index = 0;
  uint8_t subIndex = 0;
  int type = 0;
  if (!readObjectArgument(ev, c, index, subIndex)) return zero;
  skipBlanks(c);
  // sdo.write needs all three arguments: the object, the type and the value.
  if (!consume(c, ",")) {
    fail(c, kErrIllegalArgument, "Error in SDO parameter field");
    return zero;
  }
  if (!readType(ev, c, type)) return zero;
  skipBlanks(c);
  if (!consume(c, ",")) {
    fail(c, kErrIllegalArgument, "Error in SDO parameter field");
    return zero;
  }
  WriteValue value;
  if (!readWriteValue(ev, c, type, value, "Error in SDO data field")) return zero;
  skipBlanks(c);
  if (!consume(c, ")")) {
    fail(c, kErrSyntax, "Missing right parenthesis after 'sdo'-cmd");
    return zero;
  }
  if (settings_.clientEnable == 0) {
    fail(c, kErrFunctionFailed, "Client not enabled. Cannot write via SDO.");
    return zero;
  }

  SdoChannel& ch = port_.client();
  ch.index = index;
  ch.subIndex = subIndex;
  ch.dataType = static_cast<uint8_t>(type);
  ch.isDownload = 1;
  ch.rawValue = 0;
  ch.timeoutTicks = SdoTimeoutTicks(settings_.clientTimeoutMs);
  ch.abortCode = 0;
  // A text longer than 4 bytes goes to the channel buffer with blockLength set. Otherwise the 4
  // value bytes are copied with valueSize.
  if (!value.block.empty()) {
    ch.blockLength = static_cast<int32_t>(value.block.size());
    std::memcpy(ch.buffer, value.block.data(), value.block.size());
  } else {
    ch.blockLength = 0;
    std::memcpy(ch.value, value.bytes, sizeof ch.value);
    ch.valueSize = value.size;
  }
  if (!runClientTransfer(ch)) {
    failFormatted(c, kErrSdoFailed, "Timeout while accessing 0x%04X.%02X.", index, subIndex);
    return zero;
  }
  // Only the server's confirmation makes a write: a transfer that ended otherwise without an
  // abort code (an answer that did not fit) is reported with the "unknown" code.
  if (ch.abortCode != 0 || ch.state != kSdoFinished) {
    failFormatted(c, kErrSdoFailed, "write error, abort code = 0x%08lX = \"%s\" .",
                  static_cast<unsigned long>(ch.abortCode), tr(SdoAbortText(ch.abortCode).data()));
    return zero;
  }
  // A successful write also yields 0; failures are the ones that fail the cursor.
  return zero;
}

// ---------------------------------------------------------------------------------------------
// obj.

ScriptValue CanopenScriptWords::obj(ExpressionEvaluator& ev, ScriptCursor& c) {
  // obj components are accepted by their full names only.
  consume(c, ".");
  if (consumeWord(c, "load")) return objLoad(c);
  if (consumeWord(c, "read")) return objRead(ev, c);
  if (consumeWord(c, "write")) return objWrite(ev, c);
  fail(c, kErrUnknownComponent, "Calculation error: unknown OBJ component.");
  return ScriptValue::integer(0);
}

ScriptValue CanopenScriptWords::objLoad(ScriptCursor& c) {
  const ScriptValue zero = ScriptValue::integer(0);
  skipBlanks(c);
  std::string name;
  // The dictionary name is a quoted text or a string expression inside parentheses. Any problem up
  // to the name is reported as a missing argument.
  if (!consume(c, "(") || !readText(program().evaluator(), c, name) || c.error != 0) {
    c.fail(kErrMissingArgument);
    return zero;
  }
  skipBlanks(c);
  if (!consume(c, ")")) {
    c.fail(kErrSyntax);
    return zero;
  }
  if (!canopen_.loadLocalDictionary(name, false)) {
    c.fail(kErrFunctionFailed);
    return zero;
  }
  return ScriptValue::integer(1);
}

ScriptValue CanopenScriptWords::objRead(ExpressionEvaluator& ev, ScriptCursor& c) {
  const ScriptValue zero = ScriptValue::integer(0);
  uint16_t index = 0;
  uint8_t subIndex = 0;
  int type = kCoTypeUnsigned32;
  if (!readObjectArgument(ev, c, index, subIndex)) return zero;
  skipBlanks(c);
  // The type is optional; without a comma it stays UNSIGNED32.
  if (consume(c, ",") && !readType(ev, c, type)) return zero;
  skipBlanks(c);
  if (!consume(c, ")")) {
    c.fail(kErrSyntax);
    return zero;
  }
  SdoChannel& ch = *local_;
  // The local channel is reset for every access, so nothing carries over from the previous obj
  // call.
  ch.reset();
  ch.index = index;
  ch.subIndex = subIndex;
  ch.dataType = static_cast<uint8_t>(type);
  ch.isDownload = 0;
  ch.accessSource = kSdoAccessFromScript;
  // The access fails when the function returns 0 or sets an abort code. Otherwise the value is
  // read from the channel the same way as after a client upload.
  if (canopen_.localAccess().SDO_USER_DictionaryAccess(ch) == 0 || ch.abortCode != 0) {
    c.fail(kErrFunctionFailed);
    return zero;
  }
  return SdoTransferValue(ch);
}

ScriptValue CanopenScriptWords::objWrite(ExpressionEvaluator& ev, ScriptCursor& c) {
  const ScriptValue zero = ScriptValue::integer(0);
  uint16_t index = 0;
  uint8_t subIndex = 0;
  if (!readObjectArgument(ev, c, index, subIndex)) return zero;
  skipBlanks(c);
  if (!consume(c, ",")) {
    fail(c, kErrIllegalArgument, "Error in OBJ parameter field");
    return zero;
  }
  // The type may be left out: a first argument not followed by a comma is the value, written as
  // the entry's own type.
  int type = -1;
  {
    // A copy of the cursor tests for "type,". In obj.write(0x2000.1, 5), the 5 reads as a type
    // code, but no comma follows, so it is taken as the value. In obj.write(0x2000.1, 7, 5) the
    // type is 7.
    ScriptCursor probe = c;
    int t = 0;
    if (readType(ev, probe, t) && probe.error == 0) {
      skipBlanks(probe);
      if (consume(probe, ",")) {
        type = t;
        c.pos = probe.pos;
      }
    }
  }
  if (type < 0) {
    // The entry's default-value type is used, or UNSIGNED32 when the entry is not in the local
    // dictionary.
    const OdEntry* entry = canopen_.local().entries.find(index, subIndex);
    type = entry != nullptr ? entry->defaultValue.dataType : static_cast<int>(kCoTypeUnsigned32);
  }
  WriteValue value;
  if (!readWriteValue(ev, c, type, value, "Error in OBJ data field")) return zero;
  skipBlanks(c);
  if (!consume(c, ")")) {
    c.fail(kErrSyntax);
    return zero;
  }
  SdoChannel& ch = *local_;
  ch.reset();
  ch.index = index;
  ch.subIndex = subIndex;
  ch.dataType = static_cast<uint8_t>(type);
  ch.isDownload = 1;
  ch.accessSource = kSdoAccessFromScript;
  if (!value.block.empty()) {
    ch.blockLength = static_cast<int32_t>(value.block.size());
    // For the local access, a long text also sets the segmented download mode.
    ch.segmentMode = kSdoSegmentedDownload;
    std::memcpy(ch.buffer, value.block.data(), value.block.size());
  } else {
    std::memcpy(ch.value, value.bytes, sizeof ch.value);
    ch.valueSize = value.size;
  }
  if (canopen_.localAccess().SDO_USER_DictionaryAccess(ch) == 0 || ch.abortCode != 0) {
    c.fail(kErrFunctionFailed);
    return zero;
  }
  return zero;
}

}  // namespace

void RegisterCanopenScriptWords(CanopenSession& canopen, SdoClientPort& port, SdoSettings& settings,
                                MessageLog& messages, const SubsystemServices& services, ScriptExtensions& table) {
  // One shared instance backs the factor and command forms of every word, so they share their
  // state. The command form discards the value.
  auto words = std::make_shared<CanopenScriptWords>(canopen, port, settings, messages, services);
  table.addFactor("sdo", [words](ExpressionEvaluator& ev, ScriptCursor& c) { return words->sdo(ev, c); });
  table.addCommand("sdo", [words](ScriptProgram& p, ScriptCursor& c) { words->sdo(p.evaluator(), c); });
  // obd is the same word as obj.
  for (std::string_view word : {"obj", "obd"}) {
    table.addFactor(word, [words](ExpressionEvaluator& ev, ScriptCursor& c) { return words->obj(ev, c); });
    table.addCommand(word, [words](ScriptProgram& p, ScriptCursor& c) { words->obj(p.evaluator(), c); });
  }
}

}  // namespace busprobe
