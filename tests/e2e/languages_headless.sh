#!/usr/bin/env bash
# The language of a headless run: its messages come in German with Language=de (built-in table),
# in English with en, and from a translation file given by path, which replaces the built-in table
# and whose bad lines are reported. The message provoked is the start-up's answer to a file
# argument that no part of the program opens.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"

english='Cannot open "notes.xyz": no part of this program opens such files.'
german='Kann "notes.xyz" nicht öffnen: kein Teil dieses Programms öffnet solche Dateien.'

run() {  # name busprobe-options...: a short run that must end with status 0
  local name=$1 status=0
  shift
  start_busprobe "$name" --exit-after 0.5 "$@" notes.xyz
  finish "$BUSPROBE_PID" 60 "the run $name" || status=$?
  [ "$status" = 0 ] || fail "the run $name ended with status $status"
}

# German from the configuration; the key stays as it was.
mkdir -p "$WORK/de"
printf '%s\n' '[MainWindow]' 'Language=de' > "$WORK/de/NVK_Busprobe.ini"
run de
grep -qxF "$german" "$WORK/de.out" || fail "Language=de did not print the German text"
grep -qF "$english" "$WORK/de.out" && fail "Language=de printed the English text"
grep -qx 'Language=de' "$WORK/de/NVK_Busprobe.ini" || fail "the stored language changed"

# English: not a word of the German text.
mkdir -p "$WORK/en"
printf '%s\n' '[MainWindow]' 'Language=en' > "$WORK/en/NVK_Busprobe.ini"
run en
grep -qxF "$english" "$WORK/en.out" || fail "Language=en did not print the English text"
grep -qF 'nicht öffnen' "$WORK/en.out" && fail "Language=en printed German"

# German for this run only: the stored English stays.
run en --language 49
grep -qxF "$german" "$WORK/en.out" || fail "--language 49 did not print the German text"
grep -qx 'Language=en' "$WORK/en/NVK_Busprobe.ini" || fail "--language was stored"

# A translation file with CR LF line ends, one bad line, and a text of its own for the message; it
# replaces the built-in table, so the load message (which it does not hold) stays English.
printf '%s\r\n' '; a test translation' ':Cannot open "%s": no part of this program opens such files.' \
  'd:"%s" -- unbekannte Dateiart' 'this line is no table entry' ':Unused' 'de:Unbenutzt' > "$WORK/mine.txt"
run file --language de --language-file "$WORK/mine.txt"
expect "$WORK/file.out" "Loaded translation file  \"$WORK/mine.txt\" ." 1
expect "$WORK/file.out" 'TranslateString: Bad table entry, line 4, "this line is no table entry" .' 1
[ "$(grep -c 'Bad table entry' "$WORK/file.out")" = 1 ] || fail "the bad line was not reported exactly once"
expect "$WORK/file.out" '"notes.xyz" -- unbekannte Dateiart' 1

# A known file of the configuration that is too small is not loaded, and the run says so (in
# German: the built-in table stays in use).
mkdir -p "$WORK/small"
printf 'x\n' > "$WORK/small/tiny.txt"
printf '%s\n' '[MainWindow]' 'Language=de' '[LanguageFiles]' 'Language0=de' 'Path0=tiny.txt' \
  > "$WORK/small/NVK_Busprobe.ini"
run small
expect "$WORK/small.out" "Übersetzungsdatei  \"$WORK/small/tiny.txt\" nicht geladen: sie hat 2 Bytes" 1
grep -qxF "$german" "$WORK/small.out" || fail "the built-in table was not in use after the refused file"
echo "ok"
