#!/usr/bin/env bash
# Builds the shell of the release configuration (with its installed twin, so that
# `cmake --install` of the tree works afterwards) and runs it with the given arguments. The build's
# progress goes to the error output (the first build takes minutes); a tree that is up to date
# runs at once, without a word.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${QZ_BUILD_DIR:-build/release}
export CCACHE_DIR=${CCACHE_DIR:-$PWD/build/.ccache}
# Configured once; afterwards ninja runs cmake again itself when a CMakeLists.txt or the set of
# source files changes.
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  echo "run.sh: configuring $BUILD_DIR" >&2
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQZ_BUILD_TESTS=OFF >&2
fi
# Ninja always checks the source folders for new files first (a dry run would stop there and
# report work to do), so the build runs every time and its output is shown only once it builds
# something: the check and "no work to do" alone are not shown.
jobs=$(nproc)
cmake --build "$BUILD_DIR" --target qzsh -j "$jobs" 2>&1 |
  awk -v announce="run.sh: building $BUILD_DIR with $jobs jobs (the first build takes several minutes)" '
    /Re-checking globbed directories/ || /^ninja: no work to do/ { next }
    !shown { print announce; shown = 1 }
    { print; fflush() }' >&2
exec "$BUILD_DIR/shell/qzsh" "$@"
