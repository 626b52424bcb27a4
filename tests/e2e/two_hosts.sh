#!/usr/bin/env bash
# Two copies of the game in one match, as on two machines: copy A hosts with
# its own address in its res/ip.txt, copy B joins with A's address, each in
# a network namespace of its own. Both players must appear in both copies'
# snapshots; A's player then shoots B's player, who stands in its line of
# fire, until B dies and comes back with 100 health at a spawn point; both
# copies play on afterwards and end with success.
#
#   two_hosts.sh DRIVER SOURCE_DIR
set -uo pipefail
DRIVER=$1
SOURCE_DIR=$2
source "$(dirname "${BASH_SOURCE[0]}")/netns.sh"

netns_begin
netns_add a
netns_add b
netns_link a 10.231.0.1 b 10.231.0.2
netns_copy a 10.231.0.1
netns_copy b 10.231.0.1
respawned=$NETNS_WORK/b-respawned

# Both stand at the first spawn point, so that every bullet that A fires
# to the right starts inside B's box. Frame counts are bounds, at 60 frames
# a second; a match normally needs a few seconds.
netns_start a "$NETNS_WORK/a.log" "$DRIVER" pad "key s" "place spawn 0" \
    "until players 2 1200" "aim 32767 0" "trigger on" "until file $respawned 2400" "trigger off" \
    "wait 30" "until players 2 60" quit
pid_a=$NETNS_LAST_PID
netns_start b "$NETNS_WORK/b.log" "$DRIVER" pad "place spawn 0" \
    "until players 2 1200" "until hurt 1200" "until dead 1800" "until alive 600" "signal $respawned" \
    "wait 60" "until players 2 60" quit
pid_b=$NETNS_LAST_PID

wait "$pid_a"
status_a=$?
wait "$pid_b"
status_b=$?

fail() {
    echo "FAILED: $*"
    for copy in a b; do echo "--- copy $copy (last lines)"; tail -n 30 "$NETNS_WORK/$copy.log"; done
    exit 1
}
[ "$status_a" -eq 0 ] || fail "copy A ended with status $status_a"
[ "$status_b" -eq 0 ] || fail "copy B ended with status $status_b"

# B's own packet showed it dead at a spawn point, and B's local player stood
# there in the next frame.
verdict=$(awk '
    /^spawn [0-9]+ / { spawns[$3 " " $4] = 1; next }
    / local 0 / { split(substr($0, index($0, "frame ")), w, " "); local[w[2]] = w[5] " " w[6] }
    / packet [0-9]+ .* 1$/ {
        split(substr($0, index($0, "frame ")), w, " ")
        if (w[7] <= 0 && !dead) { dead = w[2]; where = w[5] " " w[6] }
    }
    END {
        if (!dead) { print "B never saw itself dead"; exit }
        if (!(where in spawns)) { print "B died at " where ", which is no spawn point"; exit }
        for (f = dead + 1; !(f in local) && f > 0; f--) {}
        if (local[f] != where) { print "B did not move to " where " but stood at " local[f]; exit }
        print "ok " where
    }' "$NETNS_WORK/b.log")
[ "${verdict%% *}" = ok ] || fail "$verdict"
echo "PASSED: B was shot dead, came back at the spawn point ${verdict#ok } with 100 health, and both copies played on"
