#!/usr/bin/env bash
# The plotter headless: a script defines a watch of a sine expression and one whose frame never
# comes, sets a 10 ms interval and runs for a second; --watch-csv records every sample. The CSV
# has the expressions in its header, rows 10 ms apart whose sine values are those of the sample
# times, and an empty column for the failing watch. A file that cannot be created fails the run.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"

cat > "$WORK/watches.bpr" <<'BPR'
def_watch 0, sine, isin(time, 1000, 1000), -1000, 1000
def_watch 1, missing, canrx(181, 0, U16), 0, 100
scope.timing = 0.01
delay 1
print "watched"
BPR

mkdir -p "$WORK/cfg"
status=0
timeout 60 "$BUSPROBE" --headless --config-dir "$WORK/cfg" --watch-csv "$WORK/watches.csv" \
  --run "$WORK/watches.bpr" > "$WORK/run.out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the run exited with $status"
grep -qx "watched" "$WORK/run.out" || fail "the script did not run to its end"
[ -s "$WORK/watches.csv" ] || fail "no CSV written"

"$PY" - "$WORK/watches.csv" > "$WORK/check.out" 2>&1 <<'PY' || { cat "$WORK/check.out"; fail "CSV check"; }
import csv, math, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))
headers = [i for i, r in enumerate(rows) if r and r[0] == "time_s"]
assert headers and headers[0] == 0, "the file starts with a header row"
last = headers[-1]
assert rows[last] == ["time_s", "isin(time, 1000, 1000)", "canrx(181, 0, U16)"], rows[last]
data = rows[last + 1:]
assert len(data) >= 50, "%d rows in a second at 10 ms" % len(data)
def isin(ms):
    return math.trunc(1000 * math.sin((ms % 999) * 2 * math.pi / 1000))
previous = None
for r in data:
    assert len(r) == 3, r
    t = float(r[0])
    assert r[2] == "", "the failing watch's column is empty: %r" % r
    v = float(r[1])
    # The time column is rounded to microseconds; the program truncated the exact sample time.
    ms = math.trunc(t * 1000 + 1e-4)
    assert min(abs(v - isin(ms)), abs(v - isin(ms - 1))) <= 1, (t, v, isin(ms))
    if previous is not None:
        assert abs(t - previous - 0.01) < 1e-5, (previous, t)
    previous = t
print("rows", len(data))
PY

status=0
timeout 60 "$BUSPROBE" --headless --config-dir "$WORK/cfg" --watch-csv "$WORK/no/such/dir/w.csv" \
  --run "$WORK/watches.bpr" > "$WORK/bad.out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "an uncreatable CSV file gave status $status, expected 1"
grep -q "w.csv" "$WORK/bad.out" || fail "no line names the file that could not be created"
echo "PASS"
