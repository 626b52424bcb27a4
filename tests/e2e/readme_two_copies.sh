#!/usr/bin/env bash
# Runs the README's recipe for two copies on one machine, line for line: the
# block after the marker "two-copies: start", then, however the test ends, the
# block after "two-copies: clean-up". Only the names change, so that this run
# makes (and removes) namespaces, links and folders of its own, and the game
# is the driver with a virtual gamepad: the host's copy presses S, and each
# copy must see its own player and the other one in the server's snapshots.
# The guest must start at least a second after the host: both seed their
# random numbers from the clock in seconds, and copies started in the same
# second would put their players on one spawn point.
#
#   readme_two_copies.sh DRIVER SOURCE_DIR
set -uo pipefail
DRIVER=$1
SOURCE_DIR=$2
README=$SOURCE_DIR/README.md

fail() {
    echo "FAILED: $*"
    exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/../support/readme.sh"
start=$(readme_block "$README" "two-copies: start")
cleanup=$(readme_block "$README" "two-copies: clean-up")
[ -n "$start" ] || fail "no \"two-copies: start\" block in $README"
[ -n "$cleanup" ] || fail "no \"two-copies: clean-up\" block in $README"

[ "$(id -u)" -eq 0 ] || { echo "SKIP: the recipe runs as root"; exit 77; }
probe=tarvok-recipe-$$-probe
ip netns add "$probe" 2>/dev/null || { echo "SKIP: cannot make network namespaces here"; exit 77; }
ip netns del "$probe"

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvok-recipe-XXXXXX")
# The recipe's names, and this run's. Folders first: their names hold the
# namespaces' names.
renames=(
    "/tmp/tarvok-host" "$work/host"
    "/tmp/tarvok-guest" "$work/guest"
    "tarvok-host" "tarvok-recipe-$$-host"
    "tarvok-guest" "tarvok-recipe-$$-guest"
    "tv-host" "tvr$$h"
    "tv-guest" "tvr$$g"
)
rename() {
    local text=$1 i
    for ((i = 0; i < ${#renames[@]}; i += 2)); do
        text=${text//"${renames[i]}"/"${renames[i + 1]}"}
    done
    printf '%s\n' "$text"
}

# The game the recipe starts: the driver, playing a short script in the
# copy's working folder, its output beside the folder, and the time it
# started (in nanoseconds) in a file of its own.
game=$work/game
cat > "$game" <<EOF
#!/usr/bin/env bash
case \$PWD in
    */host) date +%s%N > "$work/host.start"
        exec "$DRIVER" pad "key s" "until own 1200" "until players 2 1200" "wait 30" quit > "$work/host.log" 2>&1 ;;
    *) date +%s%N > "$work/guest.start"
        exec "$DRIVER" pad "until own 1200" "until players 2 1200" "wait 30" quit > "$work/guest.log" 2>&1 ;;
esac
EOF
chmod +x "$game"

start=$(rename "$start")
grep -q '^game=' <<< "$start" || fail "the recipe names no game=... program"
start=$(sed "s|^game=.*|game=$game|" <<< "$start")

copies=()
finish() {
    local pid
    for pid in "${copies[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${copies[@]}"; do wait "$pid" 2>/dev/null; done
    (cd "$SOURCE_DIR" && eval "$(rename "$cleanup")") || echo "the recipe's clean-up failed"
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

cd "$SOURCE_DIR" || fail "no $SOURCE_DIR"
while IFS= read -r line; do
    eval "$line" || fail "this line of the recipe failed: $line"
done <<< "$start"
copies=($(jobs -p))
[ "${#copies[@]}" -eq 2 ] || fail "the recipe started ${#copies[@]} copies, not 2"

failed=
for i in 0 1; do
    wait "${copies[i]}" || failed+="copy $((i + 1)) ended with status $?; "
done
if [ -n "$failed" ]; then
    for copy in host guest; do echo "--- $copy (last lines)"; tail -n 20 "$work/$copy.log"; done
    fail "$failed"
fi
# The recipe sleeps a second between the two; each copy's own start-up
# overhead may take a few milliseconds off that.
host_start=$(cat "$work/host.start") guest_start=$(cat "$work/guest.start")
[ $((guest_start - host_start)) -ge 900000000 ] \
    || fail "the guest started $(((guest_start - host_start) / 1000000)) ms after the host, not a second"
echo "PASSED: the README's guest started a second after its host, and the two copies each saw both players"
