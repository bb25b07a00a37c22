/*
 * Implements the statement words of the script language as a table of name and handler pairs, plus
 * the assignment and frame-line statements. The program's statement loop finds a handler with
 * FindScriptCommand and calls it with the cursor placed behind the word. Each handler reads its
 * arguments through the program's expression evaluator and acts through the program's host or the
 * program's own state. Failure is reported by setting the cursor's error, with a message when it
 * goes through ScriptProgram::fail. Control words are forwarded to ScriptProgram members; words
 * owned by other subsystems go to the host's extension table and fail with kErrNotImplemented when
 * nothing is registered there.
 */
#include "interp/script_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "interp/frame_text.h"
#include "interp/print_format.h"
#include "interp/script_lex.h"
#include "interp/script_program.h"

namespace busprobe {

using namespace lex;

namespace {

// Optional "()" after commands without arguments.
void skipEmptyParentheses(ScriptCursor& c) {
  skipBlanks(c);
  if (c.peek() == '(') {
    // Looks ahead without moving the cursor, and only spaces may stand inside: "( )" is consumed,
    // while "(1)" leaves the cursor on "(" for the reader that comes next.
    std::size_t p = 1;
    while (c.peek(p) == ' ') ++p;
    if (c.peek(p) == ')') c.pos += p + 1;
  }
}

// Text up to the ")" that closes the parenthesis the cursor stands behind, outside quotes and
// nested parentheses. Returns false when there is none.
bool takeParenthesised(ScriptCursor& c, std::string_view& inner) {
  // depth counts nested "(" so that only a ")" met at depth 0 closes. With the cursor behind
  // "ctx(" and the text "1 (2) 3) x", inner becomes "1 (2) 3" and the cursor moves behind the ")".
  // On failure the cursor does not move.
  int depth = 0;
  bool quoted = false;
  for (std::size_t p = c.pos; p < c.text.size(); ++p) {
    const char ch = c.text[p];
    // A quote toggles the quoted state, so parentheses inside a string literal are not counted.
    if (ch == '"') quoted = !quoted;
    if (quoted) continue;
    if (ch == '(') ++depth;
    if (ch == ')') {
      if (depth == 0) {
        inner = c.text.substr(c.pos, p - c.pos);
        c.pos = p + 1;
        return true;
      }
      --depth;
    }
  }
  return false;
}

// An integer argument; floats truncate. Returns false with the cursor's error set.
bool readInt(ScriptProgram& p, ScriptCursor& c, int32_t& out) {
  return p.evaluator().evaluateInt(c, out) == 0;
}

// "=" or ":=" before a value (optional).
void skipAssign(ScriptCursor& c) {
  skipBlanks(c);
  if (!consume(c, ":=")) consume(c, "=");
  skipBlanks(c);
}

// A factor in radix 16 as an integer; the DONT_CARE marker ("x", "xx") gives -1 when allowed.
bool readHexFactor(ScriptProgram& p, ScriptCursor& c, int64_t& out, bool dontCareAllowed) {
  // Radix 16 makes a bare "10" read as 16. The returned value counts only when the cursor's error
  // is still 0, which is why the error is checked before the value is used.
  const ScriptValue v = p.evaluator().evaluateFactor(c, 16);
  if (c.error != 0) return false;
  if (dontCareAllowed && v.type == kTypeSpecial && v.i == kDontCare) {
    out = -1;
    return true;
  }
  int32_t i = 0;
  // A value that is neither integer nor float (a string, or the don't-care marker where it is not
  // allowed) fails here with the conversion's code.
  if (const int rc = valueToInt(v, i); rc != 0) {
    c.fail(rc);
    return false;
  }
  out = i;
  return true;
}

// --- control statements (the program owns their stacks)
template <void (ScriptProgram::*Statement)(ScriptCursor&)>
void control(ScriptProgram& p, ScriptCursor& c) {
  (p.*Statement)(c);
}
void cmdStop(ScriptProgram& p, ScriptCursor&) {
  // Code 0 stops the run without marking it as stopped by an error.
  p.stopWithMessage(0, "(stop)");
}

// --- error handling
void cmdOnError(ScriptProgram& p, ScriptCursor& c) {
  // Stores the handler text that a later failing line runs. The text ends at an unquoted "," or at
  // a ")" outside nested parentheses, or at a "//" comment, and trailing blanks are trimmed. For
  // example, "OnError(gosub fix)" stores "gosub fix". The parentheses around it are optional.
  skipBlanks(c);
  const bool parenthesised = consume(c, "(");
  skipBlanks(c);
  const std::size_t start = c.pos;
  int depth = 0;
  bool quoted = false;
  while (!c.atEnd()) {
    const char ch = c.peek();
    if (ch == '"') quoted = !quoted;
    if (!quoted) {
      if (ch == '/' && c.peek(1) == '/') break;
      // The depth test comes before the decrement, so a ")" at depth 0 ends the text and depth
      // never goes negative.
      if (depth == 0 && (ch == ',' || ch == ')')) break;
      if (ch == '(') ++depth;
      if (ch == ')') --depth;
    }
    ++c.pos;
  }
  std::string_view text = c.text.substr(start, c.pos - start);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  p.setErrorHandler(text);
  // The closing ")" is consumed only when an opening one was, so a bare form leaves what follows
  // for the statement loop.
  if (parenthesised) consume(c, ")");
}
void cmdResumeError(ScriptProgram& p, ScriptCursor& c) {
  skipEmptyParentheses(c);
  p.resumeError();
}
void cmdClearError(ScriptProgram& p, ScriptCursor& c) {
  skipEmptyParentheses(c);
  p.clearError();
}

// --- output and timing
void cmdPrint(ScriptProgram& p, ScriptCursor& c) {
  PrintOutput out;
  // FormatPrintArguments evaluates the arguments and fills out; on failure nothing is printed and
  // the line fails with the code.
  const int rc = FormatPrintArguments(p.evaluator(), c, out);
  if (rc != 0) {
    char buffer[48];
    const std::string_view error = p.errorText(rc, buffer);
    char message[160];
    // The translated format must keep the single %s that receives the error text.
    std::snprintf(message, sizeof message, p.translateFormat("%s in print-cmd"), std::string(error).c_str());
    p.fail(c, rc, message);
    return;
  }
  // The line feed is left out only when the format asked to suppress it.
  p.host().printOutput(std::string_view(out.text, out.length), !out.suppressLineFeed);
}
void cmdDelay(ScriptProgram& p, ScriptCursor& c) {
  double seconds = 0;
  if (p.evaluator().evaluateFloat(c, seconds) != 0) return;
  // A zero or negative duration clears any pending delay instead of setting one.
  p.setDelay(seconds);
}
void cmdTxInterval(ScriptProgram& p, ScriptCursor& c) {
  skipAssign(c);
  double seconds = 0;
  if (p.evaluator().evaluateFloat(c, seconds) != 0) return;
  // Negative values become 0. The transmit schedule still advances by at least
  // kMinTransmitInterval, while step() returns this value as the pause between lines.
  p.setLineInterval(seconds > 0 ? seconds : 0);
}
void cmdSound(ScriptProgram& p, ScriptCursor& c) {
  skipBlanks(c);
  if (!consume(c, "(")) {
    // The frequency is required, so a missing "(" fails at once.
    p.fail(c, kErrMissingArgument, "\"sound\"-params missing (freq,duration,modulation)");
    return;
  }
  double freq = 0;
  // The duration defaults to 500 and the modulation to 0, and each is read only when a comma comes
  // before it. A missing ")" is tolerated.
  int32_t duration = 500;
  int32_t modulation = 0;
  if (p.evaluator().evaluateFloat(c, freq) != 0) return;
  skipBlanks(c);
  if (consume(c, ",") && !readInt(p, c, duration)) return;
  skipBlanks(c);
  if (consume(c, ",") && !readInt(p, c, modulation)) return;
  skipBlanks(c);
  consume(c, ")");
  p.host().playSound(freq, duration, modulation);
}
void cmdFreeze(ScriptProgram& p, ScriptCursor& c) {
  skipBlanks(c);
  // "freeze" alone freezes the receive display, and "freeze = 0" unfreezes it.
  int32_t on = 1;
  if (c.peek() == '=' || (c.peek() == ':' && c.peek(1) == '=')) {
    skipAssign(c);
    if (!readInt(p, c, on)) return;
  }
  p.host().setReceiveDisplayFrozen(on != 0);
}
void cmdReset(ScriptProgram& p, ScriptCursor&) {
  p.host().resetStatistics();
  // Restarting the schedule at the current time lets the next paced frame go out at once.
  p.resetTransmitSchedule();
}

// --- CAN
void cmdCtx(ScriptProgram& p, ScriptCursor& c) {
  skipBlanks(c);
  CanFrame frame;
  // In the parenthesised form the frame is parsed from a separate cursor over the enclosed text,
  // so its error code has to be copied onto the line's cursor. The bare form reads the line's own
  // cursor directly.
  if (consume(c, "(")) {
    std::string_view inner;
    if (!takeParenthesised(c, inner)) {
      p.fail(c, kErrSyntax, "missing closing parenthesis in \"ctx\"-command");
      return;
    }
    ScriptCursor sub(inner);
    if (const int rc = ParseFrameText(p.evaluator(), sub, frame); rc != 0) {
      c.fail(rc);
      return;
    }
  } else if (ParseFrameText(p.evaluator(), c, frame) != 0) {
    return;
  }
  // The frame is sent at once or held for its slot, depending on the pacing schedule.
  p.transmitPaced(frame);
}

// can.send(id [, g=int], args): the formatted text cut into frames of 8 bytes.
void canSend(ScriptProgram& p, ScriptCursor& c) {
  // The id is hexadecimal and masked to the identifier bits; any value above 0x7FF makes it
  // extended. An optional suffix, with or without a ".", overrides this: "x" forces extended, "s"
  // forces standard, and the capitals "X" and "S" also set the FD flag.
  skipBlanks(c);
  if (!consume(c, "(")) {
    c.fail(kErrMissingArgument);
    return;
  }
  int64_t id = 0;
  if (!readHexFactor(p, c, id, false)) return;
  uint32_t word = static_cast<uint32_t>(id) & CanFrame::kIdMask;
  bool extended = word > 0x7FF;
  uint8_t fdFlags = 0;
  if (c.peek() == '.') ++c.pos;
  switch (c.peek()) {
    case 'X':
      fdFlags = CanFrame::kFdf;
      [[fallthrough]];
    case 'x':
      extended = true;
      ++c.pos;
      break;
    case 'S':
      fdFlags = CanFrame::kFdf;
      [[fallthrough]];
    case 's':
      extended = false;
      ++c.pos;
      break;
    default:
      break;
  }
  if (extended) word |= CanFrame::kExtended;
  // By default there are 20 ms between the frames of one text; "g=0" sends them back to back.
  int32_t gapMs = 20;
  skipBlanks(c);
  if (consume(c, ",")) {
    skipBlanks(c);
    if (consume(c, "g=")) {
      if (!readInt(p, c, gapMs)) return;
      skipBlanks(c);
      consume(c, ",");
    }
  } else if (c.peek() != ')') {
    c.fail(kErrSyntax);
    return;
  }
  // The arguments are formatted as in the parenthesised print form, which ends at ")".
  char buffer[kMaxScriptLineChars + 2];
  // The rest of the line is copied behind a "(" into a local buffer, cut to kMaxScriptLineChars,
  // so that FormatPrintArguments reads it in the parenthesised print form.
  const std::string_view rest = c.rest();
  const std::size_t n = std::min(rest.size(), kMaxScriptLineChars);
  buffer[0] = '(';
  std::memcpy(buffer + 1, rest.data(), n);
  ScriptCursor args(std::string_view(buffer, n + 1));
  PrintOutput text;
  if (const int rc = FormatPrintArguments(p.evaluator(), args, text); rc != 0) {
    PrintErrorMessage(rc, " in 'send' arguments", text);
  }
  // args.pos counts the inserted "(", so one is subtracted to move the line's cursor by what was
  // read. For example, reading "(\"hi\")" (6 characters) moves the line's cursor by 5.
  c.pos += args.pos > 0 ? args.pos - 1 : 0;
  // The text is cut into 8-byte frames: 20 characters give frames of 8, 8 and 4 bytes, and empty
  // text sends nothing. The gap is slept after each frame, the last one included.
  for (std::size_t off = 0; off < text.length; off += 8) {
    CanFrame frame;
    frame.id = word;
    frame.fdFlags = fdFlags;
    frame.length = static_cast<uint8_t>(std::min<std::size_t>(8, text.length - off));
    std::memcpy(frame.data, text.text + off, frame.length);
    p.host().transmit(frame);
    if (gapMs > 0) p.host().sleepMs(gapMs);
  }
}

void canShowAsText(ScriptProgram& p, ScriptCursor& c) {
  skipBlanks(c);
  if (!consume(c, "(")) {
    c.fail(kErrMissingArgument);
    return;
  }
  // Up to four ids are accepted, and unused slots stay -1. The loop ends after the fourth id, so a
  // fifth one leaves no ")" in place and fails as a syntax error.
  int32_t ids[4] = {-1, -1, -1, -1};
  for (int k = 0; k < 4; ++k) {
    skipBlanks(c);
    if (c.peek() == ')') break;
    int64_t id = 0;
    if (!readHexFactor(p, c, id, false)) return;
    // The display compares whole id words: an extended identifier needs its flag to ever match.
    ids[k] = static_cast<int32_t>(id > 0x7FF ? (static_cast<uint32_t>(id) | CanFrame::kExtended) : id);
    skipBlanks(c);
    if (!consume(c, ",")) break;
  }
  skipBlanks(c);
  if (!consume(c, ")")) {
    c.fail(kErrSyntax);
    return;
  }
  p.host().setIdsShownAsText(ids);
}

void cmdCan(ScriptProgram& p, ScriptCursor& c) {
  // Only .reset, .send and .show_msgs_as_strings follow "can". A failed controller reset only
  // posts a message; it does not fail the line.
  if (consumeWord(c, ".reset")) {
    if (!p.host().resetController()) p.host().messageTranslated("Error: Could not reset CAN controller !");
    return;
  }
  if (consumeWord(c, ".send")) {
    canSend(p, c);
    return;
  }
  if (consumeWord(c, ".show_msgs_as_strings")) {
    canShowAsText(p, c);
    return;
  }
  p.fail(c, kErrSyntax, "Syntax error in 'can'-command");
}

void cmdCanrx(ScriptProgram& p, ScriptCursor& c) {
  c.pos -= 5;  // the evaluator reads the whole access, its name included
  // The value of the access is dropped; only the cursor's advance and any error count.
  p.evaluator().evaluateFactor(c, 10);
}

void cmdWcan(ScriptProgram& p, ScriptCursor& c) {
  skipBlanks(c);
  if (!consume(c, "(")) {
    c.fail(kErrMissingArgument);
    return;
  }
  // Identifier, length and bytes are hexadecimal like the bytes of a frame line, and "x" must mean
  // "any" even where a variable of that name exists.
  const bool lookup = c.noVariableLookup;
  c.noVariableLookup = true;
  FrameWaitPattern pattern;
  int64_t value = 0;
  int given = 0;
  // The id comes first, then the length, then up to 8 data bytes. Each may be the don't-care
  // marker, which is stored as -1.
  bool ok = readHexFactor(p, c, pattern.id, true);
  if (ok) {
    skipBlanks(c);
    if (!consume(c, ",")) {
      c.fail(kErrValueExpected);
      ok = false;
    }
  }
  if (ok && (ok = readHexFactor(p, c, value, true))) pattern.length = static_cast<int>(value);
  while (ok) {
    skipBlanks(c);
    if (!consume(c, ",")) break;
    // A ninth data byte is refused.
    if (given == 8) {
      c.fail(kErrIllegalArgument);
      ok = false;
      break;
    }
    if ((ok = readHexFactor(p, c, value, true)))
      pattern.data[given++] = value < 0 ? -1 : static_cast<int>(value & 0xFF);
  }
  c.noVariableLookup = lookup;
  if (!ok) return;
  skipBlanks(c);
  if (!consume(c, ")")) {
    c.fail(kErrSyntax);
    return;
  }
  // Lengths up to 64 are accepted.
  if (pattern.length > 64) {
    c.fail(kErrIllegalArgument);
    return;
  }
  // When the length is given, at least min(length, 8) bytes must follow. "wcan(123,3,1,2)" fails
  // this check, while "wcan(123,x)" has length -1 and needs no bytes.
  if (pattern.length >= 0 && given < std::min(pattern.length, 8)) {
    c.fail(kErrValueExpected);
    return;
  }
  // Ids above 0x7FF get the extended flag so that they compare as whole id words.
  if (pattern.id > 0x7FF) pattern.id |= CanFrame::kExtended;
  // The wait may end at once if a matching frame already arrived since the last send. Otherwise
  // the program waits until a received frame is offered.
  p.startWait(pattern);
  p.endLine();
}

// --- commands of other subsystems
// Run by the handler the subsystem registered; without one the word is known but this build
// lacks what it stands for.
template <const std::string_view& Word>
void extension(ScriptProgram& p, ScriptCursor& c) {
  // Word is fixed per instantiation, so each table row looks up its own word. Without an extension
  // table, or without an entry for the word, the line fails with kErrNotImplemented.
  const ScriptExtensions* table = p.host().extensions();
  if (const ScriptExtensions::Command* run = table != nullptr ? table->command(Word) : nullptr) {
    (*run)(p, c);
    return;
  }
  char text[128];
  std::snprintf(text, sizeof text, p.translateFormat("\"%s\" is not available in this version of busprobe"),
                std::string(Word).c_str());
  p.fail(c, kErrNotImplemented, text);
}
// sdo, obj and obd need their "." before the host sees them.
template <const std::string_view& Word, const std::string_view& Kind>
void canopen(ScriptProgram& p, ScriptCursor& c) {
  // The "." must follow the word directly. The error text quotes up to 5 characters of what stands
  // there instead, and obd reports with the obj wording.
  if (c.peek() != '.') {
    char text[128];
    const std::string_view next = c.rest().substr(0, 5);
    std::snprintf(text, sizeof text, p.translateFormat("expect %.*s-component, not :%.*s"),
                  static_cast<int>(Kind.size()), Kind.data(), static_cast<int>(next.size()), next.data());
    p.fail(c, kErrUnknownComponent, text);
    return;
  }
  extension<Word>(p, c);
}
// These are namespace-scope constexpr objects so that the extension and canopen templates can take
// them as reference template arguments.
constexpr std::string_view kSdo = "sdo", kObj = "obj", kObd = "obd", kDefWatch = "def_watch",
                           kScope = "scope", kOpenWindow = "OpenWindow", kModalWindow = "ModalWindow",
                           kCloseWindow = "CloseWindow", kMoveTo = "MoveTo", kSetFont = "SetFont",
                           kSetButton = "SetButton", kSetValueScroller = "SetValueScroller",
                           kClearScreen = "ClearScreen", kClearEOL = "ClearEOL",
                           kTerminalType = "TerminalType";

void cmdClearVars(ScriptProgram& p, ScriptCursor& c) {
  skipEmptyParentheses(c);
  p.interpState().clearAll();
}

void cmdUnknown(ScriptProgram& p, ScriptCursor& c) {
  // This is the handler of the placeholder row 0, which FindScriptCommand and ScriptCommandWords
  // skip.
  p.fail(c, kErrSyntax, "unknown command");
}

// Lookup is a linear, exact-name search in this order, and ScriptCommandWords lists the words in
// it. A third field of true marks words served through the extension table.
constexpr ScriptCommand kCommands[] = {
    {"??", cmdUnknown},
    {"repeat", control<&ScriptProgram::cmdRepeat>},
    {"until", control<&ScriptProgram::cmdUntil>},
    {"while", control<&ScriptProgram::cmdWhile>},
    {"endwhile", control<&ScriptProgram::cmdEndwhile>},
    {"goto", control<&ScriptProgram::cmdGoto>},
    {"gosub", control<&ScriptProgram::cmdGosub>},
    {"return", control<&ScriptProgram::cmdReturn>},
    {"if", control<&ScriptProgram::cmdIf>},
    {"else", control<&ScriptProgram::cmdElse>},
    {"endif", control<&ScriptProgram::cmdEndif>},
    {"stop", cmdStop},
    {"OnError", cmdOnError},
    {"ResumeError", cmdResumeError},
    {"ClearError", cmdClearError},
    {"print", cmdPrint},
    {"delay", cmdDelay},
    {"tx_interval", cmdTxInterval},
    {"sound", cmdSound},
    {"freeze", cmdFreeze},
    {"reset", cmdReset},
    {"ctx", cmdCtx},
    {"can", cmdCan},
    {"canrx", cmdCanrx},
    {"wcan", cmdWcan},
    {kSdo, canopen<kSdo, kSdo>, true},
    {kObj, canopen<kObj, kObj>, true},
    {kObd, canopen<kObd, kObj>, true},
    {kDefWatch, extension<kDefWatch>, true},
    {kScope, extension<kScope>, true},
    {kOpenWindow, extension<kOpenWindow>, true},
    {kModalWindow, extension<kModalWindow>, true},
    {kCloseWindow, extension<kCloseWindow>, true},
    {kMoveTo, extension<kMoveTo>, true},
    {kSetFont, extension<kSetFont>, true},
    {kSetButton, extension<kSetButton>, true},
    {kSetValueScroller, extension<kSetValueScroller>, true},
    {kClearScreen, extension<kClearScreen>, true},
    {kClearEOL, extension<kClearEOL>, true},
    {kTerminalType, extension<kTerminalType>, true},
    {"ClearVars", cmdClearVars},
};
// The count is the placeholder plus 40 words, so adding or removing a row must update it.
static_assert(std::size(kCommands) == 41);

}  // namespace

const ScriptCommand* FindScriptCommand(std::string_view word) {
  if (word.empty()) return nullptr;
  // The search starts at 1 so the placeholder row can never be found.
  for (std::size_t i = 1; i < std::size(kCommands); ++i) {
    if (kCommands[i].name == word) return &kCommands[i];
  }
  return nullptr;
}

std::vector<std::string_view> ScriptCommandWords() {
  std::vector<std::string_view> words;
  for (std::size_t i = 1; i < std::size(kCommands); ++i) words.push_back(kCommands[i].name);
  return words;
}

std::string_view ExtensionCommandWord(std::string_view word) {
  const ScriptCommand* command = FindScriptCommand(word);
  // The returned view is the table's own name; an empty view means the word is unknown or belongs
  // to this file.
  return command != nullptr && command->otherSubsystem ? command->name : std::string_view();
}

AssignmentResult RunAssignment(ScriptProgram& p, ScriptCursor& c) {
  const std::size_t start = c.pos;
  std::size_t n = 0;
  while (n < kMaxLabelLength && isIdentChar(c.peek(n))) ++n;
  const std::string_view name = c.text.substr(start, n);
  c.pos += n;
  // "loop:" is a label line that ends the statements, while "x:=1" continues as an assignment.
  if (c.peek() == ':' && c.peek(1) != '=') {
    p.endLine();
    return AssignmentResult::Label;
  }
  skipBlanks(c);
  bool indexed = false;
  int32_t index = 0;
  if (consume(c, "[")) {
    indexed = true;
    if (!readInt(p, c, index)) return AssignmentResult::Failed;
    skipBlanks(c);
    if (!consume(c, "]")) {
      c.fail(kErrSyntax);
      return AssignmentResult::Failed;
    }
    skipBlanks(c);
  }
  if (!consume(c, ":=")) {
    // A single "=" is accepted as assignment, but "==" is refused, so "a == 1" alone on a line is
    // a syntax error.
    if (c.peek() != '=' || c.peek(1) == '=') {
      p.fail(c, kErrSyntax, "Missing assignment-operator (\":=\")");
      return AssignmentResult::Failed;
    }
    ++c.pos;
  }
  // The value is evaluated before the variable is looked up or created, so a failing expression
  // creates no variable.
  const ScriptValue value = p.evaluator().evaluate(c);
  char text[128];
  if (c.error != 0) {
    char buffer[48];
    std::snprintf(text, sizeof text, p.translateFormat("Error in assigned value: %s."),
                  std::string(p.errorText(c.error, buffer)).c_str());
    p.fail(c, c.error, text);
    return AssignmentResult::Failed;
  }
  InterpState& state = p.interpState();
  const int entry = state.findOrCreateVariable(name);
  if (entry < 0) {
    // Names in messages are cut to kVariableNameLength.
    const std::string shown(name.substr(0, kVariableNameLength));
    std::snprintf(text, sizeof text, p.translateFormat("Couldn't create var \"%s\"."), shown.c_str());
    p.fail(c, kErrOutOfMemory, text);
    return AssignmentResult::Failed;
  }
  if (!indexed) {
    state.variable(entry).value = value;
    return AssignmentResult::Assigned;
  }
  // Indexed assignment writes one element, which elementForWrite provides; null means it could not
  // be provided.
  ScriptValue* element = state.elementForWrite(entry, index);
  if (element == nullptr) {
    const std::string shown(name.substr(0, kVariableNameLength));
    std::snprintf(text, sizeof text, p.translateFormat("Out of memory for array/list \"%s\"."),
                  shown.c_str());
    p.fail(c, kErrOutOfMemory, text);
    return AssignmentResult::Failed;
  }
  *element = value;
  return AssignmentResult::Assigned;
}

void RunFrameLine(ScriptProgram& p, ScriptCursor& c) {
  CanFrame frame;
  // The frame is sent only when parsing succeeded; otherwise the parser's error stays on the
  // cursor.
  if (ParseFrameText(p.evaluator(), c, frame) == 0) p.transmitPaced(frame);
}

std::vector<std::string> ListVariablesByName(const InterpState& state) {
  std::vector<int> entries;
  // Slots with an empty name are unused and skipped.
  for (int i = 0; i < kVariableCount; ++i) {
    if (state.variable(i).name[0] != '\0') entries.push_back(i);
  }
  std::sort(entries.begin(), entries.end(),
            [&](int a, int b) { return std::strcmp(state.variable(a).name, state.variable(b).name) < 0; });
  std::vector<std::string> lines{"; List of INTERPRETER VARIABLES by alphabet:"};
  for (int i : entries) {
    char line[256];
    const std::size_t len = formatVariableListingLine(state.variable(i), line, sizeof line);
    // Variables whose listing line comes out empty are left out.
    if (len > 0) lines.emplace_back(line, len);
  }
  return lines;
}

}  // namespace busprobe
