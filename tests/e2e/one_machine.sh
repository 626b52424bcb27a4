#!/usr/bin/env bash
# A second copy started on the same machine as a hosting copy, and a third
# on a machine of its own. Copy A hosts the match in namespace a; copy B
# starts beside it in the same namespace, where both game ports are held:
# B must say that its port 6969 cannot be opened, refuse to host when S is
# pressed, and take no part, while A's player and server go on as if B were
# not there, past the ten seconds after which a silent player leaves. Copy C,
# in a namespace of its own, opens both ports, hosts a server of its own and
# plays in A's match.
#
#   one_machine.sh DRIVER SOURCE_DIR
set -uo pipefail
DRIVER=$1
SOURCE_DIR=$2
source "$(dirname "${BASH_SOURCE[0]}")/netns.sh"

# Frames at 60 a second: over ten seconds, so that A's own player would have
# left its server had B taken A's inputs.
FRAMES_PAST_SILENCE=660

netns_begin
netns_add a
netns_add c
netns_link a 10.231.0.1 c 10.231.0.2
netns_copy a 10.231.0.1
netns_copy c 10.231.0.1
mkdir -p "$NETNS_WORK/b" && cp -r "$NETNS_WORK/a/res" "$NETNS_WORK/b/"  # B's own folder, A's address
tried=$NETNS_WORK/b-tried
done_a=$NETNS_WORK/a-done

fail() {
    echo "FAILED: $*"
    for copy in a b c; do echo "--- copy $copy (last lines)"; tail -n 15 "$NETNS_WORK/$copy.log"; done
    exit 1
}

netns_start a "$NETNS_WORK/a.log" "$DRIVER" pad "key s" "until own 1200" "signal $NETNS_WORK/a-ready" \
    "until file $tried 1200" "trigger on" "until bullets 1 600" "trigger off" \
    "wait $FRAMES_PAST_SILENCE" "until server-players 2 60" "until own 60" "signal $done_a" quit
pid_a=$NETNS_LAST_PID
netns_start c "$NETNS_WORK/c.log" "$DRIVER" pad "key s" "until players 2 1200" "until file $done_a 2400" quit
pid_c=$NETNS_LAST_PID
netns_wait_for_line "$NETNS_WORK/a.log" "ok signal" 60 || fail "copy A never saw its own player"

# B runs in A's namespace, a copy on the same machine.
netns_start_in a "$NETNS_WORK/b" "$NETNS_WORK/b.log" "$DRIVER" pad "wait 30" "key s" "wait 30" "signal $tried" \
    "until file $done_a 2400" quit
pid_b=$NETNS_LAST_PID

# A failure ends the test at once; the clean-up stops the other copies.
wait "$pid_a" || fail "copy A ended with status $?"
wait "$pid_b" || fail "copy B ended with status $?"
wait "$pid_c" || fail "copy C ended with status $?"

grep -qF "tarvok: warning: UDP port 6969 cannot be opened: Address already in use; this copy takes no part in the match" \
    "$NETNS_WORK/b.log" || fail "copy B did not say that port 6969 is taken"
grep -qF "tarvok: cannot host the match: UDP port 6970 cannot be opened: Address already in use" \
    "$NETNS_WORK/b.log" || fail "copy B did not say that it cannot host"
! grep -q "Server started" "$NETNS_WORK/b.log" || fail "copy B hosts a second server on A's machine"
! grep -qE "^frame [0-9]+ snapshot [1-9]" "$NETNS_WORK/b.log" || fail "copy B received snapshots"
for copy in a c; do
    ! grep -q "cannot be opened" "$NETNS_WORK/$copy.log" || fail "copy $copy could not open a port"
    grep -q "Server started" "$NETNS_WORK/$copy.log" || fail "copy $copy did not host"
done
echo "PASSED: a second copy on A's machine said why it takes no part, A's match went on, and C in its own namespace played"
