#!/usr/bin/env bash
# --convert writes what srec_cat makes of the same image: a BIN from the lowest to the highest
# loaded address with the holes as 0xFF, and a HEX that survives the way through S-records
# unchanged. A file that cannot be read or written gives status 1 and the status text.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"
command -v srec_cat >/dev/null || { echo "SKIP: srec_cat is not installed"; exit 0; }

# Two runs with a hole between them, behind an extended linear address record.
cat > "$WORK/holes.hex" <<'HEX'
:020000040001F9
:10100000000102030405060708090A0B0C0D0E0F68
:04102400DEADBEEF90
:00000001FF
HEX
images=("$WORK/holes.hex")
data_dir="$E2E_DIR/../../../shared/testdata/hex"
[ -f "$data_dir/arduino_stk500boot_v2_mega2560.hex" ] && images+=("$data_dir/arduino_stk500boot_v2_mega2560.hex")

convert() {  # name in out [options...]
  local name=$1 in=$2 out=$3
  shift 3
  "$BUSPROBE" --headless --config-dir "$WORK/cfg" --convert "$in" "$out" "$@" > "$WORK/$name.out" 2>&1
}

# The reference BIN: the image's own range, filled with 0xFF.
reference_bin() {  # hex out
  srec_cat '(' "$1" -intel -fill 0xFF -over "$1" -intel ')' -offset - -minimum-addr "$1" -intel \
    -o "$2" -binary || fail "srec_cat could not read $1"
}

n=0
for hex in "${images[@]}"; do
  n=$((n + 1))
  reference_bin "$hex" "$WORK/ref$n.bin"
  convert bin$n "$hex" "$WORK/out$n.bin" || fail "HEX -> BIN of $hex gave status $?"
  grep -q "^Loaded addr 0x" "$WORK/bin$n.out" || fail "no load status for $hex"
  cmp "$WORK/out$n.bin" "$WORK/ref$n.bin" || fail "the BIN of $hex differs from srec_cat's"

  convert srec$n "$hex" "$WORK/out$n.s19" || fail "HEX -> S-record of $hex gave status $?"
  convert back$n "$WORK/out$n.s19" "$WORK/back$n.hex" || fail "S-record -> HEX of $hex gave status $?"
  srec_cat "$WORK/out$n.s19" -motorola -o "$WORK/srec$n.hex" -intel || fail "srec_cat could not read our S-records"
  for made in "$WORK/back$n.hex" "$WORK/srec$n.hex"; do
    reference_bin "$made" "$WORK/made.bin"
    cmp "$WORK/made.bin" "$WORK/ref$n.bin" || fail "$(basename "$made") holds other bytes than $hex"
  done
done

# A BIN input lies at --base.
convert base "$WORK/out1.bin" "$WORK/based.hex" --base 0x11000 || fail "BIN -> HEX with --base gave status $?"
grep -qF "Loaded addr 0x011000...0x011027 from $WORK/out1.bin." "$WORK/base.out" || fail "--base was not the load address"

status=0
convert missing "$WORK/none.hex" "$WORK/x.bin" || status=$?
[ "$status" = 1 ] || fail "a missing input gave exit status $status, expected 1"
[ -e "$WORK/x.bin" ] && fail "a missing input still wrote the output"
status=0
convert unwritable "$WORK/holes.hex" "$WORK/no/such/dir/x.bin" || status=$?
[ "$status" = 1 ] || fail "an output that cannot be written gave exit status $status, expected 1"
grep -qxF "SaveBin: ERROR !" "$WORK/unwritable.out" || fail "no status text for the failed write"
echo "ok"
