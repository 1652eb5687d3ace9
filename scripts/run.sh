#!/usr/bin/env bash
# Builds the release configuration and runs the shell with the given arguments. The build's
# progress goes to the error output (the first build takes minutes); a tree that is up to date
# runs at once, without a word.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${QZ_BUILD_DIR:-build/release}
export CCACHE_DIR=${CCACHE_DIR:-$PWD/build/.ccache}
if [ -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQZ_BUILD_TESTS=OFF >/dev/null
else
  echo "run.sh: configuring $BUILD_DIR" >&2
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQZ_BUILD_TESTS=OFF >&2
fi
if ! cmake --build "$BUILD_DIR" -- -n 2>/dev/null | grep '^ninja: no work to do' >/dev/null; then
  echo "run.sh: building $BUILD_DIR with $(nproc) jobs (the first build takes several minutes)" >&2
  cmake --build "$BUILD_DIR" -j "$(nproc)" >&2
fi
exec "$BUILD_DIR/shell/qzsh" "$@"
