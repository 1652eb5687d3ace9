// runtime_hooks.h - the one place where the higher layers fill the hook slots of the lower ones.
//
// A lower folder that must call a higher one declares a narrow hook and leaves it empty;
// install_runtime_hooks fills every such slot, layer by layer from the bottom, so that who fills
// what can be read in runtime_hooks.cpp alone.
#pragma once

namespace qzbase {

// Fills every hook slot once per process; later calls return at once, from any thread. Runtime
// construction calls it; so must a program that uses parts of the library without a Runtime
// first (the test, benchmark and fuzz mains).
void install_runtime_hooks();

}  // namespace qzbase
