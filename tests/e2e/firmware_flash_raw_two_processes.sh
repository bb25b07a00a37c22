#!/usr/bin/env bash
# --flash and --read-flash with the raw-CAN bootloader protocol between two headless processes
# joined by CAN-via-UDP: one is the simulated bootloader device (--simulate-device raw), the other
# sends an image, verifies it, reads it back into a file, and fails with status 1 and the status
# text against a device that drops an acknowledge.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"

# 12 KiB of noise at 0x2000 (past the bootloader's sector), as HEX.
head -c 12288 /dev/urandom > "$WORK/image.bin"
"$BUSPROBE" --headless --config-dir "$WORK/cfg" --convert "$WORK/image.bin" "$WORK/image.hex" --base 2000 \
  > "$WORK/convert.out" 2>&1 || fail "the image could not be made"

start_device() {  # name kind
  cvudp_server_config "$1"
  start_busprobe "$1" --simulate-device "$2" --exit-after 100
  DEVICE_PID=$BUSPROBE_PID
  wait_server_port "$1" "$DEVICE_PID"
  expect "$WORK/$1.out" "Simulated raw-CAN bootloader device ready" "$READY_SECS" "$DEVICE_PID"
}

start_device device raw
cvudp_client_config flash "$SERVER_PORT"
start_busprobe flash --flash "$WORK/image.hex" --verify --protocol raw --exit-after 90
status=0
finish "$BUSPROBE_PID" 100 "the flashing process" || status=$?
[ "$status" = 0 ] || fail "--flash gave exit status $status: $(tail -n 3 "$WORK/flash.out")"
grep -qE "^Sending: [0-9]+ bytes in " "$WORK/flash.out" || fail "no summary of the sending"
grep -qE "^Verifying: [0-9]+ bytes in " "$WORK/flash.out" || fail "no summary of the verify"

cvudp_client_config read "$SERVER_PORT"
start_busprobe read --read-flash 2000 4FFF "$WORK/back.bin" --exit-after 90
status=0
finish "$BUSPROBE_PID" 100 "the reading process" || status=$?
[ "$status" = 0 ] || fail "--read-flash gave exit status $status: $(tail -n 3 "$WORK/read.out")"
cmp "$WORK/back.bin" "$WORK/image.bin" || fail "the flash read back differs from the image"
kill -TERM "$DEVICE_PID"
finish "$DEVICE_PID" 30 "the device after SIGTERM" || true

start_device lossy raw,no-ack
cvudp_client_config flash2 "$SERVER_PORT"
start_busprobe flash2 --flash "$WORK/image.hex" --protocol raw --exit-after 90
status=0
finish "$BUSPROBE_PID" 100 "the flashing process against the lossy device" || status=$?
[ "$status" = 1 ] || fail "a lost acknowledge gave exit status $status, expected 1"
grep -q "no ACK for data" "$WORK/flash2.out" || fail "no status text for the lost acknowledge"
kill -TERM "$DEVICE_PID"
finish "$DEVICE_PID" 30 "the lossy device after SIGTERM" || true
echo "firmware_flash_raw_two_processes: all checks passed"
