#!/usr/bin/env bash
# Copies of the program are counted per configuration directory: while one headless busprobe runs
# on directory "a", a run on directory "b" in the same runtime directory is a first copy (it reads
# and saves b/NVK_Busprobe.ini, without the warning about several copies), and a run on "a" is the
# second copy there (a/NVK_Busprobe1.ini and the warning).
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"

# One runtime directory for every process of this test, and for no other test.
mkdir -p "$WORK/runtime"
export XDG_RUNTIME_DIR="$WORK/runtime"

# Runs a headless busprobe in the foreground on $WORK/DIR, output $WORK/NAME.out; sets STATUS.
run_on() {  # name dir busprobe-options...
  local name=$1 dir=$2
  shift 2
  STATUS=0
  timeout 60 "$BUSPROBE" --headless --config-dir "$WORK/$dir" "$@" > "$WORK/$name.out" 2>&1 || STATUS=$?
}

start_busprobe a --exit-after 60
A_PID=$BUSPROBE_PID
expect "$WORK/a.out" "CAN: UCAN_Init successful." "$READY_SECS" "$A_PID"
compgen -G "$WORK/runtime/busprobe-a-*.lock" > /dev/null || fail "no lock of the run on a in the runtime directory"

# b's configuration names a command file; loading it shows the file was the one read.
mkdir -p "$WORK/b"
printf 'print "chosen"\n' > "$WORK/b/chosen.bpr"
printf '%s\n' '[LastSession]' 'CurrFile=chosen.bpr' > "$WORK/b/NVK_Busprobe.ini"
run_on b b --exit-after 0.3
[ "$STATUS" = 0 ] || fail "the run on b gave exit status $STATUS"
kill -0 "$A_PID" 2>/dev/null || fail "the run on a ended before the run on b was over"
grep -qxF "Loaded Busprobe command file from \"$WORK/b/chosen.bpr\" ." "$WORK/b.out" ||
  fail "the run on b did not use b/NVK_Busprobe.ini"
grep -qF "Multiple program instances" "$WORK/b.out" && fail "the run on b took itself for a further copy"
[ -e "$WORK/b/NVK_Busprobe1.ini" ] && fail "the run on b created b/NVK_Busprobe1.ini"
grep -qxF "CurrFile=chosen.bpr" "$WORK/b/NVK_Busprobe.ini" || fail "b/NVK_Busprobe.ini lost its command file"
grep -qxF "[CanDisplay]" "$WORK/b/NVK_Busprobe.ini" || fail "the run on b did not save into b/NVK_Busprobe.ini"

# The same runtime directory does tell copies on one directory apart.
run_on second_a a --exit-after 0.3
[ "$STATUS" = 0 ] || fail "the second run on a gave exit status $STATUS"
kill -0 "$A_PID" 2>/dev/null || fail "the run on a ended before the second run on a was over"
grep -qxF "Warning: Multiple program instances running !" "$WORK/second_a.out" ||
  fail "the second run on a did not warn about several copies"
[ -e "$WORK/a/NVK_Busprobe1.ini" ] || fail "the second run on a did not save a/NVK_Busprobe1.ini"
grep -qF "Multiple program instances" "$WORK/a.out" && fail "the first run on a took itself for a further copy"

kill -TERM "$A_PID"
finish "$A_PID" 60 "the run on a" || :
# Each copy removed its lock files when it ended.
leftover=$(ls -A "$WORK/runtime")
[ -z "$leftover" ] || fail "lock files left in the runtime directory: $leftover"
echo "ok"
