// fast_paths.h - one switch for every fast path of the runtime: the cache of programs compiled from
// run-time texts, fused operations, and any other shortcut that stands in for a slower general
// path. Each fast path gives exactly what its slow path gives; the tests hold that by running the
// same programs with QZ_TEST_SLOW_PATHS=1 in the environment, which turns every fast path off for
// the whole process, and comparing the outputs.
#pragma once

namespace qzbase {

// False when the process started with QZ_TEST_SLOW_PATHS set to anything but empty or "0". Read
// once; a fast path asks where it would be taken or filled, not in an inner loop.
bool fast_paths_on() noexcept;

}  // namespace qzbase
