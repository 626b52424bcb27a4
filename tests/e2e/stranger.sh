#!/usr/bin/env bash
# Forged snapshots from a stranger: copy A hosts the match and copy B plays
# in it, B's player at rest on the first spawn point. A third host of the
# network sends B's client port whole snapshots that say B's player lies
# dead at NaN. A copy takes a snapshot from anyone, but skips a packet whose
# numbers are not finite: B's player must stay where it stands, and go on
# playing.
#
#   stranger.sh DRIVER SENDER SOURCE_DIR
set -uo pipefail
DRIVER=$1
SENDER=$2
SOURCE_DIR=$3
source "$(dirname "${BASH_SOURCE[0]}")/netns.sh"

netns_begin
netns_add a
netns_add b
netns_add s
netns_link a 10.231.0.1 b 10.231.0.2
netns_link b 10.231.0.5 s 10.231.0.6
netns_copy a 10.231.0.1
netns_copy b 10.231.0.1
forged=$NETNS_WORK/forged

netns_start a "$NETNS_WORK/a.log" "$DRIVER" "key s" "until file $forged 1800" "wait 30" quit
pid_a=$NETNS_LAST_PID
netns_start b "$NETNS_WORK/b.log" "$DRIVER" pad "place spawn 0" "until own 1200" "wait 30" "expect at spawn 0" \
    "signal $NETNS_WORK/ready" "until file $forged 1200" "wait 30" "expect at spawn 0" "until own 600" quit
pid_b=$NETNS_LAST_PID

fail() {
    echo "FAILED: $*"
    tail -n 20 "$NETNS_WORK/b.log"
    exit 1
}
netns_wait_for_line "$NETNS_WORK/b.log" "ok signal" 60 || fail "copy B never played"
netns_start s "$NETNS_WORK/s.log" "$SENDER" forge 10.231.0.5 nan nan
wait "$NETNS_LAST_PID"
cat "$NETNS_WORK/s.log"
touch "$forged"

wait "$pid_b"
status_b=$?
wait "$pid_a"
status_a=$?
[ "$status_b" -eq 0 ] || fail "copy B took a snapshot at NaN (status $status_b)"
[ "$status_a" -eq 0 ] || fail "copy A ended with status $status_a"
echo "PASSED: copy B kept its player where it stood"
