#!/usr/bin/env bash
# Hostile datagrams: copy A hosts the match and copy B plays in it, each in
# its own network namespace and built with AddressSanitizer and
# UndefinedBehaviorSanitizer; from a third namespace a sender throws random,
# truncated, oversized and absurd datagrams at A's server port and at the
# client ports of both, tens of thousands each. A fourth copy D names the
# sender's namespace as its server, and there a rogue server answers D's
# inputs with the same storm from the server port. Every copy must keep running without a sanitizer report, A
# and B keep answering and receiving good datagrams, and all keep their
# memory flat.
#
#   hostile.sh DRIVER SENDER SOURCE_DIR
set -uo pipefail
DRIVER=$1
SENDER=$2
SOURCE_DIR=$3
source "$(dirname "${BASH_SOURCE[0]}")/netns.sh"

WARM_UP=4000          # datagrams per target before memory is first read
STORM=20000           # datagrams per target afterwards
MEMORY_MARGIN_KB=32768

netns_begin
netns_add a
netns_add b
netns_add c
netns_add d
netns_link a 10.231.0.1 b 10.231.0.2
netns_link a 10.231.0.5 c 10.231.0.6
netns_link b 10.231.0.9 c 10.231.0.10
netns_link c 10.231.0.13 d 10.231.0.14
netns_copy a 10.231.0.1
netns_copy b 10.231.0.1
netns_copy d 10.231.0.13

# Any sanitizer report ends the copy with a failure status; a small
# quarantine keeps the resident memory of freed datagrams steady.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:quarantine_size_mb=8:exitcode=86
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=87
done_file=$NETNS_WORK/storm-over

netns_start a "$NETNS_WORK/a.log" "$DRIVER" pad "key s" "until players 2 1800" \
    "until file $done_file 4800" "wait 30" "until players 2 600" "until own 600" quit
pid_a=$NETNS_LAST_PID
netns_start b "$NETNS_WORK/b.log" "$DRIVER" pad "until players 2 1800" \
    "until file $done_file 4800" "wait 30" "until players 2 600" "until own 600" quit
pid_b=$NETNS_LAST_PID
netns_start d "$NETNS_WORK/d.log" "$DRIVER" pad "until file $done_file 4800" quit
pid_d=$NETNS_LAST_PID

fail() {
    echo "FAILED: $*"
    for copy in a b d; do
        echo "--- copy $copy"
        grep -E -A 12 "runtime error|ERROR: [A-Za-z]+Sanitizer" "$NETNS_WORK/$copy.log" \
            || tail -n 20 "$NETNS_WORK/$copy.log"
    done
    exit 1
}

resident_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null; }

netns_wait_for_line "$NETNS_WORK/a.log" "ok until players 2" 60 || fail "copy A never saw both players"
netns_wait_for_line "$NETNS_WORK/b.log" "ok until players 2" 60 || fail "copy B never saw both players"

targets=(server:10.231.0.5 client:10.231.0.5 client:10.231.0.9)
all_running() { kill -0 "$pid_a" 2>/dev/null && kill -0 "$pid_b" 2>/dev/null && kill -0 "$pid_d" 2>/dev/null; }

# Both senders at once: the stranger's storm, and the rogue server's for D.
storm() {
    local seed=$1 count=$2
    netns_start c "$NETNS_WORK/c.log" "$SENDER" storm "$seed" "$count" "${targets[@]}"
    local stranger=$NETNS_LAST_PID
    netns_start c "$NETNS_WORK/rogue.log" "$SENDER" rogue-server "$seed" "$count" client:10.231.0.14
    local rogue=$NETNS_LAST_PID
    wait "$stranger" || fail "the storm: $(cat "$NETNS_WORK/c.log")"
    wait "$rogue" || fail "the rogue server's storm: $(cat "$NETNS_WORK/rogue.log")"
}

storm 1 "$WARM_UP"
all_running || fail "a copy ended during the warm-up"
before_a=$(resident_kb "$pid_a")
before_b=$(resident_kb "$pid_b")
before_d=$(resident_kb "$pid_d")

storm 2 "$STORM"
cat "$NETNS_WORK/c.log" "$NETNS_WORK/rogue.log"
all_running || fail "a copy ended during the storm"
after_a=$(resident_kb "$pid_a")
after_b=$(resident_kb "$pid_b")
after_d=$(resident_kb "$pid_d")
echo "UDP in copy A's namespace: $(netns_udp_counts a); in copy B's: $(netns_udp_counts b)"
echo "resident memory after the warm-up and after the storm: A ${before_a} -> ${after_a} kB," \
    "B ${before_b} -> ${after_b} kB, D ${before_d} -> ${after_d} kB"

netns_start c "$NETNS_WORK/ask.log" "$SENDER" ask 10.231.0.5
wait "$NETNS_LAST_PID" || fail "the hosting copy no longer answers a good input: $(cat "$NETNS_WORK/ask.log")"
cat "$NETNS_WORK/ask.log"
touch "$done_file"

wait "$pid_a"
status_a=$?
wait "$pid_b"
status_b=$?
wait "$pid_d"
status_d=$?
[ "$status_a" -eq 0 ] || fail "copy A ended with status $status_a"
[ "$status_b" -eq 0 ] || fail "copy B ended with status $status_b"
[ "$status_d" -eq 0 ] || fail "copy D ended with status $status_d"
[ $((after_a - before_a)) -le $MEMORY_MARGIN_KB ] || fail "copy A grew by $((after_a - before_a)) kB during the storm"
[ $((after_b - before_b)) -le $MEMORY_MARGIN_KB ] || fail "copy B grew by $((after_b - before_b)) kB during the storm"
[ $((after_d - before_d)) -le $MEMORY_MARGIN_KB ] || fail "copy D grew by $((after_d - before_d)) kB during the storm"
echo "PASSED: both copies took the storm and played on"
