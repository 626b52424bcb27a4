#!/usr/bin/env bash
# A server address that does not resolve: a name that cannot be resolved
# (in a namespace with no network beyond its loopback, no name server
# answers) and a missing res/ip.txt. The copy hosts the match all the same,
# and its inputs must go nowhere: before they were sent to 0.0.0.0, that is
# to this machine, and the hosting copy became an unseen player of its own
# server ("Adding Player").
#
#   unresolved.sh DRIVER SOURCE_DIR
set -uo pipefail
DRIVER=$1
SOURCE_DIR=$2
source "$(dirname "${BASH_SOURCE[0]}")/netns.sh"

netns_begin
netns_add name
netns_add none
netns_copy name tarvok-host.invalid
netns_copy none unused
rm "$NETNS_WORK/none/res/ip.txt"

# Long enough for the name to fail and for many inputs to have been sent.
for copy in name none; do
    netns_start "$copy" "$NETNS_WORK/$copy.log" "$DRIVER" pad "key s" "wait 240" quit
    eval "pid_$copy=\$NETNS_LAST_PID"
done

failed=
for copy in name none; do
    pid_var=pid_$copy
    log=$NETNS_WORK/$copy.log
    wait "${!pid_var}" || { echo "FAILED: copy '$copy' ended with status $?"; failed=1; }
    grep -q "Server started" "$log" || { echo "FAILED: copy '$copy' did not host"; failed=1; }
    if grep -q "Adding Player" "$log"; then
        echo "FAILED: an input of copy '$copy' reached its own server"
        failed=1
    fi
    [ -z "$failed" ] || tail -n 15 "$log"
done
[ -z "$failed" ] || exit 1
echo "PASSED: with no server address, no input reached this copy's own server"
