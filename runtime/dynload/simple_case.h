// simple_case.h - ICU's simple case mappings of the Basic Multilingual Plane, generated at build
// time from the ICU library the runtime opens (dynload/gen/gen_simple_case.cpp).
#pragma once

#include <cstdint>

namespace qzbase {

// kSimpleCaseBlocks[c >> 8]: 0 when no code point of c's block of 256 has another case; else n,
// and c's upper case is c + kSimpleCaseUpper[(n - 1) * 256 + (c & 0xFF)], its lower case likewise.
extern const uint8_t kSimpleCaseBlocks[256];
extern const int32_t kSimpleCaseUpper[];
extern const int32_t kSimpleCaseLower[];

// ICU's simple upper (or lower) case of a code point below U+10000.
inline int32_t plane_simple_case(int32_t c, const int32_t* distances) {
  const unsigned block = kSimpleCaseBlocks[static_cast<uint32_t>(c) >> 8];
  return block == 0 ? c : c + distances[(block - 1) * 256 + (static_cast<uint32_t>(c) & 0xFF)];
}

}  // namespace qzbase
