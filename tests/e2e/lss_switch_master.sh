#!/usr/bin/env bash
# An independent LSS master that never fast-scans against a headless busprobe whose built-in slave
# is on: switch state global into configuration, the identity inquiries, a node-ID, the store and
# back to waiting; then a second session that selects the slave by its identity and reads the
# node-ID it kept. The frame lists (--show-traffic) name the slave's answers.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"

IDENTITY=004E564B:00002B29:00010000:00000000
start_peer master lss_master_peer.py 0 "$IDENTITY" 34
MASTER_PID=$PEER_PID
cvudp_client_config slave "$PEER_PORT" '[CanDisplay]' 'ShowComments=1' 'HighLevelProtocol=1'
start_busprobe slave --show-traffic --exit-after 60
SLAVE_PID=$BUSPROBE_PID
finish "$MASTER_PID" 70 "the master" || fail "master: $(tail -n 3 "$WORK/master.out")"
expect "$WORK/slave.out" 'LSS slave: stored node ID 34, bit rate 0 kBit/s.' 10 "$SLAVE_PID"
kill -TERM "$SLAVE_PID"
finish "$SLAVE_PID" 30 "busprobe after SIGTERM" || fail "busprobe exit status after SIGTERM"
check() { grep -qxF "lss_master_peer: $1" "$WORK/master.out" || fail "expected the master line \"$1\""; }
check 'serial 00000000'
check 'node-ID before 255'
check 'configured node-ID 34'
check 'switch state global: waiting, inquiry unanswered'
check 'switch state selective answered'
check 'node-ID after selection 34'
check 'all steps done'
for text in 'LSS:m2s Switch State Global' 'LSS:m2s Switch State by Serial Nr' 'LSS:s2m Switch State Response' \
  'LSS:s2m Inquire Node ID'; do
  grep -qF "$text" "$WORK/slave.out" || fail "the frame lists did not explain \"$text\""
done
echo "lss_switch_master: all checks passed"
