// sole_stack.h - whether the running stack is the only one in the process.
//
// Every thread runs program code and reaches objects through a stack of its own: a language
// thread's stack is made by the thread that starts it, before it starts, and a host thread makes
// its stack before it runs code. While a single stack is alive, the thread running it is
// therefore the only one that can reach any object, and the objects' short ways may leave their
// locks alone, provided nothing they do meanwhile can make a stack (they run no program code). A
// stack ends its count only after its thread's last use of it, and the count is read with acquire
// ordering, so what a thread did before its stack ended is seen by the one left.
#pragma once

#include <atomic>
#include <cstdint>

namespace qzbase {

// The stacks alive, each counted once; each counted twice while the fast paths are off, so that
// no stack is ever the only one then.
extern std::atomic<uint32_t> live_stack_count;

inline bool sole_stack() { return live_stack_count.load(std::memory_order_acquire) == 1; }

}  // namespace qzbase
