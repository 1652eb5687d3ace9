// simple_case.h - ICU's simple case mappings of the Basic Multilingual Plane, generated at build
// time from the ICU library the runtime opens (dynload/gen/gen_simple_case.cpp): the code points
// below U+10000 whose upper or lower case is another one, in ascending order, with both mappings.
// Every other code point of the plane is its own upper and lower case.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qzbase {

extern const uint32_t kSimpleCaseCodes[];
extern const uint32_t kSimpleCaseUpper[];
extern const uint32_t kSimpleCaseLower[];
extern const size_t kSimpleCaseCount;

}  // namespace qzbase
