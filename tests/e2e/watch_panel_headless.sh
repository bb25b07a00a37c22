#!/usr/bin/env bash
# The watch panel example headless with --user-screen and --watch-csv: no one clicks, so the
# script ends on its own after its bounded wait; the screen holds the panel as drawn at the start
# plus the closing line, and every CSV row has the level at its start value and the wave at the
# start gain times the sine of the row's time.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"
EXAMPLE="$E2E_DIR/../../examples/watch_panel.bpr"

mkdir -p "$WORK/cfg"
status=0
timeout 90 "$BUSPROBE" --headless --config-dir "$WORK/cfg" --run "$EXAMPLE" --user-screen "$WORK/screen.txt" \
  --watch-csv "$WORK/watches.csv" > "$WORK/run.out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the panel script exited with $status"
cat > "$WORK/expected" <<'TXT'
window -1 -1 400 300 Watch panel
text 10 10 217 12 Up/Down step the watch 'level',
text 10 22 238 12 the scroller sets the wave's gain.
text 10 50 63 12 level = 0
text 10 70 84 12 gain  =  2.0
text 10 120 161 12 done: level 0, gain 2.0
button 1 9 225 117 25 Up
button 2 135 225 117 25 Down
button 3 261 225 117 25 Quit
scroller 1 4 268 392 32 gain=2.0
TXT
diff -u "$WORK/expected" "$WORK/screen.txt" > "$WORK/diff.out" || { cat "$WORK/diff.out"; fail "screen file differs"; }

"$PY" - "$WORK/watches.csv" > "$WORK/check.out" 2>&1 <<'PY' || { cat "$WORK/check.out"; fail "CSV check"; }
import csv, math, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))
headers = [i for i, r in enumerate(rows) if r and r[0] == "time_s"]
last = headers[-1]
assert rows[last] == ["time_s", "level", "gain * isin(time, 1000, 100)"], rows[last]
data = rows[last + 1:]
# 200 rounds of 50 ms at a 50 ms interval.
assert len(data) >= 150, "%d rows" % len(data)
def isin(ms):
    return math.trunc(100 * math.sin((ms % 999) * 2 * math.pi / 1000))
for r in data:
    t, level, wave = float(r[0]), float(r[1]), float(r[2])
    assert level == 0, r
    ms = math.trunc(t * 1000 + 1e-4)
    assert wave in (2 * isin(ms), 2 * isin(ms - 1)), (r, 2 * isin(ms))
print("rows", len(data))
PY
echo "PASS"
