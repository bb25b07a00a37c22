/*
 * Parses the def_watch and scope script commands and applies them to the watch records held in the
 * sampler's settings. RegisterWatchScriptWords puts one WatchScriptWords object behind both
 * commands. Each call reads its arguments from the cursor with the small readers above the class
 * and reports failures through the program or the cursor. A change to a record sets its changed
 * flag and then calls the subsystem's definitionsChanged, passing true only when the expression or
 * the sampled state differs from the copy taken before the edit. A parse error returns at once,
 * with the error left on the cursor or the program.
 */
#include "app/watch_script_words.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "app/watch_subsystem.h"
#include "interp/script_lex.h"
#include "interp/script_program.h"

namespace busprobe {

namespace {

using lex::atLineEnd;
using lex::consume;
using lex::consumeWord;
using lex::isDigit;
using lex::skipBlanks;

// "=" or ":=" before a value (optional).
void SkipAssign(ScriptCursor& c) {
  // ":=" is tried before "=", and blanks are skipped on both sides, so "x 0.5", "x = 0.5" and "x
  // := 0.5" all leave the cursor on the value.
  skipBlanks(c);
  if (!consume(c, ":=")) consume(c, "=");
  skipBlanks(c);
}

// Only spaces and tabs are removed, so names and expressions cut from the raw text are stored
// without surrounding blanks.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Raw text up to the next "," outside parentheses and quotes, or the end of the statement
// (";", "//", a control character, or a ")" or "}" that closes nothing). The cursor is left on
// the delimiter.
std::string_view RawArgument(ScriptCursor& c) {
  // The cursor is always left on the delimiter, never past it, so callers can test for "," or "}"
  // themselves afterwards.
  const size_t start = c.pos;
  // depth counts open "(" and "[" so that a comma inside a call stays in the argument. For
  // example, "max(a,b), 5" stops on the comma after ")" and returns "max(a,b)". Only at depth 0
  // does a ")" or "}" end the argument.
  int depth = 0;
  bool quoted = false;
  while (!c.atEnd()) {
    const char ch = c.peek();
    // Each '"' toggles quoting, so a ",", ";" or "//" inside a string literal stays part of the
    // argument. Inside quotes, only a control character ends the scan.
    if (ch == '"') quoted = !quoted;
    if (!quoted) {
      if (lex::isControl(ch) || ch == ';' || (ch == '/' && c.peek(1) == '/')) break;
      if (depth == 0 && (ch == ',' || ch == ')' || ch == '}')) break;
      if (ch == '(' || ch == '[') ++depth;
      if (ch == ')' || ch == ']') --depth;
    } else if (lex::isControl(ch)) {
      break;
    }
    ++c.pos;
  }
  // The result is empty when the cursor already stood on a delimiter.
  return Trimmed(c.text.substr(start, c.pos - start));
}

// A text argument: a string literal, or a bare word up to the next "," or the statement's end.
std::string TextArgument(ScriptCursor& c) {
  skipBlanks(c);
  // A literal runs to the next '"' with no escapes. A missing closing quote is accepted, and the
  // text then ends at a control character or at the end.
  if (c.peek() == '"') {
    ++c.pos;
    std::string out;
    while (!c.atEnd() && c.peek() != '"' && !lex::isControl(c.peek())) out += c.text[c.pos++];
    consume(c, "\"");
    return out;
  }
  // A bare word is raw text, so it may hold blanks: "def_watch 1, engine speed, rpm" gives the
  // name "engine speed".
  return std::string(RawArgument(c));
}

// The rest of the statement, up to ";", "//" or the end, trailing blanks removed.
std::string_view RestOfStatement(ScriptCursor& c) {
  // This is used by the component form, so a name there may contain commas. For example,
  // "def_watch 2.name rpm, left" stores "rpm, left".
  skipBlanks(c);
  const size_t start = c.pos;
  while (!atLineEnd(c)) ++c.pos;
  return Trimmed(c.text.substr(start, c.pos - start));
}

class WatchScriptWords {
 public:
  explicit WatchScriptWords(WatchSubsystem& watches) : watches_(watches) {}

