#!/usr/bin/python3
"""Collects the message texts of the program from the one place each has in the code, and checks
that the built-in translation table has a German row for every one.

A message text is a string literal given
  - as the format of the messages window's output (PrintMessage, PrintSdoMessage, PrintCanMessage,
    QueueCanMessage) or of a function that passes its format on to them (the SDO engine's
    sdoMessage, the CAN layer's setError);
  - as the title or text of a question to the user (askYesNo, askYesNoCancel, showMessageBox,
    enterString, enterText, enterNumber);
  - to an explicit translator call: translate("..."), translateFormat("..."), Translate("..."),
    tr("...") and a caption made anew, text("...").
Adjacent literals are joined (also across lines), escapes are resolved, and both branches of a
literal "a" : "b" choice are taken. Texts of two characters or fewer are never translated and are
left out, as is a leading "_".

A literal given to the messages window's printText (which prints its text as it stands) is a
message that bypasses the translator: it is listed too, as English a German user would meet.

  collect-texts.py [--root DIR]            prints every text with the places it comes from
  collect-texts.py [--root DIR] --missing  prints the texts without a German row and the texts
                                           printed untranslated; exit status 1 when there is one
"""

import argparse
import os
import re
import sys

# Call name -> index of every argument that is a message text.
CALLS = {
    "PrintMessage": (0,),
    "PrintSdoMessage": (1,),
    "PrintCanMessage": (0,),
    "QueueCanMessage": (0,),
    "sdoMessage": (0,),
    "setError": (0,),
    "askYesNo": (0, 1),
    "askYesNoCancel": (0, 1),
    "showMessageBox": (0, 1),
    "enterString": (0, 1),
    "enterText": (0, 1),
    "enterNumber": (0, 1),
    "translate": (0,),
    "translateFormat": (0,),
    "Translate": (0,),
    "tr": (0,),
    "TranslatedText": (1,),
    "FormatTranslated": (1,),
    "text": (0,),
}

# Calls that print their argument as it stands: a literal there is never translated.
UNTRANSLATED_CALLS = {"printText": 0}

# Where the program's code is; the GUI's window captions are checked by its own test.
SOURCE_DIRS = ("src",)
SUFFIXES = (".cpp", ".h")

SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "a": "\a", "b": "\b", "f": "\f", "v": "\v",
                  "\\": "\\", "'": "'", '"': '"', "?": "?", "0": "\0"}


