/*
 * Implements the user screen's script words. Each word builds an Arguments reader on the script
 * cursor and reads its values in a fixed order with the program's evaluator, the text readers or
 * named keys. It then closes the optional parenthesis and changes the screen, the traffic lists or
 * the messages log. A failed read returns at once, leaving the screen unchanged. One shared Words
 * object serves every registered command and the cursor factor.
 */
#include "app/user_screen_words.h"

#include <cstdio>
#include <string>

#include "interp/script_lex.h"
#include "interp/script_program.h"
#include "traffic/traffic_display.h"
#include "traffic/traffic_paths.h"

namespace busprobe {

namespace {

using lex::atLineEnd;
using lex::consume;
using lex::isControl;
using lex::isIdentChar;
using lex::skipBlanks;

// The argument list of a word: parenthesised or not; the ")" is optional.
struct Arguments {
  // When "(" is present, atEnd stops at ")" and close() consumes it; a list without parentheses
  // ends at ":" or at the line end.
  explicit Arguments(ScriptCursor& c) : c(c) {
    skipBlanks(c);
    parenthesised = consume(c, "(");
    skipBlanks(c);
  }
  // Nothing (more) to read: the ")", the end of the statement or the next one.
  bool atEnd() const { return (parenthesised && c.peek() == ')') || atLineEnd(c) || c.peek() == ':'; }
  // A missing comma ends the list; the caller then closes it.
  bool next() {
    skipBlanks(c);
    if (!consume(c, ",")) return false;
    skipBlanks(c);
    return true;
  }
  void close() {
    skipBlanks(c);
    if (parenthesised) consume(c, ")");
  }

  ScriptCursor& c;
  bool parenthesised = false;
};

void TrimRight(std::string& text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
}

// A string literal (\" is a quote) or a bare word up to the next ",", ")" or the statement's end.
std::string ReadText(Arguments& a, std::size_t limit) {
  ScriptCursor& c = a.c;
  std::string out;
  // Inside quotes, \" becomes a quote and control characters are dropped, so "Hi \"you\"" gives Hi
  // "you". An unterminated string runs to the end of the text.
  if (c.peek() == '"') {
    ++c.pos;
    while (!c.atEnd() && c.peek() != '"') {
      char ch = c.peek();
      if (ch == '\\' && c.peek(1) == '"') {
        ch = '"';
        ++c.pos;
      }
      if (!isControl(ch)) out += ch;
      ++c.pos;
    }
    consume(c, "\"");
  } else {
    // A bare word stops at ',', ')' or the line end, and at ':' only outside parentheses;
    // `OpenWindow My title , 10` gives "My title" once trailing blanks are trimmed.
    while (!c.atEnd() && c.peek() != ',' && c.peek() != ')' && !atLineEnd(c) &&
           (a.parenthesised || c.peek() != ':')) {
      out += c.peek();
      ++c.pos;
    }
    TrimRight(out);
  }
  // Cut only after the whole text has been read, so the cursor still moves past all of it.
  if (out.size() > limit) out.resize(limit);
  return out;
}

// A command text as it stands: up to the ")" that closes the argument list (outside quotes and
// nested parentheses), else up to a comment or the end of the line. The ")" is consumed.
std::string ReadCommandText(Arguments& a, std::size_t limit) {
  ScriptCursor& c = a.c;
  // Scans the raw text rather than reading tokens, so a command keeps its quotes, nested
  // parentheses, commas and ':' verbatim. For example, `SetButton(1, Go, x = f(2))` gives "x =
  // f(2)" and consumes the final ")".
  const std::size_t start = c.pos;
  std::size_t end = c.text.size();
  bool closed = false;
  bool quoted = false;
  int depth = 0;
  for (std::size_t p = start; p < c.text.size(); ++p) {
    const char ch = c.text[p];
    // A quote toggles the quoted state, so "//" or ")" inside a string does not end the command.
    if (ch == '"') quoted = !quoted;
    if (quoted) continue;
    if (ch == '/' && p + 1 < c.text.size() && c.text[p + 1] == '/') {
      end = p;
      break;
    }
    // Without parentheses only a "//" comment or the end of the text ends the command, so it takes
    // the rest of the line, ':' included.
    if (!a.parenthesised) continue;
    if (ch == '(') ++depth;
    // A ")" met at depth 0 closes the argument list; a deeper one only steps out of a nested pair.
    if (ch == ')' && depth-- == 0) {
      end = p;
      closed = true;
      break;
    }
  }
  std::string out(c.text.substr(start, end - start));
  TrimRight(out);
  // With a closing ")" the cursor moves past it; otherwise it stops at the comment or the end of
  // the text.
  c.pos = closed ? end + 1 : end;
  a.parenthesised = false;  // nothing left to close
  if (out.size() > limit) out.resize(limit);
  return out;
}

// "x1=", "w :=" ... before a value: the key (consumed with its operator) or empty.
std::string_view NamedKey(ScriptCursor& c, std::initializer_list<std::string_view> keys) {
  // Looks ahead without consuming unless a key matches. "w := 200" returns "w" with the cursor on
  // "200", while "w == 3" or "width=5" restore the position and return empty, so the value is read
  // positionally.
  const std::size_t start = c.pos;
  std::size_t n = 0;
  while (isIdentChar(c.peek(n))) ++n;
  const std::string_view word = c.text.substr(start, n);
  for (std::string_view key : keys) {
    if (word != key) continue;
    c.pos += n;
    skipBlanks(c);
    if (consume(c, ":=") || (c.peek() == '=' && c.peek(1) != '=' && consume(c, "="))) {
      skipBlanks(c);
      return key;
    }
    break;
  }
  c.pos = start;
  return {};
}

bool ReadInt(ScriptProgram& p, ScriptCursor& c, int32_t& out) {
  // The evaluator returns 0 on success; any other result makes the word return early.
  return p.evaluator().evaluateInt(c, out) == 0;
}

// A colour: the colour names are allowed here.
bool ReadColour(ScriptProgram& p, ScriptCursor& c, int32_t& out) {
  // The flags are saved and restored, so colour names are accepted only in this one expression.
  const uint32_t flags = c.flags;
  c.flags |= kCursorColourNames;
  const bool ok = ReadInt(p, c, out);
  c.flags = flags;
  return ok;
}

bool ReadFloat(ScriptProgram& p, ScriptCursor& c, double& out) {
  return p.evaluator().evaluateFloat(c, out) == 0;
}

class Words {
 public:
  explicit Words(UserScreenWordParts parts)
      : s_(parts.session), traffic_(parts.traffic), messages_(parts.messages) {}

