// fast_paths.h - one switch for every fast path of the runtime: the cache of programs compiled from
// run-time texts, fused operations, and any other shortcut that stands in for a slower general
// path. Each fast path gives exactly what its slow path gives; the tests hold that by running the
// same programs with QZ_TEST_SLOW_PATHS=1 in the environment, which turns every fast path off for
// the whole process, and comparing the outputs.
#pragma once

namespace qzbase {

// The switch as the environment sets it; read once by fast_paths_on.
bool fast_paths_from_environment() noexcept;

// False when the process started with QZ_TEST_SLOW_PATHS set to anything but empty or "0". Read
// once; after that an inlined test of one byte, so that a fast path may ask where it is taken.
inline bool fast_paths_on() noexcept {
  static const bool on = fast_paths_from_environment();
  return on;
}

}  // namespace qzbase
