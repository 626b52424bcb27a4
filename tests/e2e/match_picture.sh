#!/usr/bin/env bash
# Makes the README's picture of a match (not a test): copy A hosts and copy
# B joins, each in its own network namespace, the two players face each
# other from the two ends of the bridge and fire, and A saves its window's
# picture while the bullets fly.
#
#   match_picture.sh DRIVER SOURCE_DIR OUTPUT.png
set -uo pipefail
DRIVER=$1
SOURCE_DIR=$2
OUTPUT=$(realpath "$3")
source "$(dirname "${BASH_SOURCE[0]}")/netns.sh"

netns_begin
netns_add a
netns_add b
netns_link a 10.231.0.1 b 10.231.0.2
netns_copy a 10.231.0.1
netns_copy b 10.231.0.1
taken=$NETNS_WORK/taken

netns_start b "$NETNS_WORK/b.log" "$DRIVER" pad "place 568 199.9" "until players 2 1200" \
    "aim -32767 -2000" "trigger on" "until file $taken 1200" quit
pid_b=$NETNS_LAST_PID
netns_start a "$NETNS_WORK/a.log" "$DRIVER" pad "key s" "place 392 199.9" "stick left 4000 0" \
    "until players 2 1200" "wait 60" "aim 32767 -2000" "trigger on" "until bullets 8 600" "shot $OUTPUT" \
    "wait 1" "signal $taken" quit
pid_a=$NETNS_LAST_PID
wait "$pid_a" && wait "$pid_b" || { tail -n 20 "$NETNS_WORK/a.log"; exit 1; }
echo "saved $OUTPUT"