  void openWindow(ScriptProgram& p, ScriptCursor& c, bool modal) {
    UserScreenOpening o;
    o.modal = modal;
    Arguments a(c);
    int positional = 0;
    bool first = true;
    if (!a.atEnd()) {
      do {
        // The first unnamed argument is the title and later unnamed ones fill x1, y1, w, h. For
        // example, `OpenWindow("Panel", 10, 20, w=300)` sets the title "Panel", x 10, y 20 and
        // width 300.
        const std::string_view key = NamedKey(c, {"x1", "y1", "w", "h", "fc", "bc"});
        int32_t v = 0;
        if (key == "fc" || key == "bc") {
          if (!ReadColour(p, c, v)) return;
          (key == "fc" ? o.textColour : o.backgroundColour) = v;
        } else if (!key.empty()) {
          if (!ReadInt(p, c, v)) return;
          (key == "x1" ? o.x : key == "y1" ? o.y : key == "w" ? o.width : o.height) = v;
        } else if (first) {
          o.title = ReadText(a, kUserScreenTitleChars);
        } else {
          // x1, y1, w, h in this order; a fifth is a mistake.
          if (positional == 4) {
            c.fail(kErrSyntax);
            return;
          }
          if (!ReadInt(p, c, v)) return;
          // `positional` counts only unnamed numbers, so named keys do not advance the slots.
          int* slots[] = {&o.x, &o.y, &o.width, &o.height};
          *slots[positional++] = v;
        }
        first = false;
      } while (a.next());
    }
    a.close();
    // The window opens even with no arguments, using the defaults of UserScreenOpening.
    s_.screen().open(o);
    s_.changed();
  }

  void closeWindow(ScriptCursor& c) {
    Arguments a(c);
    a.close();
    s_.screen().close();
    s_.changed();
  }

  void moveTo(ScriptProgram& p, ScriptCursor& c) {
    // Coordinates that are left out keep the current cursor position; MoveTo(5) changes only x.
    int32_t x = s_.screen().cursorX();
    int32_t y = s_.screen().cursorY();
    Arguments a(c);
    if (!a.atEnd()) {
      if (!ReadInt(p, c, x)) return;
      if (a.next() && !ReadInt(p, c, y)) return;
    }
    a.close();
    s_.screen().moveTo(x, y);
  }

  void setFont(ScriptProgram& p, ScriptCursor& c) {
    Arguments a(c);
    std::string name;
    int32_t size = 0;
    int32_t style = 0;
    if (!a.atEnd()) {
      name = ReadText(a, kFontNameChars);
      // Values that are left out reach the screen as an empty name and a size and style of 0.
      if (a.next() && (!ReadInt(p, c, size) || (a.next() && !ReadInt(p, c, style)))) return;
    }
    a.close();
    s_.screen().setFont(name, size, style);
  }

  void setButton(ScriptProgram& p, ScriptCursor& c) {
    Arguments a(c);
    int32_t n = 1;
    std::string caption;
    std::string command;
    if (!a.atEnd()) {
      if (!ReadInt(p, c, n)) return;
      // The range is checked before the caption is read, so an illegal number stops the word with
      // kErrIllegalIndex.
      if (n < 1 || n > kUserScreenButtons) {
        p.fail(c, kErrIllegalIndex, p.translate("illegal button number"));
        return;
      }
      if (a.next()) {
        caption = ReadText(a, kButtonCaptionChars);
        // The command is read last and raw, so it takes the rest of the argument list, commas
        // included.
        if (a.next()) command = ReadCommandText(a, kButtonCommandChars);
      }
    }
    a.close();
    s_.screen().setButton(n, caption, command);
    s_.changed();
  }

