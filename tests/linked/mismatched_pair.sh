#!/usr/bin/env bash
# The debug revision's main unit with the other revision's utils unit: the
# link must fail, naming the utils unit that the main unit needs, rather than
# make a program with two different weapon defaults.
set -u
build_dir=$1 target=$2
output=$(cmake --build "$build_dir" --target "$target" 2>&1)
status=$?
if [ "$status" -eq 0 ]; then
    echo "FAIL: $target linked"
    exit 1
fi
if ! grep -q "debugRevision::utilsUnit" <<<"$output"; then
    echo "FAIL: the link failed for another reason:"
    echo "$output" | tail -n 20
    exit 1
fi
echo "the mismatched pair is refused by the linker"
