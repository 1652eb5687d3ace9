// fast_paths.cpp - the process-wide switch of the fast paths (fast_paths.h).
#include "base/fast_paths.h"

#include <cstdlib>

namespace qzbase {

bool fast_paths_from_environment() noexcept {
  const char* text = std::getenv("QZ_TEST_SLOW_PATHS");
  return text == nullptr || text[0] == '\0' || (text[0] == '0' && text[1] == '\0');
}

const bool fast_paths_switch = fast_paths_from_environment();

}  // namespace qzbase