  void setValueScroller(ScriptProgram& p, ScriptCursor& c) {
    Arguments a(c);
    int32_t n = 1;
    std::string name;
    double min = 0;
    double max = 0;
    std::string command;
    if (!a.atEnd()) {
      if (!ReadInt(p, c, n)) return;
      // Same range check as for buttons, against kUserScreenScrollers.
      if (n < 1 || n > kUserScreenScrollers) {
        p.fail(c, kErrIllegalIndex, p.translate("illegal scroller number"));
        return;
      }
      if (a.next()) {
        name = ReadText(a, kScrollerNameChars);
        if (a.next()) {
          if (!ReadFloat(p, c, min)) return;
          if (a.next()) {
            if (!ReadFloat(p, c, max)) return;
            // As with buttons, the command takes everything up to the closing ")".
            if (a.next()) command = ReadCommandText(a, kScrollerCommandChars);
          }
        }
      }
    }
    a.close();
    s_.screen().setScroller(n, name, min, max, command);
    s_.changed();
  }

  void clearScreen(ScriptProgram& p, ScriptCursor& c) {
    Arguments a(c);
    int32_t mode = 0;
    if (!a.atEnd() && !ReadInt(p, c, mode)) return;
    a.close();
    // Mode 0 clears the screen in its current colours, 1 and 2 erase the kRxList and kTxList
    // traffic lists, and 3 empties the messages log; other modes do nothing. Only mode 0 notifies
    // kUserScreen here.
    switch (mode) {
      case 0: {
        UserScreen& screen = s_.screen();
        screen.clear(screen.textColour(), screen.backgroundColour());
        s_.changed();
        break;
      }
      case 1:
        traffic_.EraseList(TrafficPaths::kRxList);
        break;
      case 2:
        traffic_.EraseList(TrafficPaths::kTxList);
        break;
      case 3:
        messages_.clear();
        break;
      default:
        break;
    }
  }

  void clearToEndOfLine(ScriptProgram& p, ScriptCursor& c) {
    Arguments a(c);
    // Without an argument, the line is cleared in the screen's background colour.
    int32_t colour = static_cast<int32_t>(s_.screen().backgroundColour());
    if (!a.atEnd() && !ReadColour(p, c, colour)) return;
    a.close();
    s_.screen().clearToEndOfLine(colour);
    s_.changed();
  }

  ScriptValue cursor(ScriptCursor& c) {
    // A plain `cursor` or an unknown component gives -1, and the component is consumed even when
    // unknown; cursor.x and cursor.y give the cursor's position.
    int32_t value = -1;
    if (consume(c, ".")) {
      std::size_t n = 0;
      while (isIdentChar(c.peek(n))) ++n;
      const std::string_view component = c.text.substr(c.pos, n);
      c.pos += n;
      if (component == "x") value = s_.screen().cursorX();
      if (component == "y") value = s_.screen().cursorY();
    }
    return ScriptValue::integer(value);
  }

 private:
  UserScreenSession& s_;
  TrafficDisplay& traffic_;
  MessageLog& messages_;
};

}  // namespace

void RegisterUserScreenWords(ScriptExtensions& table, UserScreenWordParts parts) {
  // One Words instance is held through shared_ptr by every registered lambda, so it lives as long
  // as any of them.
  auto words = std::make_shared<Words>(parts);
  table.addCommand("OpenWindow",
                   [words](ScriptProgram& p, ScriptCursor& c) { words->openWindow(p, c, false); });
  table.addCommand("ModalWindow",
                   [words](ScriptProgram& p, ScriptCursor& c) { words->openWindow(p, c, true); });
  table.addCommand("CloseWindow", [words](ScriptProgram&, ScriptCursor& c) { words->closeWindow(c); });
  table.addCommand("MoveTo", [words](ScriptProgram& p, ScriptCursor& c) { words->moveTo(p, c); });
  table.addCommand("SetFont", [words](ScriptProgram& p, ScriptCursor& c) { words->setFont(p, c); });
  table.addCommand("SetButton", [words](ScriptProgram& p, ScriptCursor& c) { words->setButton(p, c); });
  table.addCommand("SetValueScroller",
                   [words](ScriptProgram& p, ScriptCursor& c) { words->setValueScroller(p, c); });
  table.addCommand("ClearScreen", [words](ScriptProgram& p, ScriptCursor& c) { words->clearScreen(p, c); });
  table.addCommand("ClearEOL", [words](ScriptProgram& p, ScriptCursor& c) { words->clearToEndOfLine(p, c); });
  table.addFactor("cursor", [words](ExpressionEvaluator&, ScriptCursor& c) { return words->cursor(c); });
}

}  // namespace busprobe
