#!/usr/bin/env bash
# Builds the ThreadSanitizer configuration (build/tsan) and runs the tests whose names speak of
# threads: the language programs that start language threads and the unit tests that share values
# between threads. Any race report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${QZ_TSAN_BUILD_DIR:-build/tsan}
JOBS=${QZ_JOBS:-$(nproc)}
export CCACHE_DIR=${CCACHE_DIR:-$PWD/build/.ccache}
cmake -S . -B "$BUILD_DIR" -G Ninja -DQZ_TSAN=ON -DCMAKE_BUILD_TYPE=Debug -DQZ_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" -j "$JOBS" --target qzsh test_values test_objects test_tables test_builtins test_host
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp}
export LANG=C.UTF-8 TZ=UTC
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" -R 'hread' -E '^lang\.sql\.'
