// decimal_digits.h - the decimal digits of unsigned integers, two at a time: one division by 100
// and a table lookup per pair instead of a division by 10 per digit. Used by every writer of
// number texts (STR, the numeric field formatter, the date codec).
#pragma once

#include <cstdint>
#include <cstring>

namespace qzbase {

// "00" to "99": the two digits of v at kDigitPairs + 2 * v.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the two digits of v (0 to 99) at p.
inline void put_digit_pair(char* p, uint32_t v) { std::memcpy(p, kDigitPairs + 2 * v, 2); }

// The decimal digits of m into the end of a buffer; returns where they begin (nothing for 0).
// Above 32 bits the pairs come by 64-bit division, below by the cheaper 32-bit one.
inline char* decimal_digits64(uint64_t m, char* end) {
  char* p = end;
  while (m > UINT32_MAX) {
    const uint64_t q = m / 100;
    p -= 2;
    put_digit_pair(p, static_cast<uint32_t>(m - q * 100));
    m = q;
  }
  auto n = static_cast<uint32_t>(m);
  while (n >= 100) {
    const uint32_t q = n / 100;
    p -= 2;
    put_digit_pair(p, n - q * 100);
    n = q;
  }
  if (n >= 10) {
    p -= 2;
    put_digit_pair(p, n);
  } else if (n != 0) {
    *--p = static_cast<char>('0' + n);
  }
  return p;
}

}  // namespace qzbase
