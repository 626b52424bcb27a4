#!/usr/bin/env bash
# Runs the README's hand link line as written: the shell block after the
# marker "hand-link: start", in a folder of its own that stands in for the
# project root (its scripts/ and the build's objects and libraries are
# links to the real ones). The program it links must start headless with
# its resources and end with success on SIGTERM.
#
#   readme_link.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
BUILD_DIR=$1
SOURCE_DIR=$2
README=$SOURCE_DIR/README.md

fail() {
    echo "FAILED: $*"
    exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/../support/readme.sh"
block=$(readme_block "$README" "hand-link: start")
[ -n "$block" ] || fail "no \"hand-link: start\" block in $README"
program=$(sed -n 's/.* -o \([^ ]*\) .*/\1/p' <<< "$block")
[ -n "$program" ] || fail "the block names no program (-o)"

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvok-link-XXXXXX")
trap 'rm -rf "$work"' EXIT
ln -s "$SOURCE_DIR/scripts" "$work/scripts"
mkdir -p "$work/build/lib/mixer" "$work/build/lib/ldtk"
for file in main.o main-debug.o utils.o lib/mixer/libsdl3_mixer_standin.a lib/ldtk/libldtk.a; do
    [ -e "$BUILD_DIR/$file" ] || fail "the build has no $file"
    ln -s "$BUILD_DIR/$file" "$work/build/$file"
done

(cd "$work" && bash -euo pipefail -c "$block") || fail "the README's link line failed"
[ -x "$work/$program" ] || fail "the link line made no $program"

cp -r "$SOURCE_DIR/res" "$work/"
(cd "$work" && exec env SDL_VIDEO_DRIVER=dummy SDL_AUDIO_DRIVER=dummy "./$program") > "$work/run.log" 2>&1 &
pid=$!
sleep 1.5
kill -0 "$pid" 2>/dev/null || fail "$program ended at start: $(cat "$work/run.log")"
kill -TERM "$pid"
wait "$pid" || fail "$program ended with status $? on SIGTERM: $(cat "$work/run.log")"
echo "PASSED: the README's line linked $program, which started and quit with success"
