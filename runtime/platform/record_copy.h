// record_copy.h - copies of a record's few dozen bytes without a library call.
#pragma once

#include <cstddef>
#include <cstring>

namespace qzbase {

// Copies n bytes in 16-byte moves and the rest in 8, 4, 2 and 1, reading and writing nothing
// outside the two ranges (which must not overlap). For a table's records a call into the string
// library costs more than the copy. The pieces never overlap, so a copy of a copy just made loads
// exactly what each store wrote and takes it straight from the stores.
inline void copy_record_bytes(char* to, const char* from, size_t n) {
  size_t p = 0;
  for (; p + 16 <= n; p += 16) std::memcpy(to + p, from + p, 16);
  if (n - p >= 8) {
    std::memcpy(to + p, from + p, 8);
    p += 8;
  }
  if (n - p >= 4) {
    std::memcpy(to + p, from + p, 4);
    p += 4;
  }
  if (n - p >= 2) {
    std::memcpy(to + p, from + p, 2);
    p += 2;
  }
  if (p != n) to[p] = from[p];
}

}  // namespace qzbase
