// fast_paths.h - one switch for every fast path of the runtime: the cache of programs compiled from
// run-time texts, fused operations, and any other shortcut that stands in for a slower general
// path. Each fast path gives exactly what its slow path gives; the tests hold that by running the
// same programs with QZ_TEST_SLOW_PATHS=1 in the environment, which turns every fast path off for
// the whole process, and comparing the outputs.
#pragma once

namespace qzbase {

// The switch, read from the environment when the library is loaded (false until then: code run
// before that takes the slow paths, which give the same).
extern const bool fast_paths_switch;

// False when the process started with QZ_TEST_SLOW_PATHS set to anything but empty or "0". A load
// of one byte with nothing to initialise on the way, so that a fast path may ask where it is taken
// without costing the code around it.
inline bool fast_paths_on() noexcept { return fast_paths_switch; }

// The switch as the environment sets it, read now: for what runs before the library's own
// initialisation (the allocator's first requests).
bool fast_paths_from_environment() noexcept;

}  // namespace qzbase
