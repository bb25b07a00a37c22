#!/usr/bin/env bash
# A user-screen script runs headless to its end with the fixed metric, and --user-screen FILE holds
# the screen as the run left it: the window, the text items in drawing order, the buttons and the
# scrollers. A FILE that cannot be written makes the run fail; the option needs --headless.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"

cat > "$WORK/panel.bpr" <<'BPR'
OpenWindow("Test panel", 20, 30, 320, 240, bc=yellow)
MoveTo(8, 8)
print "Pressure:";
print("12.5 bar";)
print " ok"
SetFont("Courier New", 16, 2)
print "BIG"
SetButton(1, "Vent", gosub Vent)
SetButton(3, "Close", CloseWindow)
SetValueScroller(2, limit, 0, 20, gosub Limit)
limit := 15
delay 0.2
print "x =", cursor.x, "y =", cursor.y
BPR

mkdir -p "$WORK/cfg"
status=0
timeout 60 "$BUSPROBE" --headless --config-dir "$WORK/cfg" --run "$WORK/panel.bpr" --user-screen "$WORK/screen.txt" \
  > "$WORK/run.out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the panel script exited with $status"
# A plain print breaks the line (its ";" starts a comment); "(...;)" keeps the cursor behind the
# text. The fixed metric: 8 points are 12 pixels high and 7 wide a character, 16 points 24 and 14.
cat > "$WORK/expected" <<'TXT'
window 20 30 320 240 Test panel
text 8 8 63 12 Pressure:
text 8 20 56 12 12.5 bar
text 64 20 21 12  ok
text 8 32 42 24 BIG
text 8 56 168 24 x = 8 y = 56
button 1 8 165 144 25 Vent
button 3 160 165 144 25 Close
scroller 2 4 208 312 32 limit=15.0
TXT
diff -u "$WORK/expected" "$WORK/screen.txt" > "$WORK/diff.out" || { cat "$WORK/diff.out"; fail "screen file differs"; }
# Everything printed went to the screen.
if grep -q -e 'Pressure' -e 'BIG' "$WORK/run.out"; then fail "print reached the messages window"; fi

status=0
timeout 60 "$BUSPROBE" --headless --config-dir "$WORK/cfg" --run "$WORK/panel.bpr" \
  --user-screen "$WORK/no/such/dir/screen.txt" > "$WORK/bad.out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "an unwritable screen file gave status $status"
grep -q 'Could not write the user screen into' "$WORK/bad.out" || fail "no message for the unwritable file"

status=0
"$BUSPROBE" --config-dir "$WORK/cfg" --user-screen "$WORK/x.txt" > "$WORK/gui.out" 2>&1 || status=$?
[ "$status" != 0 ] || fail "--user-screen without --headless was accepted"
grep -q -- '--user-screen needs --headless' "$WORK/gui.out" || fail "no reason for refusing --user-screen"
echo "PASS"
