// sole_stack.cpp - the count of live stacks (sole_stack.h).
#include "base/sole_stack.h"

namespace qzbase {

std::atomic<uint32_t> live_stack_count{0};

}  // namespace qzbase
