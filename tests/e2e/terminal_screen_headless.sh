#!/usr/bin/env bash
# A headless terminal holds a short dialogue with a "device" over CAN-via-UDP: the device is a
# second headless busprobe whose script waits for the typed line and answers with text, colours
# and cursor addressing, one escape sequence cut across two frames. The terminal's run writes its
# screen with --terminal-screen at shutdown, and the file shows what the device sent.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"

cat > "$WORK/device.bpr" <<'BPR'
tx_interval 0.01
print "device ready"
wcan(7F0, 4, 68, 69, 0D, 0A)
7F1 1B 45 1B 62 43 4F 4B 0D
7F1 0A 1B 59 25 2A 1B 5B 33
7F1 34 3B 34 37 6D 41 42 43
7F1 0D 0A 64 6F 6E 65
delay 0.5
BPR
cat > "$WORK/terminal.bpr" <<'BPR'
TerminalType("hi\r")
wcan(7F1, 6, 0D, 0A, 64, 6F, 6E, 65)
BPR

cvudp_server_config device
start_busprobe device --run "$WORK/device.bpr" --exit-after 60
DEVICE_PID=$BUSPROBE_PID
wait_server_port device "$DEVICE_PID"
expect "$WORK/device.out" "device ready" "$READY_SECS" "$DEVICE_PID"

cvudp_client_config terminal "$SERVER_PORT" '[TerminalWindow]' 'CanIdRx=2033' 'CanIdTx=2032' 'EmulationMode=1' \
  'TxOptions=1'
start_busprobe terminal --run "$WORK/terminal.bpr" --terminal-screen "$WORK/screen.txt" --exit-after 60 ${TERMINAL_DEBUG:+--show-traffic}
status=0
finish "$BUSPROBE_PID" 90 "the terminal" || status=$?
[ "$status" = 0 ] || fail "terminal exit status $status: $(tail -n 5 "$WORK/terminal.out")"
finish "$DEVICE_PID" 30 "the device" || fail "device: $(tail -n 5 "$WORK/device.out")"

[ -f "$WORK/screen.txt" ] || fail "no screen file"
[ "$(wc -l < "$WORK/screen.txt")" = 51 ] || fail "the screen file has $(wc -l < "$WORK/screen.txt") lines, not 51"
line() { sed -n "$1p" "$WORK/screen.txt"; }
pad() { printf '%-80s' "$1"; }
rep() { local s="" i; for ((i = 0; i < $2; i++)); do s+="$1"; done; printf '%s' "$s"; }
[ "$(line 1)" = "$(pad OK)" ] || fail "line 0: \"$(line 1)\""
[ "$(line 6)" = "$(pad '          ABC')" ] || fail "line 5: \"$(line 6)\""
[ "$(line 7)" = "$(pad done)" ] || fail "line 6: \"$(line 7)\""
[ "$(line 25)" = "$(pad '')" ] || fail "line 24: \"$(line 25)\""
[ "$(line 26)" = "cursor 6 4" ] || fail "cursor line: \"$(line 26)\""
# Colours: OK in index 12 on 0; ABC and done in 1 on 7 (ANSI blue on white); the rest 7 on 0.
[ "$(line 27)" = "C0C0$(rep 70 78)" ] || fail "colours of line 0: $(line 27)"
[ "$(line 32)" = "$(rep 70 10)171717$(rep 70 67)" ] || fail "colours of line 5: $(line 32)"
[ "$(line 33)" = "17171717$(rep 70 76)" ] || fail "colours of line 6: $(line 33)"
echo "terminal_screen_headless: all checks passed"
