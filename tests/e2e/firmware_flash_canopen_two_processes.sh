#!/usr/bin/env bash
# --flash with the CANopen variant between two headless processes joined by CAN-via-UDP: one is
# the simulated coupler with a device behind it (--simulate-device canopen), the other finds it,
# programs both and checks their CRCs; a device whose CRC reply is wrong fails the run.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"

# 6000 bytes at 0x8000 with a software info structure (article 4711, compiled Mar 05 2024) at
# 0x8100, as a BIN made HEX.
"$PY" - "$WORK/image.bin" <<'PYEOF'
import os, struct, sys
data = bytearray(os.urandom(6000))
info = bytearray(256)
info[0:8] = b"SwInfo<<"
struct.pack_into("<H", info, 12, 4711)
info[28:28 + 11] = b"Mar 05 2024"
info[248:256] = b">>SwInfo"
data[0x100:0x200] = info
open(sys.argv[1], "wb").write(data)
PYEOF
"$BUSPROBE" --headless --config-dir "$WORK/cfg" --convert "$WORK/image.bin" "$WORK/image.hex" --base 8000 \
  > "$WORK/convert.out" 2>&1 || fail "the image could not be made"

start_device() {  # name kind
  cvudp_server_config "$1"
  start_busprobe "$1" --simulate-device "$2" --node 40 --exit-after 100
  DEVICE_PID=$BUSPROBE_PID
  wait_server_port "$1" "$DEVICE_PID"
  expect "$WORK/$1.out" "Simulated CANopen firmware-update node 40 ready" "$READY_SECS" "$DEVICE_PID"
}

start_device device canopen
# The flashing process's own SDO server must not sit on node 40.
cvudp_client_config flash "$SERVER_PORT" '[SdoSettings]' 'ClientNodeID=38' 'ServerNodeID=9'
start_busprobe flash --flash "$WORK/image.hex" --protocol canopen --exit-after 90
status=0
finish "$BUSPROBE_PID" 100 "the flashing process" || status=$?
[ "$status" = 0 ] || fail "--flash gave exit status $status: $(tail -n 3 "$WORK/flash.out")"
for line in 'FWU dev[0] : "4711,Simulated coupler p=128,Jan 01 2020"' \
  'FWU : Programming device[1] ...' "FWU : Target re-boots with 'new' firmware" \
  '2 device[s] programmed, 0 error[s]'; do
  grep -qxF "$line" "$WORK/flash.out" || fail "expected the line \"$line\""
done
[ "$(grep -c '(CRC:ok)$' "$WORK/flash.out")" = 2 ] || fail "not both devices confirmed their CRC"
kill -TERM "$DEVICE_PID"
finish "$DEVICE_PID" 30 "the device after SIGTERM" || true

start_device bad canopen,wrong-crc
cvudp_client_config flash2 "$SERVER_PORT" '[SdoSettings]' 'ClientNodeID=40' 'ServerNodeID=9'
start_busprobe flash2 --flash "$WORK/image.hex" --protocol canopen --node 40 --devices all --exit-after 90
status=0
finish "$BUSPROBE_PID" 100 "the flashing process against the bad device" || status=$?
[ "$status" = 1 ] || fail "a wrong CRC gave exit status $status, expected 1"
grep -q "^FWU : Bad CRC for range 00008000..00009[0-9A-F]* : received " "$WORK/flash2.out" ||
  fail "no status text for the wrong CRC"
grep -qxF "1 device[s] programmed, 1 error[s]" "$WORK/flash2.out" || fail "no summary of the run"
kill -TERM "$DEVICE_PID"
finish "$DEVICE_PID" 30 "the bad device after SIGTERM" || true
echo "firmware_flash_canopen_two_processes: all checks passed"
