#!/usr/bin/env bash
# Players who quit leave the match. A hosting copy plays with its own
# player; then 2,000 senders, each an address of its own and so a player of
# the match, send inputs with the trigger held for three seconds and fall
# silent. Within 15 seconds of their last input the host's server must be
# back to its own player, with no bullets of theirs left, and the host must
# draw as many frames a second as it did before they came. Everything stays
# inside one namespace of this run.
#
#   silent_players.sh DRIVER SENDER SOURCE_DIR
set -uo pipefail
DRIVER=$1
SENDER=$2
SOURCE_DIR=$3
source "$(dirname "${BASH_SOURCE[0]}")/netns.sh"

SENDERS=2000
SENDING_SECONDS=3
MOST_SECONDS_TO_LEAVE=15
MEASURED_FRAMES=120
# The frame rate after the senders have left, as a share of the rate
# before; the driver draws at most 60 frames a second.
LEAST_RATE_SHARE=0.75

netns_begin
netns_add a
ns=$(netns_name a)
# The host's server address and the senders', on the namespace's loopback.
{
    echo "addr add 10.231.16.1/32 dev lo"
    for i in $(seq 0 $((SENDERS - 1))); do
        n=$((17 * 256 + 1 + i))
        echo "addr add 10.231.$((n / 256)).$((n % 256))/32 dev lo"
    done
} | ip -n "$ns" -batch - || netns_skip "the senders' addresses"
netns_copy a 127.0.0.1

sent=$NETNS_WORK/sent
back=$NETNS_WORK/back
netns_start a "$NETNS_WORK/a.log" "$DRIVER" pad "key s" "until own 1200" "wait 60" \
    "signal $NETNS_WORK/before-0" "wait $MEASURED_FRAMES" "signal $NETNS_WORK/before-1" \
    "until file $sent 6000" "until server-players 1 100000" "signal $back" \
    "signal $NETNS_WORK/after-0" "wait $MEASURED_FRAMES" "signal $NETNS_WORK/after-1" "until own 600" quit
pid_a=$NETNS_LAST_PID

fail() {
    echo "FAILED: $*"
    tail -n 20 "$NETNS_WORK/a.log"
    exit 1
}
# Frames a second between two of the driver's signals, from their files' times.
rate() {
    local from to
    from=$(stat -c %.9Y "$NETNS_WORK/$1-0") && to=$(stat -c %.9Y "$NETNS_WORK/$1-1") || return 1
    awk -v frames="$MEASURED_FRAMES" -v from="$from" -v to="$to" 'BEGIN { printf "%.1f", frames / (to - from) }'
}

netns_wait_for_line "$NETNS_WORK/a.log" "ok signal .*before-1" 60 || fail "the hosting copy never played on its own"
netns_start a "$NETNS_WORK/swarm.log" "$SENDER" swarm 10.231.16.1 10.231.17.1 "$SENDERS" "$SENDING_SECONDS" -500 -500
wait "$NETNS_LAST_PID" || fail "the senders: $(cat "$NETNS_WORK/swarm.log")"
touch "$sent"
last_input=$SECONDS
cat "$NETNS_WORK/swarm.log"
until [ -e "$back" ]; do
    [ $((SECONDS - last_input)) -le "$MOST_SECONDS_TO_LEAVE" ] || fail "the silent players were still there after $MOST_SECONDS_TO_LEAVE s"
    kill -0 "$pid_a" 2>/dev/null || fail "the hosting copy ended"
    sleep 0.1
done
echo "the silent players had left $((SECONDS - last_input)) s after their last input"
wait "$pid_a" || fail "the hosting copy ended with status $?"

most=$(awk '$3 == "server" && $4 > most { most = $4 } END { print most + 0 }' "$NETNS_WORK/a.log")
bullets=$(awk '$3 == "server" { bullets = $5 } END { print bullets + 0 }' "$NETNS_WORK/a.log")
before=$(rate before) && after=$(rate after) || fail "the driver's signals are missing"
echo "server players at most: $most; bullets at the end: $bullets; frames a second: $before before, $after after"
[ "$most" -gt $((SENDERS / 4)) ] || fail "the senders did not join the match ($most players)"
[ "$bullets" -eq 0 ] || fail "$bullets bullets left at the end"
awk -v before="$before" -v after="$after" -v share="$LEAST_RATE_SHARE" 'BEGIN { exit !(after >= before * share) }' \
    || fail "the host drew $after frames a second after the senders left, against $before before"
echo "PASSED: $most players joined and left when they fell silent, and the host drew as before"
