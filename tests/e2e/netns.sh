# Network namespaces for the end-to-end tests, sourced by their scripts.
#
# Every copy of the game binds UDP port 6969, so each copy runs in a network
# namespace of its own. The namespaces are joined by veth pairs, each a
# private subnet (a /30 unless told otherwise) that exists only between its
# two ends: nothing is routed to or from this machine's own network. The
# namespaces and links carry this run's own name (the script's process id
# and a random suffix), so runs side by side never meet, and exactly what
# this run made is removed when the script exits, however it exits (the
# copies' logs stay when TARVOK_E2E_KEEP is set); a script that cannot make
# namespaces (not root, no veth) is skipped with exit status 77.

NETNS_SKIP=77
NETNS_PREFIX=tarvok-e2e
NETNS_RUN=$$-$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')
# Interface names have at most 15 characters: "tv", six of the random
# suffix, the link's number and its end.
NETNS_LINK_PREFIX=tv${NETNS_RUN#*-}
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

netns_skip() {
    echo "SKIP: cannot make network namespaces here ($*); this test needs root and veth support"
    exit "$NETNS_SKIP"
}

# Sets up the clean-up and a working folder ($NETNS_WORK).
netns_begin() {
    trap netns_cleanup EXIT
    trap 'exit 130' INT TERM HUP
    NETNS_WORK=$(mktemp -d "${TMPDIR:-/tmp}/$NETNS_PREFIX-XXXXXX")
}

netns_name() { echo "$NETNS_PREFIX-$NETNS_RUN-$1"; }

# netns_add NAME: a namespace with its loopback up.
netns_add() {
    local ns error
    ns=$(netns_name "$1")
    error=$(ip netns add "$ns" 2>&1) || netns_skip "ip netns add: $error"
    NETNS_NAMES+=("$ns")
    ip -n "$ns" link set lo up || netns_skip "loopback of $ns"
}

# netns_link NAME_A ADDRESS_A NAME_B ADDRESS_B [PREFIX]: a veth pair between
# two namespaces, each end with its address in one subnet of PREFIX bits (30
# by default). The ends' names are then in $NETNS_END_A and $NETNS_END_B.
netns_link() {
    local a b prefix=${5:-30} error
    a=$(netns_name "$1")
    b=$(netns_name "$3")
    NETNS_LINKS=$((NETNS_LINKS + 1))
    NETNS_END_A=$NETNS_LINK_PREFIX${NETNS_LINKS}a
    NETNS_END_B=$NETNS_LINK_PREFIX${NETNS_LINKS}b
    error=$(ip link add "$NETNS_END_A" netns "$a" type veth peer name "$NETNS_END_B" netns "$b" 2>&1) \
        || netns_skip "ip link add type veth: $error"
    ip -n "$a" addr add "$2/$prefix" dev "$NETNS_END_A" && ip -n "$a" link set "$NETNS_END_A" up \
        && ip -n "$b" addr add "$4/$prefix" dev "$NETNS_END_B" && ip -n "$b" link set "$NETNS_END_B" up \
        || netns_skip "addresses of $NETNS_END_A and $NETNS_END_B"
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
    local dir=$NETNS_WORK/$1
    [ -d "$dir" ] || dir=$NETNS_WORK
    netns_start_in "$1" "$dir" "${@:2}"
}

# netns_start_in NAME DIR LOG COMMAND...: the same, in the folder DIR; for a
# second copy of the game in one namespace.
netns_start_in() {
    local ns dir=$2 log=$3
    ns=$(netns_name "$1")
    shift 3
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