def strip_comments(code):
    """The code with comments replaced by spaces (line breaks kept), literals left whole."""
    out = []
    i, n = 0, len(code)
    while i < n:
        c = code[i]
        if code.startswith("//", i):
            j = code.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif code.startswith("/*", i):
            j = code.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", code[i:j]))
            i = j
        elif c == 'R' and code.startswith('R"', i) and (i == 0 or not (code[i - 1].isalnum() or code[i - 1] == "_")
                                                         or code[i - 2:i] == "u8"):
            m = re.match(r'R"([^(\s]*)\(', code[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = code.find(")" + m.group(1) + '"', i)
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append(code[i:end])
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and code[j] != c and code[j] != "\n":
                j += 2 if code[j] == "\\" else 1
            out.append(code[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def decode(body):
    """The bytes of a literal's body with its escapes resolved (the source is UTF-8; \\x and octal
    escapes give single bytes)."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\" or i + 1 >= len(body):
            out += c.encode("utf-8", "surrogateescape")
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
            digits = m.group(0) if m else ""
            out += bytes([int(digits, 16) & 0xFF]) if digits else b"x"
            i += 2 + len(digits)
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out += bytes([int(m.group(0), 8) & 0xFF])
            i += 1 + len(m.group(0))
        else:
            out += SIMPLE_ESCAPES.get(e, e).encode("utf-8", "surrogateescape")
            i += 2
    return bytes(out)


LITERAL = re.compile(r'\s*(?:u8|u|U|L)?(?:R"([^(\s]*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)")', re.S)


def literal_sequence(text):
    """The joined value when `text` is nothing but adjacent string literals, else None."""
    pos, parts = 0, []
    while True:
        m = LITERAL.match(text, pos)
        if not m:
            break
        raw = m.group(2)
        parts.append(raw.encode("utf-8", "surrogateescape") if raw is not None else decode(m.group(3)))
        pos = m.end()
    if not parts or text[pos:].strip():
        return None
    # Bytes written as escapes (\xC3\xA4) are UTF-8 like the rest of the source.
    return b"".join(parts).decode("utf-8", "replace")


def split_arguments(code, open_paren):
    """The top-level arguments of the call whose "(" is at open_paren, or None when unbalanced."""
    depth, start, args = 0, open_paren + 1, []
    i, n = open_paren, len(code)
    while i < n:
        c = code[i]
        if c in "\"'":
            j = i + 1
            while j < n and code[j] != c:
                j += 2 if code[j] == "\\" else 1
            i = j + 1
            continue
        if code.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', code[i:])
            if m:
                end = code.find(")" + m.group(1) + '"', i)
                i = n if end < 0 else end + len(m.group(1)) + 2
                continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append(code[start:i])
                return args
        elif c == "," and depth == 1:
            args.append(code[start:i])
            start = i + 1
        i += 1
    return None


def texts_of_argument(arg):
    """The literal texts an argument gives: all of it a literal, or a choice between literals."""
    value = literal_sequence(arg)
    if value is not None:
        return [value]
    # cond ? "a" : "b" (each branch a literal sequence); the condition has no literal of its own.
    m = re.match(r'^([^"?]*)\?(.*)$', arg, re.S)
    if m:
        branches = m.group(2)
        depth = 0
        for i, c in enumerate(branches):
            if c in "([{":
                depth += 1
            elif c in ")]}":
                depth -= 1
            elif c == ":" and depth == 0 and branches[i - 1:i + 1] != "::" and branches[i:i + 2] != "::":
                a, b = literal_sequence(branches[:i]), literal_sequence(branches[i + 1:])
                return [t for t in (a, b) if t is not None]
    return []


CALL = re.compile(r"(?:([A-Za-z_][A-Za-z0-9_]*)\s*(?:\.|->)\s*)?(?<![A-Za-z0-9_])(" +
                  "|".join(sorted(list(CALLS) + list(UNTRANSLATED_CALLS), key=len, reverse=True)) + r")\s*\(")


def leading_literal(arg):
    """The literal an argument starts with ("text" + name ...), or None."""
    m = LITERAL.match(arg)
    if not m:
        return None
    end = m.end()
    while True:
        n = LITERAL.match(arg, end)
        if not n:
            break
        end = n.end()
    rest = arg[end:].strip()
    if rest and not rest.startswith("+"):
        return None
    return literal_sequence(arg[:end])


def translating_call(name, receiver, rel):
    """False for the names that also belong to calls that translate nothing."""
    if name == "text":
        # Settings visitors have a text() too; only the caption helper translates.
        return receiver is not None and "aption" in receiver
    if name == "tr":
        # Qt's tr() is not the program's translator; the core's tr() helpers are.
        return not rel.startswith(os.path.join("src", "gui"))
    return True


def collect_file(path, rel, found, untranslated=None):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        code = strip_comments(f.read())
    for m in CALL.finditer(code):
        if m.group(2) in UNTRANSLATED_CALLS:
            args = split_arguments(code, m.end() - 1)
            index = UNTRANSLATED_CALLS[m.group(2)]
            if untranslated is not None and args is not None and index < len(args):
                text = leading_literal(args[index])
                if text is not None and len(text) > 2:
                    line = code.count("\n", 0, m.start()) + 1
                    untranslated.setdefault(text, []).append("%s:%d" % (rel, line))
            continue
        if not translating_call(m.group(2), m.group(1), rel):
            continue
        # A declaration or definition names types before its parameters: no literal there.
        args = split_arguments(code, m.end() - 1)
        if args is None:
            continue
        line = code.count("\n", 0, m.start()) + 1
        for index in CALLS[m.group(2)]:
            if index >= len(args):
                continue
            for text in texts_of_argument(args[index]):
                if text.startswith("_"):
                    text = text[1:]
                if len(text) <= 2:
                    continue
                found.setdefault(text, []).append("%s:%d" % (rel, line))


def collect(root, untranslated=None):
    """The message texts, each with its places; `untranslated` (a dict) receives the literals
    printed as they stand."""
    found = {}
    for top in SOURCE_DIRS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SUFFIXES):
                    path = os.path.join(dirpath, name)
                    collect_file(path, os.path.relpath(path, root), found, untranslated)
    return found


def unescape_table_text(text):
    return re.sub(r"\\([nrt])", lambda m: {"n": "\n", "r": "\r", "t": "\t"}[m.group(1)], text)


def german_texts(root):
    """The English texts that have a German row in the built-in table (its files in name order)."""
    tables = os.path.join(root, "src", "i18n", "tables")
    english, have = None, set()
    for name in sorted(os.listdir(tables)):
        if not name.endswith(".txt"):
            continue
        with open(os.path.join(tables, name), encoding="utf-8") as f:
            for line in f.read().split("\n"):
                line = line.rstrip("\r")
                if line.startswith(":"):
                    english = unescape_table_text(line[1:])
                elif english is not None and (line.startswith("de:") or line.startswith("d:")):
                    have.add(english)
    return have


def shown(text):
    return '"' + text.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t") + '"'


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--missing", action="store_true", help="list the texts without a German row")
    options = parser.parse_args()
    untranslated = {}
    found = collect(options.root, untranslated)
    if not options.missing:
        for text in sorted(found):
            print("%s  // %s" % (shown(text), ", ".join(found[text])))
        print("%d texts" % len(found), file=sys.stderr)
        return 0
    have = german_texts(options.root)
    missing = sorted(t for t in found if t not in have)
    if missing:
        print("Message texts without a German row in src/i18n/tables:")
    for text in missing:
        print("%s  // %s" % (shown(text), ", ".join(found[text])))
    if untranslated:
        print("Texts printed untranslated (printText prints its text as it stands; print a format instead):")
    for text in sorted(untranslated):
        print("%s  // %s" % (shown(text), ", ".join(untranslated[text])))
    print("%d of %d message texts have no German row; %d texts are printed untranslated" %
          (len(missing), len(found), len(untranslated)), file=sys.stderr)
    return 1 if missing or untranslated else 0


if __name__ == "__main__":
    sys.exit(main())
