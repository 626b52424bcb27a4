#!/usr/bin/env bash
# Hosts that answer from another address than the one a copy sends to. A
# copy takes any whole snapshot, whoever sent it, so all of these play:
# - a host with two addresses on one link, its guest sending to the
#   secondary one: the answers leave from the primary one, yet both copies
#   see both players;
# - a hosting copy whose res/ip.txt holds 127.0.1.1 (Debian's entry for the
#   machine's own name) or 0.0.0.0: the answers leave from 127.0.0.1, and
#   the copy sees its own player.
#
#   host_addresses.sh DRIVER SOURCE_DIR
set -uo pipefail
DRIVER=$1
SOURCE_DIR=$2
source "$(dirname "${BASH_SOURCE[0]}")/netns.sh"

netns_begin
netns_add a
netns_add b
netns_add own
netns_add any
# A /29 leaves room for a second address of the host in the same subnet.
netns_link a 10.231.0.1 b 10.231.0.2 29
ip -n "$(netns_name a)" addr add 10.231.0.3/29 dev "$NETNS_END_A" || netns_skip "a second address"
netns_copy a 10.231.0.1
netns_copy b 10.231.0.3
netns_copy own 127.0.1.1
netns_copy any 0.0.0.0

netns_start a "$NETNS_WORK/a.log" "$DRIVER" pad "key s" "until players 2 1200" "until own 600" \
    "until file $NETNS_WORK/b-done 1200" quit
pid_a=$NETNS_LAST_PID
netns_start b "$NETNS_WORK/b.log" "$DRIVER" pad "until players 2 1200" "until own 600" \
    "signal $NETNS_WORK/b-done" quit
pid_b=$NETNS_LAST_PID
netns_start own "$NETNS_WORK/own.log" "$DRIVER" pad "key s" "until own 1200" quit
pid_own=$NETNS_LAST_PID
netns_start any "$NETNS_WORK/any.log" "$DRIVER" pad "key s" "until own 1200" quit
pid_any=$NETNS_LAST_PID

failed=
for copy in a b own any; do
    pid_var=pid_$copy
    wait "${!pid_var}" || {
        echo "FAILED: copy $copy ended with status $? ($(grep -m1 '^failed' "$NETNS_WORK/$copy.log"))"
        tail -n 15 "$NETNS_WORK/$copy.log"
        failed=1
    }
done
[ -z "$failed" ] || exit 1
echo "PASSED: the guest of a host with two addresses, and hosts at 127.0.1.1 and 0.0.0.0, all saw their players"
