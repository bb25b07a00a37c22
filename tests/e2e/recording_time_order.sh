#!/usr/bin/env bash
# A headless run on the virtual bus (every frame comes back to its sender) sends bursts of frames
# with delays between them while it records and shows the traffic: python-can reads the recorded
# .asc with times that never go back, holding every sent frame and its echo, and the lines on
# standard output run forward in time too.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"
ROUNDS=12

cat > "$WORK/paced.bpr" <<BPR
tx_interval 0.004
i := 0
repeat
  200 (i)
  201 (i)
  202 (i)
  delay 0.013 * (i % 4 + 1)
  i := i + 1
until i >= $ROUNDS
BPR
mkdir -p "$WORK/cfg"
status=0
timeout 60 "$BUSPROBE" --headless --config-dir "$WORK/cfg" --show-traffic --record "$WORK/paced.asc" \
  --run "$WORK/paced.bpr" > "$WORK/run.out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the paced script exited with $status"

/usr/bin/python3 "$E2E_DIR/../traffic/asc_read.py" "$WORK/paced.asc" > "$WORK/read.out" ||
  fail "python-can could not read the recording (status $?)"
"$PY" - "$WORK/read.out" "$WORK/run.out" "$ROUNDS" <<'PY' || fail "recording or shown lines out of time order"
import re, sys
rows = [line.split() for line in open(sys.argv[1])]
rounds = int(sys.argv[3])
times = [float(r[0]) for r in rows]
back = [i for i in range(1, len(times)) if times[i] < times[i - 1]]
if back:
    sys.exit(f"recording goes back in time at message {back[0]}: {times[back[0] - 1]} -> {times[back[0]]}")
sent = sum(1 for r in rows if r[7] == "0")
echoed = sum(1 for r in rows if r[7] == "1")
if sent != 3 * rounds or echoed != 3 * rounds:
    sys.exit(f"{sent} sent and {echoed} received frames recorded, expected {3 * rounds} of each")
if times[-1] - times[0] < 0.013 * 2.5 * (rounds - 1) * 0.9:
    sys.exit(f"the recording spans only {times[-1] - times[0]:.3f} s")
shown = [int(m.group(1)) for m in map(re.compile(r"^(\d{8}): 20[0-2] ").match, open(sys.argv[2])) if m]
if len(shown) != 6 * rounds:
    sys.exit(f"{len(shown)} traffic lines shown, expected {6 * rounds}")
back = [i for i in range(1, len(shown)) if shown[i] < shown[i - 1]]
if back:
    sys.exit(f"shown lines go back in time at line {back[0]}: {shown[back[0] - 1]} -> {shown[back[0]]}")
PY
echo "recording_time_order: all checks passed"
