#!/usr/bin/env bash
# busprobe-remote against a headless busprobe on the virtual bus (every frame sent comes back as
# received): status; a listener on 0x100..0x1FF; a frame sent through the socket shows as a sent
# line of --show-traffic and reaches the listener from the bus; eval runs print and gives its text
# (and an error text as a failure); exec starts the instance's script sending frames inside and
# outside the range, and the listener prints exactly those inside, as candump lines that
# python-can reads back to the same frames. With no copy running, the exit status is 2.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"
REMOTE="$(dirname "$BUSPROBE")/busprobe-remote"
[ -x "$REMOTE" ] || fail "no busprobe-remote beside $BUSPROBE"
# The sockets of this test's copies, and of no other test's.
mkdir -p "$WORK/runtime"
export XDG_RUNTIME_DIR="$WORK/runtime"

remote() {  # name args...: runs busprobe-remote on the instance's directory; sets STATUS
  local name=$1
  shift
  STATUS=0
  timeout 30 "$REMOTE" --config-dir "$WORK/inst" "$@" > "$WORK/$name.out" 2> "$WORK/$name.err" || STATUS=$?
}

remote none status
[ "$STATUS" = 2 ] || fail "status with no copy running gave exit status $STATUS, not 2"
grep -q "no busprobe reachable on configuration directory $WORK/inst as instance 0" "$WORK/none.err" ||
  fail "no reason given: $(cat "$WORK/none.err")"

# The script waits until it is told to go, then sends frames on both sides of the range.
cat > "$WORK/frames.bpr" <<'BPR'
tx_interval 0.01
go := 0
while go == 0
  delay 0.02
endwhile
0FF 01
100 02
200 04
1FF 03
7FF 06
150 05
400 07
wcan(400, 1, 07)
print "frames sent"
BPR
start_busprobe inst --show-traffic --run "$WORK/frames.bpr" --exit-after 60
INST_PID=$BUSPROBE_PID
expect "$WORK/inst.out" "CAN: UCAN_Init successful." "$READY_SECS" "$INST_PID"

remote status status
[ "$STATUS" = 0 ] || fail "status gave exit status $STATUS: $(cat "$WORK/status.err")"
grep -qxF "answers: yes (0x82000001)" "$WORK/status.out" || fail "status: $(cat "$WORK/status.out")"

"$REMOTE" --config-dir "$WORK/inst" listen 100 1FF --count 4 > "$WORK/listen.out" 2> "$WORK/listen.err" &
LISTEN_PID=$!
E2E_PIDS+=("$LISTEN_PID")
expect "$WORK/listen.err" "busprobe-remote: listening to 00000100..000001FF" "$READY_SECS" "$LISTEN_PID"

remote send send 123 11 22 33
[ "$STATUS" = 0 ] || fail "send gave exit status $STATUS: $(cat "$WORK/send.err")"
[ ! -s "$WORK/send.out" ] || fail "send printed something: $(cat "$WORK/send.out")"
wait_for_re "$WORK/inst.out" '^[0-9]{8}: 123 11 22 33 +;\[T\]$' "$READY_SECS" "$INST_PID" ||
  fail "the frame sent through the socket is not among the sent lines"

remote eval eval '"go=%d sum=%d", go, 2 + 3'
[ "$STATUS" = 0 ] || fail "eval gave exit status $STATUS: $(cat "$WORK/eval.err")"
[ "$(cat "$WORK/eval.out")" = "go=0 sum=5" ] || fail "eval printed \"$(cat "$WORK/eval.out")\""
remote eval_error eval '"%d", 1.5'
[ "$STATUS" = 1 ] || fail "eval of a bad format gave exit status $STATUS, not 1"
grep -qF "types incompatible in print-cmd" "$WORK/eval_error.err" || fail "eval error: $(cat "$WORK/eval_error.err")"

remote exec exec 'go := 1'
[ "$STATUS" = 0 ] || fail "exec gave exit status $STATUS: $(cat "$WORK/exec.err")"
finish "$LISTEN_PID" "$READY_SECS" "the listener" || fail "the listener ended with exit status $?"
expect "$WORK/inst.out" "frames sent" "$READY_SECS" "$INST_PID"

sed -E 's/^\([0-9]+\.[0-9]{6}\) //' "$WORK/listen.out" > "$WORK/listen.frames"
printf '%s\n' "can0 123#112233" "can0 100#02" "can0 1FF#03" "can0 150#05" > "$WORK/expected"
diff -u "$WORK/expected" "$WORK/listen.frames" || fail "the listener did not print exactly the frames of its range"
grep -qvE '^\([0-9]{10}\.[0-9]{6}\) can0 ' "$WORK/listen.out" && fail "a line without candump's time and interface"

/usr/bin/python3 - "$WORK/listen.out" <<'PY' || fail "python-can did not read the listener's lines back"
import sys
import can
got = [(m.arbitration_id, m.is_extended_id, bytes(m.data), m.channel) for m in can.CanutilsLogReader(sys.argv[1])]
want = [(0x123, False, b"\x11\x22\x33", "can0"), (0x100, False, b"\x02", "can0"),
        (0x1FF, False, b"\x03", "can0"), (0x150, False, b"\x05", "can0")]
if got != want:
    sys.exit("python-can read %r" % (got,))
PY

finish "$INST_PID" "$READY_SECS" "the instance after its script" || fail "the instance ended with exit status $?"
remote after status
[ "$STATUS" = 2 ] || fail "status after the instance ended gave exit status $STATUS, not 2"
echo "ok"
