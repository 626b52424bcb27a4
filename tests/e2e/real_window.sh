#!/usr/bin/env bash
# The real program in a real window: under a virtual X server (Xvfb) the
# tarvok binary starts from a working folder with the game's resources, a
# picture of its window shows the level's ground where the level has it, and
# closing the window ends the program with a success status.
#
#   real_window.sh TARVOK XWINDOW SOURCE_DIR
set -uo pipefail
TARVOK=$1
XWINDOW=$2
SOURCE_DIR=$3
HERE=$(dirname "${BASH_SOURCE[0]}")

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvok-e2e-XXXXXX")
xvfb_pid=
game_pid=
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

fail() {
    echo "FAILED: $*"
    echo "--- the game's output"
    tail -n 30 "$work/game.log"
    exit 1
}

command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed (Debian package xvfb)"; exit 77; }
# Xvfb picks a free display number and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "SKIP: Xvfb cannot start: $(tail -n 3 "$work/xvfb.log")"; exit 77; }
export DISPLAY=:$(head -n 1 "$work/display")

mkdir "$work/game"
cp -r "$SOURCE_DIR/res" "$work/game/"
(cd "$work/game" && SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=dummy exec "$TARVOK") > "$work/game.log" 2>&1 &
game_pid=$!
"$XWINDOW" wait Tarvok 30 || fail "no window titled Tarvok appeared"

# The camera eases towards its resting place: look until the picture shows
# the level there, for a few seconds at most.
for attempt in $(seq 20); do
    sleep 0.5
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended by itself"
    "$XWINDOW" shot Tarvok "$work/window.ppm" || fail "no picture of the window"
    verdict=$(python3 "$HERE/check_window.py" "$work/window.ppm" "$work/game/res/tarvok.ldtk")
    checked=$?
    [ "$checked" -eq 0 ] && break
done
echo "$verdict"
[ "$checked" -eq 0 ] || fail "the picture does not show the level"

"$XWINDOW" close Tarvok || fail "cannot ask the window to close"
for _ in $(seq 100); do
    kill -0 "$game_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$game_pid" 2>/dev/null && fail "the game did not end when its window was closed"
wait "$game_pid"
status=$?
game_pid=
[ "$status" -eq 0 ] || fail "the game ended with status $status after its window was closed"
echo "PASSED: the window showed the level and closing it ended the game with success"
