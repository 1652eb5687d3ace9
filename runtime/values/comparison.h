// comparison.h - Variant comparison.
//
// The three-way comparison returns -1 (a orders before b), 0 (equal) or 1 (after), and one more
// result: kCmpUnordered, when a NaN takes part. A NaN is neither equal to, less nor greater than
// anything (itself included), so the operators must test the result with the predicates below
// rather than by its sign: = is cmp_eq, <> is cmp_ne (true for unordered), < is cmp_lt, <= is
// cmp_le, > is cmp_gt and >= is cmp_ge (all four false for unordered). A sort must place
// unordered values itself (for instance NaNs last).
//
// A null operand sets *null_out and gives 0 (the caller clears the flag first; it is never
// cleared here). The stack, when given, supplies SET EXACT for string comparison (through its
// current data session's settings); strings always compare by code point, never by the
// session's collation.
//
// Guarantees:
// - A NaN operand never asserts: the result is kCmpUnordered.
// - The absolute tolerance against zero applies to either side: 1e-20 = 0 and 0 = 1e-20 are both
//   true. The relative test divides by the operand of larger magnitude, so that
//   cmp(a, b) == -cmp(b, a) for every pair (a plain 1 - a / b differs at the boundary).
// - Money against an integer of any size compares exactly (128-bit arithmetic).
#pragma once

#include <qzbase.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qzbase {

inline constexpr int kCmpUnordered = 2;

// Twice the double epsilon: a relative bound and, against zero, an absolute one.
inline constexpr double kCmpTolerance = 4.440892098500626e-16;

inline bool cmp_eq(int r) { return r == 0; }
inline bool cmp_ne(int r) { return r != 0; }
inline bool cmp_lt(int r) { return r == -1; }
inline bool cmp_le(int r) { return r == -1 || r == 0; }
inline bool cmp_gt(int r) { return r == 1; }
inline bool cmp_ge(int r) { return r == 1 || r == 0; }

// -1, 0, 1, or kCmpUnordered when either is a NaN.
int cmp_double_with_tolerance(double a, double b);
// The same, inline, for the interpreter's loops.
inline int cmp_double_inline(double a, double b) {
  if (a != a || b != b) return kCmpUnordered;
  // Against zero the tolerance is absolute, whichever side the zero is on.
  if (b == 0) return a < -kCmpTolerance ? -1 : (a > kCmpTolerance ? 1 : 0);
  if (a == 0) return b > kCmpTolerance ? -1 : (b < -kCmpTolerance ? 1 : 0);
  const double fa = std::fabs(a), fb = std::fabs(b);
  if (fa <= DBL_MAX && fb <= DBL_MAX) {
    // Relative: the operand of larger magnitude divides, so both orders compute the same r.
    const double r = fa >= fb ? 1 - b / a : 1 - a / b;
    if (r >= -kCmpTolerance && r <= kCmpTolerance) return 0;
  }
  return a < b ? -1 : (a > b ? 1 : 0);
}
// The raw money value against i x 10000, exactly.
int cmp_money_to_int_exact(const money_type_st& m, int64_t i);
int cmp_int_to_money_exact(int64_t i, const money_type_st& m);

// How two strings compare: by code point, under the stack's SET EXACT (plain without a stack).
enum class StringCompare { PLAIN, EXACT_ON, EXACT_OFF };
StringCompare string_compare_mode(const VmStack* stack);
int compare_strings(const String& l, const String& r, StringCompare mode);

// Sort keys for compare_strings: the first eight characters of a text of one charset packed into
// a 64-bit number, so that two texts whose keys differ compare (in every mode) as their keys do.
// Equal keys say nothing: the caller compares the texts. Only texts of the charset the keys were
// made for get one, and only when they have at least eight bytes whose order is known byte by
// byte: binary text, any single-byte code page (each byte ranked by the code point it decodes
// to), and UTF-8 up to its first byte above 0x7F.
class StringOrderKeys {
 public:
  // cs may be null: then no text gets a key.
  explicit StringOrderKeys(const Charset* cs);
  // True with *key set when s has one.
  bool key(const String& s, uint64_t* key) const {
    if (s.get_charset() != charset_ || s.size() < 8) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(s.read());
    uint64_t k = 0;
    for (int i = 0; i < 8; ++i) {
      uint16_t r = rank_[p[i]];
      if (r > 0xFF) return false;
      k = (k << 8) | r;
    }
    *key = k;
    return true;
  }

