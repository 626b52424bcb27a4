#!/usr/bin/env bash
# A hosting copy under load, for 15 seconds: from one namespace a sender
# floods its server port with well-formed inputs, 5 million spread over
# those seconds (far more than the host's socket queue takes), while a
# swarm of 200 more senders, each an address of its own and so a player of
# the match, holds the trigger at a point outside the level. The host must go on drawing frames while the flood lasts, a normal
# client must get answers meanwhile, and the bullets and the host's memory
# must stay bounded. Everything goes to the namespaces' own addresses.
#
#   flood.sh DRIVER SENDER SOURCE_DIR
set -uo pipefail
DRIVER=$1
SENDER=$2
SOURCE_DIR=$3
source "$(dirname "${BASH_SOURCE[0]}")/netns.sh"

SECONDS_OF_FLOOD=15
FLOOD_COUNT=5000000
SWARM=200
MOST_BULLETS=1000        # the swarm fires 2000 a second; they must not pile up
MEMORY_MARGIN_KB=32768
# Frames the host must draw while flooded: a sixth of what it draws at ease
# in those 15 seconds, and twice what a host that drains the flood to its
# end draws.
FRAMES_WHILE_FLOODED=150

netns_begin
netns_add a
netns_add c
netns_add d
netns_link a 10.231.1.254 c 10.231.1.1 24
swarm_end=$NETNS_END_B
netns_link a 10.231.2.1 d 10.231.2.2
# The swarm's addresses, 10.231.1.11 and on.
for i in $(seq 11 $((10 + SWARM))); do echo "addr add 10.231.1.$i/24 dev $swarm_end"; done \
    | ip -n "$(netns_name c)" -batch - || netns_skip "the swarm's addresses"
netns_copy a 10.231.2.1

flooding=$NETNS_WORK/flooding
drew=$NETNS_WORK/drew-while-flooded
over=$NETNS_WORK/flood-over
netns_start a "$NETNS_WORK/a.log" "$DRIVER" pad "key s" "until own 1200" "signal $NETNS_WORK/ready" \
    "until file $flooding 1200" "wait $FRAMES_WHILE_FLOODED" "signal $drew" "until file $over 6000" "wait 30" "until own 600" quit
pid_a=$NETNS_LAST_PID

fail() {
    echo "FAILED: $*"
    tail -n 20 "$NETNS_WORK/a.log"
    exit 1
}
resident_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null; }

netns_wait_for_line "$NETNS_WORK/a.log" "ok signal" 60 || fail "the hosting copy never saw its own player"
# The normal client joins before the flood, as a player of the match.
netns_start d "$NETNS_WORK/join.log" "$SENDER" ask 10.231.2.1
wait "$NETNS_LAST_PID" || fail "a normal client could not join: $(cat "$NETNS_WORK/join.log")"
before=$(resident_kb "$pid_a")

netns_start c "$NETNS_WORK/flood.log" "$SENDER" flood 10.231.1.254 "$SECONDS_OF_FLOOD" "$FLOOD_COUNT"
pid_flood=$NETNS_LAST_PID
netns_start c "$NETNS_WORK/swarm.log" "$SENDER" swarm 10.231.1.254 10.231.1.11 "$SWARM" "$SECONDS_OF_FLOOD" -500 -500
pid_swarm=$NETNS_LAST_PID
touch "$flooding"
# A normal client, while the flood lasts: ten attempts a second.
netns_start d "$NETNS_WORK/ask.log" "$SENDER" ask 10.231.2.1 $((SECONDS_OF_FLOOD * 10 - 20))
pid_ask=$NETNS_LAST_PID

wait "$pid_ask"
asked=$?
until [ -e "$drew" ] || ! kill -0 "$pid_flood" 2>/dev/null; do sleep 0.1; done
drew_in_time=no
[ -e "$drew" ] && kill -0 "$pid_flood" 2>/dev/null && drew_in_time=yes
wait "$pid_flood" || fail "the flood: $(cat "$NETNS_WORK/flood.log")"
wait "$pid_swarm" || fail "the swarm: $(cat "$NETNS_WORK/swarm.log")"
after=$(resident_kb "$pid_a")
cat "$NETNS_WORK/flood.log" "$NETNS_WORK/swarm.log" "$NETNS_WORK/ask.log"
echo "UDP in the host's namespace: $(netns_udp_counts a)"
echo "the host's resident memory: ${before} kB before, ${after} kB after"
touch "$over"
wait "$pid_a" || fail "the hosting copy ended with status $?"

[ "$asked" -eq 0 ] || fail "a normal client got no answer during the flood"
[ "$drew_in_time" = yes ] || fail "the hosting copy drew fewer than $FRAMES_WHILE_FLOODED frames while flooded"
most=$(awk '$3 == "server" && $5 > most { most = $5 } END { print most + 0 }' "$NETNS_WORK/a.log")
players=$(awk '$3 == "server" { players = $4 } END { print players + 0 }' "$NETNS_WORK/a.log")
echo "server players at the end: $players; most bullets in one frame: $most"
[ "$players" -gt "$SWARM" ] || fail "the swarm did not join the match ($players players)"
[ "$most" -le "$MOST_BULLETS" ] || fail "the bullets piled up: $most at once"
[ $((after - before)) -le $MEMORY_MARGIN_KB ] || fail "the host grew by $((after - before)) kB"
echo "PASSED: the host drew on and answered under the flood, with its bullets and memory bounded"
