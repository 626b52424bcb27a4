# What the tests read from the README, sourced by their scripts.

# readme_block README MARKER: the lines of the first shell block after the
# line of README that holds MARKER.
readme_block() {
    awk -v marker="$2" '
        index($0, marker) { found = 1; next }
        found && /^```sh$/ { inside = 1; next }
        inside && /^```$/ { exit }
        inside { print }' "$1"
}
