// single_byte_charsets.h - every single-byte charset of the registry, for the tests that compare
// the per-byte fast paths with decoding character by character.
#pragma once

#include <qzbase.h>

#include <vector>

#include "values/charset_registry.h"

namespace qzbase::testing_charsets {

// Both instances of each record of one byte per character (binary and UTF-7 left out); those ICU
// cannot open are left out too.
inline std::vector<const Charset*> single_byte_charsets() {
  std::vector<const Charset*> out;
  for (const charset_st& r : charset_table) {
    if (r.min_bytes != 1 || r.max_bytes != 1 || r.csid == 2 || r.csid == 35) continue;
    for (size_t flag : {size_t{0}, kCharsetFlaggedBit}) {
      try {
        if (const Charset* cs = get_charset_by_csid(r.csid | flag)) out.push_back(cs);
      } catch (const assert_failed_exception&) {
      }
    }
  }
  return out;
}

}  // namespace qzbase::testing_charsets