 private:
  const Charset* charset_ = nullptr;
  uint16_t rank_[256];  // 0x100: a byte whose order is not known on its own
};

// Equality with one fixed text, as compare_strings(item, text, mode) == 0 answers, for searching
// many texts for one. For texts of the fixed text's charset, when that is UTF-8 or a single-byte
// code page, most answers come from the bytes alone: identical bytes are equal; at the first
// differing bytes, two bytes that are whole characters of different code points are not; where one
// text is the other's byte prefix ending on a whole character, the end-of-text rule of the mode
// decides (under SET EXACT ON from the longer text's rest, while its bytes are whole characters).
// Every other pair goes to compare_strings.
class StringEquals {
 public:
  static constexpr uint32_t kUnknown = 0xFFFFFFFF;  // a byte that is not a character on its own
  enum : uint8_t { kRestUnknown, kRestBlank, kRestOther };
  // What the bytes of one charset say on their own: the code point of a byte that is a whole
  // character (else kUnknown), and whether that character is a blank (the SET EXACT ON pad).
  struct Tables {
    uint32_t code[256];
    uint8_t rest[256];
  };

  StringEquals(const String& text, StringCompare mode);
  bool operator()(const String& item) const {
    if (item.get_charset() == charset_) {
      int r = decide(item);
      if (r >= 0) return r == 1;
    }
    return compare_strings(item, text_, mode_) == 0;
  }

 private:
  // 1 equal, 0 not equal, -1 for compare_strings to answer.
  int decide(const String& item) const {
    const auto* l = reinterpret_cast<const unsigned char*>(item.read());
    const auto* r = reinterpret_cast<const unsigned char*>(text_.read());
    const size_t ln = item.size(), rn = text_.size();
    const size_t n = ln < rn ? ln : rn;
    size_t i = 0;
    while (i + 8 <= n) {
      uint64_t x, y;
      std::memcpy(&x, l + i, 8);
      std::memcpy(&y, r + i, 8);
      if (x != y) {
        i += static_cast<size_t>(__builtin_ctzll(x ^ y) >> 3);
        break;
      }
      i += 8;
    }
    while (i < n && l[i] == r[i]) ++i;
    if (i < n) {
      // Both texts agree before i; two whole characters of different code points differ.
      const uint32_t a = tables_->code[l[i]], b = tables_->code[r[i]];
      return a != kUnknown && b != kUnknown && a != b ? 0 : -1;
    }
    if (ln == rn) return 1;
    // One text is the other's prefix: its last character must end there in both.
    const unsigned char* longer = ln > rn ? l : r;
    if (n > 0 && tables_->code[longer[n - 1]] == kUnknown) return -1;
    switch (mode_) {
      case StringCompare::PLAIN:
        return 0;
      case StringCompare::EXACT_OFF:
        return ln > rn ? 1 : 0;
      case StringCompare::EXACT_ON:
        break;
    }
    const size_t m = ln > rn ? ln : rn;
    for (size_t k = n; k < m; ++k) {
      const uint8_t c = tables_->rest[longer[k]];
      if (c != kRestBlank) return c == kRestOther ? 0 : -1;
    }
    return 1;
  }

  const String& text_;
  StringCompare mode_;
  const Charset* charset_ = nullptr;  // null: every pair goes to compare_strings
  const Tables* tables_ = nullptr;
};

// The out-of-line comparison: every pair through the table.
int variant_cmp(const Variant* a, const Variant* b, bool* null_out, const VmStack* stack);
// False when variant_cmp raises kErrOperandTypeMismatch (107) for values of these two tags,
// whatever the values are.
bool variant_tags_comparable(uint8_t a, uint8_t b);

// The interpreter's comparison: integer against integer without a call.
inline int inline_variant_cmp(const Variant* a, const Variant* b, bool* null_out, const VmStack* stack) {
  if (a->tag == VT_INTEGER && b->tag == VT_INTEGER) {
    return (a->integer.value > b->integer.value) - (a->integer.value < b->integer.value);
  }
  return variant_cmp(a, b, null_out, stack);
}

}  // namespace qzbase