  void defWatch(ScriptProgram& p, ScriptCursor& c);
  void scope(ScriptProgram& p, ScriptCursor& c);

 private:
  // The watch or channel number: decimal digits, or a factor (a variable).
  bool readNumber(ScriptProgram& p, ScriptCursor& c, int32_t& n);
  // Success needs both a zero return code and no error left on the cursor.
  bool readFloat(ScriptProgram& p, ScriptCursor& c, double& v) {
    return p.evaluator().evaluateFloat(c, v) == 0 && c.error == 0;
  }
  void fail(ScriptProgram& p, ScriptCursor& c, int code, const char* text) {
    p.fail(c, code, p.translateFormat(text));
  }
  // The format must take exactly one %.*s. The next five characters at most are passed with their
  // length, because a string_view carries no terminating NUL. snprintf cuts the message to 127
  // characters.
  void failWithNext(ScriptProgram& p, ScriptCursor& c, int code, const char* format) {
    char text[128];
    const std::string_view next = c.rest().substr(0, 5);
    std::snprintf(text, sizeof text, p.translateFormat(format), static_cast<int>(next.size()), next.data());
    p.fail(c, code, text);
  }
  // "[n]" or "(n)" at the cursor, if there.
  bool readChannel(ScriptProgram& p, ScriptCursor& c, int32_t& channel, bool& given);
  bool channelInRange(ScriptProgram& p, ScriptCursor& c, int32_t channel);
  void scopeChannel(ScriptProgram& p, ScriptCursor& c, int32_t channel);

  // This indexes without a check; every caller checks the number against kWatchCount first.
  WatchRecord& record(int n) { return watches_.sampler().settings().watches[static_cast<size_t>(n)]; }

