#!/usr/bin/env bash
# A copy of the game stopped for a second and a half (as a debugger, a
# suspended laptop or a swapping host stops it) while its camera is still
# easing towards a player, then resumed: the player stands where it stood,
# and a few frames later the picture is the one the game shows at rest.
#
#   long_stall.sh DRIVER SOURCE_DIR
set -uo pipefail
DRIVER=$1
SOURCE_DIR=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvok-stall-XXXXXX")
driver_pid=
cleanup() {
    [ -n "$driver_pid" ] && kill -CONT "$driver_pid" 2>/dev/null && kill "$driver_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

fail() {
    echo "FAILED: $*"
    echo "--- the copy's output"
    tail -n 30 "$work/driver.log"
    exit 1
}

cp -r "$SOURCE_DIR/res" "$work/res"
cat > "$work/script" <<SCRIPT
pad
place spawn 0
wait 8
signal $work/stop-me
until file $work/resumed 600
wait 5
shot $work/after-stall.png
wait 120
shot $work/at-rest.png
wait 1
quit
SCRIPT

(cd "$work" && exec env SDL_VIDEO_DRIVER=dummy SDL_AUDIO_DRIVER=dummy "$DRIVER" -f script) > "$work/driver.log" 2>&1 &
driver_pid=$!
for _ in $(seq 300); do
    [ -e "$work/stop-me" ] && break
    kill -0 "$driver_pid" 2>/dev/null || fail "the copy ended before the stall"
    sleep 0.05
done
[ -e "$work/stop-me" ] || fail "the copy never got to the stall"
kill -STOP "$driver_pid"
sleep 1.5
kill -CONT "$driver_pid"
touch "$work/resumed"
wait "$driver_pid"
status=$?
driver_pid=
[ "$status" -eq 0 ] || fail "the copy's script failed (status $status)"

# The local player's last position before the stall, and at the end.
before=$(sed -n '/^ok signal/q; /^frame [0-9]* local 0 /p' "$work/driver.log" | tail -n 1 | cut -d' ' -f5,6)
after=$(grep '^frame [0-9]* local 0 ' "$work/driver.log" | tail -n 1 | cut -d' ' -f5,6)
[ -n "$before" ] || fail "no position of the player before the stall"
[ "$before" = "$after" ] || fail "the player stood at $before before the stall and at $after after it"
cmp -s "$work/after-stall.png" "$work/at-rest.png" || fail "five frames after the stall the picture is not the one at rest"
echo "the player stayed at $before and the picture settled at once"
