# Shared settings of the project's scripts; sourced, not run.
# The SDL3 libraries live in one versioned prefix outside the checkout, so a
# second set-up (and a fresh clone on the same machine) reuses them.

TARVOK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SDL3_VERSION=3.2.10
SDL3_IMAGE_VERSION=3.2.4
SDL3_NET_VERSION=3.2.0
TARVOK_CACHE=${TARVOK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarvok}
TARVOK_PREFIX=$TARVOK_CACHE/sdl3-$SDL3_VERSION-image-$SDL3_IMAGE_VERSION-net-$SDL3_NET_VERSION
TARVOK_BUILD=${TARVOK_BUILD:-$TARVOK_ROOT/build}
TARVOK_JOBS=$(nproc 2>/dev/null || echo 2)

# tarvok_configure_and_build BUILD_DIR [TARGET]: configures BUILD_DIR and
# builds TARGET with what it needs, or everything when no target is named.
tarvok_configure_and_build() {
    local build_dir=$1 target=${2:-}
    cmake -S "$TARVOK_ROOT" -B "$build_dir" -G Ninja \
        -DCMAKE_PREFIX_PATH="$TARVOK_PREFIX" >/dev/null || return 1
    cmake --build "$build_dir" -j "$TARVOK_JOBS" ${target:+--target "$target"}
}