  WatchSubsystem& watches_;
};

bool WatchScriptWords::readNumber(ScriptProgram& p, ScriptCursor& c, int32_t& n) {
  skipBlanks(c);
  if (isDigit(c.peek())) {
    // Read by hand: "3.name" is watch 3's name, not the number 3.0 followed by a word.
    int64_t v = 0;
    while (isDigit(c.peek())) {
      v = v * 10 + (c.peek() - '0');
      // The cap keeps any run of digits within int32_t, and the caller's range check then rejects
      // the value.
      if (v > 1000000) v = 1000000;
      ++c.pos;
    }
    n = static_cast<int32_t>(v);
    return true;
  }
  const ScriptValue v = p.evaluator().evaluateFactor(c, 10);
  if (c.error != 0) return false;
  // A value that does not convert to an integer leaves valueToInt's code as the cursor's error.
  if (const int rc = valueToInt(v, n); rc != 0) {
    c.fail(rc);
    return false;
  }
  return true;
}

// Two forms follow the number. The first is a comma list "n, name, expression, min, max", where
// each later part is optional. The second is one component, "n.name", "n.expr", "n.min" or
// "n.max". The comma form notifies even when nothing changed. The component form notifies only
// when the record differs from the copy taken first.
void WatchScriptWords::defWatch(ScriptProgram& p, ScriptCursor& c) {
  int32_t n = 0;
  if (!readNumber(p, c, n)) return;
  if (n < 0 || n >= kWatchCount) {
    fail(p, c, kErrIllegalIndex, "illegal watch number");
    return;
  }
  WatchRecord& w = record(n);
  const WatchRecord before = w;
  skipBlanks(c);
  if (consume(c, ",")) {
    // The name is cut to kWatchNameLength here, while the component form below uses
    // kWatchLongNameLength.
    w.name = CutWatchText(TextArgument(c), kWatchNameLength);
    skipBlanks(c);
    if (consume(c, ",")) {
      skipBlanks(c);
      // The expression is taken as raw text and is not evaluated here.
      w.expression = CutWatchText(RawArgument(c), kWatchScriptExpressionLength);
      skipBlanks(c);
      double v = 0;
      if (consume(c, ",")) {
        if (!readFloat(p, c, v)) return;
        w.scaleMin = v;
        skipBlanks(c);
        if (consume(c, ",")) {
          if (!readFloat(p, c, v)) return;
          w.scaleMax = v;
        }
      }
    }
    w.changed = true;
    watches_.definitionsChanged(w.expression != before.expression || w.sampled() != before.sampled());
    return;
  }
  if (!consume(c, ".")) {
    fail(p, c, kErrUnknownComponent, "expecting watch component");
    return;
  }
  if (consumeWord(c, "name")) {
    w.name = CutWatchText(RestOfStatement(c), kWatchLongNameLength);
  } else if (consumeWord(c, "expr")) {
    w.expression = CutWatchText(RestOfStatement(c), kWatchExprComponentLength);
  } else if (consumeWord(c, "min") || consumeWord(c, "max")) {
    // Both words have three letters, so the three characters before the cursor tell which one
    // matched.
    const bool isMin = c.text.substr(c.pos - 3, 3) == "min";
    SkipAssign(c);
    // "n.min" with nothing after it is accepted and changes nothing.
    if (atLineEnd(c)) return;
    double v = 0;
    if (!readFloat(p, c, v)) return;
    (isMin ? w.scaleMin : w.scaleMax) = v;
  } else {
    fail(p, c, kErrUnknownComponent, "expecting watch component");
    return;
  }
  // An unchanged record gets no changed flag and no definitionsChanged call.
  if (w == before) return;
  w.changed = true;
  watches_.definitionsChanged(w.expression != before.expression || w.sampled() != before.sampled());
}

// With no "[" or "(" at the cursor, this returns true and leaves channel and given untouched, so
// the caller keeps 0 or a number read earlier. A "[" must close with "]", and a "(" with ")".
bool WatchScriptWords::readChannel(ScriptProgram& p, ScriptCursor& c, int32_t& channel, bool& given) {
  const char open = c.peek();
  if (open != '[' && open != '(') return true;
  ++c.pos;
  if (p.evaluator().evaluateInt(c, channel) != 0 || c.error != 0) return false;
  skipBlanks(c);
  if (!consume(c, open == '[' ? "]" : ")")) {
    c.fail(kErrSyntax);
    return false;
  }
  given = true;
  return true;
}

// A channel is a watch number, since scope channel n edits watch record n.
bool WatchScriptWords::channelInRange(ScriptProgram& p, ScriptCursor& c, int32_t channel) {
  if (channel >= 0 && channel < kWatchCount) return true;
  fail(p, c, kErrIllegalIndex, "Illegal scope channel number");
  return false;
}

// The record is built in a copy and assigned only after all four parts have parsed, so a broken
// definition leaves the watch as it was. The expression must be non-empty and fit
// kWatchScriptExpressionLength; unlike in def_watch, a longer one is refused rather than cut.
void WatchScriptWords::scopeChannel(ScriptProgram& p, ScriptCursor& c, int32_t channel) {
  SkipAssign(c);
  if (!consume(c, "{")) {
    fail(p, c, kErrSyntax, "Missing '{' in scope channel definition");
    return;
  }
  WatchRecord& w = record(channel);
  const WatchRecord before = w;
  WatchRecord next = w;
  next.name = CutWatchText(TextArgument(c), kWatchNameLength);
  skipBlanks(c);
  bool ok = consume(c, ",");
  std::string_view expression;
  if (ok) {
    skipBlanks(c);
    expression = RawArgument(c);
    skipBlanks(c);
    ok = !expression.empty() && expression.size() <= kWatchScriptExpressionLength && consume(c, ",");
  }
  double lo = 0, hi = 0;
  if (ok) ok = readFloat(p, c, lo);
  if (ok) {
    skipBlanks(c);
    ok = consume(c, ",") && readFloat(p, c, hi);
  }
  if (!ok) {
    // The cursor's error is cleared, so that this one syntax message replaces whatever error
    // readFloat left.
    c.error = 0;
    fail(p, c, kErrSyntax, "Syntax error in scope channel definition");
    return;
  }
  skipBlanks(c);
  // The closing "}" is optional.
  consume(c, "}");
  next.expression = std::string(expression);
  next.scaleMin = lo;
  next.scaleMax = hi;
  w = next;
  w.changed = true;
  watches_.definitionsChanged(w.expression != before.expression || w.sampled() != before.sampled());
}

// The channel may come before the dot, as in "scope[2].range = 0, 100". After "ch" it may come
// again, as in "scope.ch(2) = {...}", and then the later one wins. When no channel is given, 0 is
// used.
void WatchScriptWords::scope(ScriptProgram& p, ScriptCursor& c) {
  int32_t channel = 0;
  bool given = false;
  if (!readChannel(p, c, channel, given)) return;
  if (c.peek() != '.') {
    failWithNext(p, c, kErrUnknownComponent, "expecting scope-component but found :%.*s");
    return;
  }
  ++c.pos;
  if (consumeWord(c, "ch")) {
    if (!readChannel(p, c, channel, given)) return;
    if (!channelInRange(p, c, channel)) return;
    scopeChannel(p, c, channel);
  } else if (consumeWord(c, "range")) {
    if (!channelInRange(p, c, channel)) return;
    SkipAssign(c);
    double lo = 0, hi = 0;
    if (!readFloat(p, c, lo)) return;
    skipBlanks(c);
    if (!consume(c, ",")) {
      c.fail(kErrMissingArgument);
      return;
    }
    if (!readFloat(p, c, hi)) return;
    WatchRecord& w = record(channel);
    // false is passed here because only the scale changed, not the expression.
    if (w.scaleMin == lo && w.scaleMax == hi) return;
    w.scaleMin = lo;
    w.scaleMax = hi;
    w.changed = true;
    watches_.definitionsChanged(false);
  } else if (consumeWord(c, "timing")) {
    SkipAssign(c);
    double seconds = 0;
    if (!readFloat(p, c, seconds)) return;
    // The window is told only when setInterval returns true.
    if (watches_.sampler().setInterval(seconds)) watches_.definitionsChanged(true);
  } else if (consumeWord(c, "show")) {
    // Without parentheses the mode is 1, which means the plot page. The closing ")" is optional.
    int32_t mode = 1;
    skipBlanks(c);
    if (consume(c, "(")) {
      if (p.evaluator().evaluateInt(c, mode) != 0 || c.error != 0) return;
      skipBlanks(c);
      consume(c, ")");
    }
    watches_.requestShow(mode);
  } else if (consumeWord(c, "run")) {
    watches_.runPlotter();
  } else if (consumeWord(c, "stop")) {
    watches_.stopPlotter();
  } else if (consumeWord(c, "value")) {
    if (!channelInRange(p, c, channel)) return;
    // Accepted and evaluated; what it should set is not settled, so nothing changes.
    SkipAssign(c);
    double ignored = 0;
    if (!readFloat(p, c, ignored)) return;
    skipBlanks(c);
    // The second value is optional.
    if (consume(c, ",")) readFloat(p, c, ignored);
  } else {
    failWithNext(p, c, kErrUnknownComponent, "unknown scope-component :%.*s");
  }
}

}  // namespace

void RegisterWatchScriptWords(WatchSubsystem& watches, ScriptExtensions& table) {
  // The shared_ptr is copied into both lambdas, so the one object lives as long as either command
  // entry. It holds a reference to watches, which must still exist whenever a command runs.
  auto words = std::make_shared<WatchScriptWords>(watches);
  table.addCommand("def_watch", [words](ScriptProgram& p, ScriptCursor& c) { words->defWatch(p, c); });
  table.addCommand("scope", [words](ScriptProgram& p, ScriptCursor& c) { words->scope(p, c); });
}

}  // namespace busprobe
