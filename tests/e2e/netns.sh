# Network namespaces for the end-to-end tests, sourced by their scripts.
#
# Every copy of the game binds UDP port 6969, so each copy runs in a network
# namespace of its own. The namespaces are joined by veth pairs, each a
# private /30 that exists only between its two ends: nothing is routed to or
# from this machine's own network. Everything made here is removed when the
# script exits, however it exits (the copies' logs stay when
# TARVOK_E2E_KEEP is set); a script that cannot make namespaces (not root, no
# veth) is skipped with exit status 77.

NETNS_SKIP=77
NETNS_PREFIX=tarvok-e2e
NETNS_NAMES=()
NETNS_PIDS=()
NETNS_LINKS=0
NETNS_WORK=

netns_cleanup() {
    local pid ns
    for pid in "${NETNS_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${NETNS_PIDS[@]}"; do wait "$pid" 2>/dev/null; done
    for ns in "${NETNS_NAMES[@]}"; do ip netns del "$ns" 2>/dev/null; done
    if [ -n "${TARVOK_E2E_KEEP:-}" ]; then
        echo "logs kept in $NETNS_WORK"
    elif [ -n "$NETNS_WORK" ]; then
        rm -rf "$NETNS_WORK"
    fi
    return 0
}

# Removes what an earlier run left behind when it was killed outright.
netns_remove_stale() {
    local ns pid
    for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep "^$NETNS_PREFIX-"); do
        pid=${ns#"$NETNS_PREFIX"-}
        pid=${pid%%-*}
        kill -0 "$pid" 2>/dev/null || ip netns del "$ns" 2>/dev/null
    done
}

netns_skip() {
    echo "SKIP: cannot make network namespaces here ($*); this test needs root and veth support"
    exit "$NETNS_SKIP"
}

# Sets up the clean-up and a working folder ($NETNS_WORK).
netns_begin() {
    trap netns_cleanup EXIT
    trap 'exit 130' INT TERM HUP
    NETNS_WORK=$(mktemp -d "${TMPDIR:-/tmp}/$NETNS_PREFIX-XXXXXX")
    netns_remove_stale
}

netns_name() { echo "$NETNS_PREFIX-$$-$1"; }

# netns_add NAME: a namespace with its loopback up.
netns_add() {
    local ns error
    ns=$(netns_name "$1")
    error=$(ip netns add "$ns" 2>&1) || netns_skip "ip netns add: $error"
    NETNS_NAMES+=("$ns")
    ip -n "$ns" link set lo up || netns_skip "loopback of $ns"
}

# netns_link NAME_A ADDRESS_A NAME_B ADDRESS_B: a veth pair between two
# namespaces, each end with its address in one /30.
netns_link() {
    local a b end_a end_b error
    a=$(netns_name "$1")
    b=$(netns_name "$3")
    NETNS_LINKS=$((NETNS_LINKS + 1))
    end_a=tve$$-${NETNS_LINKS}a
    end_b=tve$$-${NETNS_LINKS}b
    error=$(ip link add "$end_a" netns "$a" type veth peer name "$end_b" netns "$b" 2>&1) \
        || netns_skip "ip link add type veth: $error"
    ip -n "$a" addr add "$2/30" dev "$end_a" && ip -n "$a" link set "$end_a" up \
        && ip -n "$b" addr add "$4/30" dev "$end_b" && ip -n "$b" link set "$end_b" up \
        || netns_skip "addresses of $end_a and $end_b"
}

# netns_copy NAME SERVER_ADDRESS: a working folder for one copy of the game,
# with the game's resources and the server's address in its res/ip.txt.
netns_copy() {
    local dir=$NETNS_WORK/$1
    mkdir -p "$dir"
    cp -r "$SOURCE_DIR/res" "$dir/"
    echo "$2" > "$dir/res/ip.txt"
}

# netns_start NAME LOG COMMAND...: runs a command in the namespace NAME, in
# the working folder of that name when there is one, its output into LOG.
# The process id is $NETNS_LAST_PID and is ended at clean-up.
netns_start() {
    local ns dir=$NETNS_WORK/$1 log=$2
    ns=$(netns_name "$1")
    shift 2
    [ -d "$dir" ] || dir=$NETNS_WORK
    (cd "$dir" && exec ip netns exec "$ns" "$@") > "$log" 2>&1 &
    NETNS_LAST_PID=$!
    NETNS_PIDS+=("$NETNS_LAST_PID")
}

# netns_wait_for_line FILE PATTERN SECONDS: true once FILE holds a line
# matching PATTERN (grep -E), false after SECONDS.
netns_wait_for_line() {
    local deadline=$((SECONDS + $3))
    until grep -qE "$2" "$1" 2>/dev/null; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.1
    done
}

# netns_udp_counts NAME: what the kernel of the namespace NAME received over
# UDP, and how much of it it dropped for want of room in a socket's queue.
netns_udp_counts() {
    ip netns exec "$(netns_name "$1")" awk '$1 == "Udp:" && $2 ~ /^[0-9]/ {
        print "received " $2 ", dropped for a full socket queue " $6 }' /proc/net/snmp
}
