#!/usr/bin/env bash
# A CAN-via-UDP client asks a headless busprobe server to send frames no bus carries: a standard
# frame whose identifier field holds 0x173CF1CB and an FD frame of 11 bytes. The server's panes
# (--show-traffic) and its recorded .asc must hold the same frames, 1CB with 8 bytes and 123 with
# 12, and python-can must read the .asc without a word of complaint.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"

cvudp_server_config server
start_busprobe server --show-traffic --record "$WORK/recorded.asc" --exit-after 60
SERVER_PID=$BUSPROBE_PID
wait_server_port server "$SERVER_PID"

# The client: connect, ask for the two frames, wait for both echoes, leave.
"$PY" - "$E2E_DIR" "$SERVER_PORT" > "$WORK/client.out" 2>&1 <<'PY' || fail "client: $(tail -n 3 "$WORK/client.out")"
import os, struct, sys, time
sys.path.insert(0, sys.argv[1])
from cvudp_peer import (CAN_MSG, COMMAND, CONNECT, DISCONNECT, LOOPBACK, TIMESTAMP, TX_REQUEST,
                        command, fail, frame, ip_word, packets, ready_socket, receive)
port = int(sys.argv[2])
sock = ready_socket('client', 0)
mine = sock.getsockname()[1]
server = ('127.0.0.1', port)
got = None
for _ in range(30):
    sock.sendto(command(CONNECT, 0, 0, [ip_word(LOOPBACK), mine, ip_word(LOOPBACK), port]), server)
    got = receive(sock, lambda t, p: t == COMMAND and p[0] == TIMESTAMP, time.time() + 1)
    if got:
        break
if got is None:
    fail('no Timestamp')
sock.sendto(frame(0x173CF1CB, TX_REQUEST | 8, 0, range(1, 9)), server)
sock.sendto(frame(0x123, TX_REQUEST | 11, 0, range(0x11, 0x19)), server)
seen = set()
deadline = time.time() + 20
while len(seen) < 2 and time.time() < deadline:
    echo = receive(sock, lambda t, p: t == CAN_MSG, deadline)
    if echo is None:
        break
    for pos in range(0, len(echo[1]) - 75, 76):
        id_word, info, _ = struct.unpack_from('<III', echo[1], pos)
        seen.add((id_word & 0x1FFFFFFF, info & 0xFF))
        print('client: echo %X %d' % (id_word & 0x1FFFFFFF, info & 0xFF), flush=True)
sock.sendto(command(DISCONNECT, 0, 0, [ip_word(LOOPBACK), mine, ip_word(LOOPBACK), port]), server)
if seen != {(0x1CB, 8), (0x123, 12)}:
    fail('echoes %r' % sorted(seen))
PY
wait_for_re "$WORK/server.out" '^[0-9]{8}: 123 11 12 13 14 15 16 17 18 00 00 00 00 $' "$READY_SECS" "$SERVER_PID" ||
  fail "the server did not show the FD frame's echo as 12 bytes"
kill -TERM "$SERVER_PID"
finish "$SERVER_PID" 30 "the server after SIGTERM" || fail "server exit status $?"

# Panes: sent and received, each once, as the frame a bus carries.
for line in '1CB 01 02 03 04 05 06 07 08' '123 11 12 13 14 15 16 17 18 00 00 00 00'; do
  [ "$(grep -cE "^[0-9]{8}: $line " "$WORK/server.out")" = 2 ] || fail "\"$line\" is not shown sent and received"
done
grep -qE '173CF1CB|^[0-9]{8}: 123( [0-9A-F]{2}){11} *(;\[T\])?$' "$WORK/server.out" && fail "a pane shows the frame as it was asked for"

# The log, read by python-can: no warning, the same identifiers and lengths as the panes.
/usr/bin/python3 "$E2E_DIR/../traffic/asc_read.py" "$WORK/recorded.asc" > "$WORK/asc.out" 2> "$WORK/asc.err" ||
  fail "python-can could not read the log: $(cat "$WORK/asc.err")"
[ ! -s "$WORK/asc.err" ] || fail "python-can complained: $(cat "$WORK/asc.err")"
read_back=$(awk '{ print $2, $5, $6 }' "$WORK/asc.out" | sort | uniq -c | awk '{ print $1, $2, $3, $4 }' | tr '\n' ';')
[ "$read_back" = "2 123 12 111213141516171800000000;2 1CB 8 0102030405060708;" ] ||
  fail "python-can reads the log as: $read_back"
echo "frames_no_bus_carries: all checks passed"
