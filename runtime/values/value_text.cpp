// value_text.cpp - Variant casts and text.
#include "values/value_text.h"

#include <unicode/ucal.h>
#include <unicode/ustring.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "values/date_format.h"
#include "values/arithmetic.h"
#include "values/julian.h"
#include "values/session_settings.h"

namespace qzbase {

// ---------------------------------------------------------------------------------------------
// Conversion steps
// ---------------------------------------------------------------------------------------------

numeric_type_st money_to_numeric(money_wide raw) {
  // Money is kept as a scaled integer of ten-thousandths, so the double is raw / 10000 with four
  // decimals: raw 12345 gives 1.2345.
  QZ_TRACE;
  return numeric_type_st{static_cast<double>(raw) / 10000.0, 4};
}

money_wide integer_to_money(int64_t value) {
  QZ_TRACE;
  // Scales whole units to ten-thousandths before the range check: 3 becomes 30000.
  money_wide raw = static_cast<money_wide>(value) * 10000;
  if (!money_in_range(raw)) throw_money_range();
  return raw;
}

money_wide numeric_to_money_truncated(double value) {
  QZ_TRACE;
  // Truncates rather than rounds after scaling: 1.23456 scales to 12345.6 and keeps 12345.
  double scaled = std::trunc(value * 10000.0);
  // 2^95: the first magnitude that leaves a signed 96-bit integer (NaN fails the test too).
  if (!(std::fabs(scaled) < 39614081257132168796771975168.0)) throw_money_range();
  return static_cast<money_wide>(scaled);
}

int64_t money_to_int64(money_wide raw) {
  QZ_TRACE;
  // Division by 10000 drops the four fraction digits: raw 25000 (2.5) gives 2.
  money_wide units = raw / 10000;
  if (units > INT64_MAX || units < INT64_MIN) throw_money_range();
  return static_cast<int64_t>(units);
}

int64_t money_to_int64_rounded(money_wide raw) {
  QZ_TRACE;
  // Adding or subtracting half a unit before dividing rounds halves away from zero: 25000 becomes
  // 30000 / 10000 = 3, -25000 becomes -3, and 24999 stays 2.
  money_wide units = (raw < 0 ? raw - 5000 : raw + 5000) / 10000;
  if (units > INT64_MAX || units < INT64_MIN) throw_money_range();
  return static_cast<int64_t>(units);
}

uint64_t count_decimals(double x) {
  // Returns the smallest decimal count d for which rounding x to d places gives x back; for 0.25,
  // d = 1 yields 0.3 and d = 2 yields 0.25, so the result is 2. Infinite and NaN values give 0,
  // and 340 is returned when no count up to 339 matches.
  QZ_TRACE;
  if (!std::isfinite(x)) return 0;
  for (uint64_t d = 0; d < 340; ++d) {
    double p = pow10_double(d);
    if (std::round(x * p) / p == x) return d;
  }
  return 340;
}

// ---------------------------------------------------------------------------------------------
// Checked conversions
// ---------------------------------------------------------------------------------------------

bool variant_to_bool(const Variant& v) {
  QZ_TRACE;
  // Only the two boolean tags convert; integers and other types raise a type mismatch instead of
  // being read as truth values.
  if (v.tag == VT_FALSE) return false;
  if (v.tag == VT_TRUE) return true;
  throw RuntimeError(kErrOperandTypeMismatch);
}

integer_type_st variant_to_integer(const Variant& v) {
  QZ_TRACE;
  return static_cast<integer_type_st>(v);
}

unsigned int variant_to_uint(const Variant& v) {
  QZ_TRACE;
  return static_cast<unsigned int>(static_cast<uint64_t>(variant_to_integer(v).value));
}

unsigned long variant_to_ulong(const Variant& v) {
  QZ_TRACE;
  return static_cast<unsigned long>(variant_to_integer(v).value);
}

numeric_type_st variant_to_numeric(const Variant& v) {
  QZ_TRACE;
  // Integer, numeric and money widen to a double with its decimal count; every other tag, a
  // reference included, is a type mismatch.
  switch (v.tag) {
    case VT_INTEGER:
      return integer_to_numeric(v.integer.value);
    case VT_NUMERIC:
      return v.numeric;
    case VT_MONEY:
      return money_to_numeric(v.money.value);
    default:
      throw RuntimeError(kErrOperandTypeMismatch);
  }
}

double variant_to_double(const Variant& v) {
  QZ_TRACE;
  return variant_to_numeric(v).value;
}

money_type_st variant_to_money(const Variant& v) {
  QZ_TRACE;
  money_type_st m;
  // A numeric value goes through numeric_to_money_truncated, so digits beyond four decimals are
  // cut off, not rounded; an integer is scaled and range-checked by integer_to_money.
  switch (v.tag) {
    case VT_MONEY:
      return v.money;
    case VT_INTEGER:
      m.value = integer_to_money(v.integer.value);
      return m;
    case VT_NUMERIC:
      m.value = numeric_to_money_truncated(v.numeric.value);
      return m;
    default:
      throw RuntimeError(kErrOperandTypeMismatch);
  }
}

date_st variant_to_date(const Variant& v) {
  QZ_TRACE;
  if (v.tag != VT_DATE) throw RuntimeError(kErrOperandTypeMismatch);
  return v.date;
}

datetime_st variant_to_datetime(const Variant& v) {
  QZ_TRACE;
  if (v.tag != VT_DATETIME) throw RuntimeError(kErrOperandTypeMismatch);
  return v.datetime;
}

namespace {

// Follows one level of reference only; the target itself is returned as found.
const Variant& follow(const Variant& v) { return v.tag == VT_REFERENCE ? *v.reference.target : v; }
Variant& follow(Variant& v) { return v.tag == VT_REFERENCE ? *v.reference.target : v; }

}  // namespace

void variant_cast(const Variant& v, integer_type_st* out) {
  QZ_TRACE;
  *out = variant_to_integer(v);
}
void variant_cast(const Variant& v, numeric_type_st* out) {
  QZ_TRACE;
  *out = variant_to_numeric(v);
}
void variant_cast(const Variant& v, money_type_st* out) {
  QZ_TRACE;
  *out = variant_to_money(v);
}

void variant_cast(const Variant& v, String* out) {
  QZ_TRACE;
  const Variant& t = follow(v);
  if (t.tag != VT_STRING) throw RuntimeError(kErrInvalidArgument);
  *out = t.string;
}

// Hands back a pointer to the string inside the variant, or inside its reference target, so the
// caller can change it in place; non-strings raise kErrInvalidArgument rather than a type
// mismatch.
void variant_cast(Variant& v, String** out) {
  QZ_TRACE;
  Variant& t = follow(v);
  if (t.tag != VT_STRING) throw RuntimeError(kErrInvalidArgument);
  *out = &t.string;
}

void variant_cast(Variant& v, Array** out) {
  QZ_TRACE;
  Variant& t = follow(v);
  if (t.tag != VT_ARRAY) throw RuntimeError(kErrInvalidArgument);
  *out = &t.array;
}

// A datetime contributes only its day, so the time of day is dropped.
void variant_cast(const Variant& v, date_st* out) {
  QZ_TRACE;
  const Variant& t = follow(v);
  if (t.tag == VT_DATE) {
    *out = t.date;
  } else if (t.tag == VT_DATETIME) {
    out->day = t.datetime.day;
  } else {
    throw RuntimeError(kErrInvalidArgument);
  }
}

// A date widens to a datetime at midnight: day is copied and ms set to 0.
void variant_cast(const Variant& v, datetime_st* out) {
  QZ_TRACE;
  const Variant& t = follow(v);
  if (t.tag == VT_DATETIME) {
    *out = t.datetime;
  } else if (t.tag == VT_DATE) {
    out->day = t.date.day;
    out->ms = 0;
  } else {
    throw RuntimeError(kErrInvalidArgument);
  }
}

// ---------------------------------------------------------------------------------------------
// Implicit casts
// ---------------------------------------------------------------------------------------------

namespace {

// One entry of the implicit-cast matrix: the value's current tag, the target code and the
// conversion to apply.
struct cast_rule_st {
  uint8_t tag;
  uint8_t code;
  ImplicitCast kind;
};

// The implicit-cast matrix, row by row: the codes that leave the value unchanged, then the
// conversions. Every pair not listed raises kErrInvalidArgument (11).
constexpr cast_rule_st kImplicitCastRules[] = {
    // 0 false
    {0, 0, CAST_KEEP},
    {0, 1, CAST_KEEP},
    {0, 16, CAST_KEEP},
    {0, 17, CAST_KEEP},
    // 1 null
    {1, 0, CAST_KEEP},
    {1, 4, CAST_KEEP},
    {1, 16, CAST_KEEP},
    {1, 17, CAST_KEEP},
    {1, 20, CAST_KEEP},
    {1, 21, CAST_KEEP},
    {1, 22, CAST_KEEP},
    {1, 23, CAST_KEEP},
    {1, 24, CAST_KEEP},
    {1, 25, CAST_KEEP},
    {1, 26, CAST_KEEP},
    {1, 27, CAST_KEEP},
    {1, 28, CAST_KEEP},
    {1, 29, CAST_KEEP},
    // 2 true
    {2, 0, CAST_KEEP},
    {2, 1, CAST_KEEP},
    {2, 16, CAST_KEEP},
    {2, 17, CAST_KEEP},
    // 3 integer
    {3, 0, CAST_KEEP},
    {3, 5, CAST_KEEP},
    {3, 16, CAST_KEEP},
    {3, 21, CAST_KEEP},
    {3, 6, CAST_INTEGER_TO_NUMERIC},
    {3, 22, CAST_INTEGER_TO_NUMERIC},
    {3, 7, CAST_INTEGER_TO_MONEY},
    {3, 23, CAST_INTEGER_TO_MONEY},
    // 4 numeric
    {4, 0, CAST_KEEP},
    {4, 6, CAST_KEEP},
    {4, 16, CAST_KEEP},
    {4, 22, CAST_KEEP},
    {4, 5, CAST_NUMERIC_TO_INTEGER},
    {4, 21, CAST_NUMERIC_TO_INTEGER},
    {4, 7, CAST_NUMERIC_TO_MONEY},
    {4, 23, CAST_NUMERIC_TO_MONEY},
    // 5 money
    {5, 0, CAST_KEEP},
    {5, 7, CAST_KEEP},
    {5, 16, CAST_KEEP},
    {5, 23, CAST_KEEP},
    {5, 6, CAST_MONEY_TO_NUMERIC},
    {5, 22, CAST_MONEY_TO_NUMERIC},
    {5, 5, CAST_MONEY_TO_INTEGER},
    {5, 21, CAST_MONEY_TO_INTEGER},
    // 6 date
    {6, 0, CAST_KEEP},
    {6, 8, CAST_KEEP},
    {6, 16, CAST_KEEP},
    {6, 24, CAST_KEEP},
    {6, 9, CAST_DATE_TO_DATETIME},
    {6, 25, CAST_DATE_TO_DATETIME},
    // 7 datetime
    {7, 0, CAST_KEEP},
    {7, 9, CAST_KEEP},
    {7, 16, CAST_KEEP},
    {7, 25, CAST_KEEP},
    {7, 8, CAST_DATETIME_TO_DATE},
    {7, 24, CAST_DATETIME_TO_DATE},
    // 10 string
    {10, 0, CAST_KEEP},
    {10, 10, CAST_KEEP},
    {10, 16, CAST_KEEP},
    {10, 26, CAST_KEEP},
    // 11 object
    {11, 0, CAST_KEEP},
    {11, 11, CAST_KEEP},
    {11, 16, CAST_KEEP},
    {11, 27, CAST_KEEP},
    // 12 array
    {12, 0, CAST_KEEP},
    {12, 13, CAST_KEEP},
    {12, 16, CAST_KEEP},
    {12, 29, CAST_KEEP},
    // 13 reference
    {13, 0, CAST_KEEP},
    {13, 12, CAST_KEEP},
    {13, 16, CAST_KEEP},
    {13, 28, CAST_KEEP},
};

// Built at compile time from kImplicitCastRules into a flat 32 by 32 table indexed tag * 32 +
// code; kind{} value-initializes every cell, and each cell not named by a rule keeps that zero
// kind.
struct ImplicitCastMatrix {
  ImplicitCast kind[32 * 32];
  constexpr ImplicitCastMatrix() : kind{} {
    for (const cast_rule_st& r : kImplicitCastRules) kind[r.tag * 32 + r.code] = r.kind;
  }
};

constexpr ImplicitCastMatrix kImplicitCasts;

}  // namespace

// Both numbers must be below 32, else the assertion fails before the table is read; tag 3 with
// code 22, for example, reads cell 3 * 32 + 22 = 118, which holds CAST_INTEGER_TO_NUMERIC.
ImplicitCast implicit_cast_kind(unsigned tag, unsigned code) {
  QZ_TRACE;
  if (tag > 31 || code > 31) throw_assert_failed();
  return kImplicitCasts.kind[tag * 32 + code];
}

// Converts the variant in place: each case writes the new payload and then sets the tag, and
// CAST_KEEP leaves both alone.
void variant_cast_implicitly(Variant* v, unsigned code) {
  QZ_TRACE;
  switch (implicit_cast_kind(v->tag, code)) {
    case CAST_KEEP:
      return;
    case CAST_INTEGER_TO_NUMERIC:
      v->numeric = integer_to_numeric(v->integer.value);
      v->tag = VT_NUMERIC;
      return;
    case CAST_INTEGER_TO_MONEY:
      v->money.value = integer_to_money(v->integer.value);
      v->tag = VT_MONEY;
      return;
    case CAST_NUMERIC_TO_INTEGER: {
      integer_type_st i = static_cast<integer_type_st>(*v);  // truncated; saturates beyond 64 bits
      v->integer = i;
      v->tag = VT_INTEGER;
      return;
    }
    case CAST_NUMERIC_TO_MONEY: {
      // The truncated result is also checked with money_in_range, beyond the 96-bit bound tested
      // while truncating.
      money_wide raw = numeric_to_money_truncated(v->numeric.value);
      if (!money_in_range(raw)) throw_money_range();
      v->money.value = raw;
      v->tag = VT_MONEY;
      return;
    }
    case CAST_MONEY_TO_NUMERIC:
      v->numeric = money_to_numeric(v->money.value);
      v->tag = VT_NUMERIC;
      return;
    case CAST_MONEY_TO_INTEGER: {
      int64_t i = money_to_int64(v->money.value);
      v->integer.value = i;
      v->tag = VT_INTEGER;
      return;
    }
    case CAST_DATE_TO_DATETIME: {
      uint32_t day = v->date.day;
      v->datetime.day = day;
      v->datetime.ms = 0;
      v->tag = VT_DATETIME;
      return;
    }
    // Keeps the day and drops the time of day.
    case CAST_DATETIME_TO_DATE: {
      uint32_t day = v->datetime.day;
      v->raw_[0] = 0;
      v->date.day = day;
      v->tag = VT_DATE;
      return;
    }
    // Pairs absent from the matrix land here and raise kErrInvalidArgument.
    case CAST_ERROR:
    default:
      throw RuntimeError(kErrInvalidArgument);
  }
}

// ---------------------------------------------------------------------------------------------
// Text to numbers
// ---------------------------------------------------------------------------------------------

int string_to_money(const char* text, size_t size, const Charset* cs, money_type_st* out, char32_t point,
                    char32_t /*separator*/) {
  // Reads optional leading blanks, an optional minus sign with optional blanks after it, integer
  // digits and, after the given point character, up to five fraction digits; reading stops
  // silently at the first other character. Errors are returned as kErrCurrencyOutOfRange instead
  // of thrown, and the separator is not used.
  QZ_TRACE;
  const char* p = text;
  const char* end = text + size;
  char32_t c = 0;
  bool have = false;
  // Decodes the next character through the charset; at the end of the text have becomes false and
  // c is 0, so every loop condition fails.
  auto advance = [&]() {
    have = p < end;
    c = have ? cs->next(&p, end) : 0;
  };
  advance();
  while (have && c == U' ') advance();
  bool negative = false;
  if (have && c == U'-') {
    negative = true;
    advance();
    while (have && c == U' ') advance();
  }
  money_wide raw = 0;
  // Each digit is appended with a 96-bit check, so an overlong number fails while it is parsed
  // rather than after it.
  auto append_digit = [&](char32_t digit) {
    money_wide next = raw * 10 + static_cast<int>(digit - U'0');
    if (!fits_int96(next)) return false;
    raw = next;
    return true;
  };
  while (have && c >= U'0' && c <= U'9') {
    if (!append_digit(c)) return kErrCurrencyOutOfRange;
    advance();
  }
  int fraction_digits = 0;
  // For 1.234567: the integer part gives raw 1, fraction digits 2345 bring raw to 12345, the fifth
  // digit 6 makes 123456, which rounds to 12346, so the value is 1.2346.
  if (have && c == point) {
    advance();
    while (have && c >= U'0' && c <= U'9' && fraction_digits < 5) {
      if (!append_digit(c)) return kErrCurrencyOutOfRange;
      ++fraction_digits;
      if (fraction_digits == 5) {
        raw = div_round_half_away(raw, 10);  // the fifth digit rounds; later digits are not read
        break;
      }
      advance();
    }
  }
  // Pads to four decimals: "12.3" has one fraction digit, so three zeros turn raw 123 into 123000,
  // which is 12.3000.
  int scale = fraction_digits >= 4 ? 0 : 4 - fraction_digits;
  for (int i = 0; i < scale; ++i) {
    if (!append_digit(U'0')) return kErrCurrencyOutOfRange;
  }
  if (negative) raw = -raw;
  // The sign is applied first, so the range check sees the signed value.
  if (!money_in_range(raw)) return kErrCurrencyOutOfRange;
  out->value = raw;
  return 0;
}

void Decimal::to_numeric(numeric_type_st* out) const {
  QZ_TRACE;
  // The decimal text "integer.fraction", the fraction zero-padded to its digit count, read back
  // correctly rounded (no printf round trip, no locale). Like the 128-byte text it replaces, it
  // keeps at most 127 characters.
  char text[128];
  constexpr size_t kMax = sizeof text - 1;
  size_t n = 0;
  if (negative) text[n++] = '-';
  n = static_cast<size_t>(std::to_chars(text + n, text + kMax, static_cast<long>(integer)).ptr - text);
  if (n < kMax) text[n++] = '.';
  char digits_text[24];
  size_t length = static_cast<size_t>(
      std::to_chars(digits_text, digits_text + sizeof digits_text, static_cast<long>(fraction)).ptr - digits_text);
  // Zero-pads the fraction to digits characters: fraction 5 with digits 3 becomes "005", so
  // integer 12 gives "12.005".
  for (int64_t pad = static_cast<int64_t>(digits) - static_cast<int64_t>(length); pad > 0 && n < kMax; --pad) {
    text[n++] = '0';
  }
  for (size_t i = 0; i < length && n < kMax; ++i) text[n++] = digits_text[i];
  double value = 0;
  // A parse failure stores 0 rather than throwing; the decimal count is still set from digits.
  if (std::from_chars(text, text + n, value).ec != std::errc()) value = 0;
  out->value = value;
  out->decimals = static_cast<uint64_t>(digits);
}

void Decimal::to_money(money_type_st* out) const {
  QZ_TRACE;
  money_wide f = fraction;
  // Scales the fraction to exactly four digits: with digits 6 the fraction 123456 loses two digits
  // and becomes 1234, with digits 2 the fraction 5 becomes 500; integer 7 then gives raw 70500,
  // which is 7.0500.
  for (int32_t d = digits; d > 4; --d) f /= 10;
  for (int32_t d = digits; d < 4; ++d) f *= 10;
  money_wide raw = static_cast<money_wide>(integer) * 10000 + f;
  if (negative) raw = -raw;
  if (!money_in_range(raw)) throw_money_range();
  out->value = raw;
}

// ---------------------------------------------------------------------------------------------
// Formatting steps
// ---------------------------------------------------------------------------------------------

namespace {

// A bounded writer: every byte is checked against the capacity (one byte kept for a NUL).
struct Writer {
  char* p;
  char* end;  // last usable byte + 1 (excluding the terminator's byte)
  char* begin;
  // end stops one byte short of the buffer so finish can always store the NUL; a zero-sized buffer
  // throws at once.
  Writer(char* buffer, size_t size) : p(buffer), end(buffer + (size ? size - 1 : 0)), begin(buffer) {
    if (size == 0) throw std::length_error("format buffer too small");
  }
  void put(char c) {
    if (p >= end) throw std::length_error("format buffer too small");
    *p++ = c;
  }
  void put(const char* s, size_t n) {
    // The whole run is checked before copying, so a put that fails writes nothing.
    if (static_cast<size_t>(end - p) < n) throw std::length_error("format buffer too small");
    std::memcpy(p, s, n);
    p += n;
  }
  void repeat(char c, size_t n) {
    if (static_cast<size_t>(end - p) < n) throw std::length_error("format buffer too small");
    std::memset(p, c, n);
    p += n;
  }
  // A code point in UTF-8.
  void put_utf8(char32_t cp) {
    // Picks one to four bytes by range, for example U+00E9 is below 0x800 and becomes 0xC3 0xA9;
    // the bytes go through put, so the capacity check still applies.
    char b[4];
    size_t n;
    if (cp < 0x80) {
      b[0] = static_cast<char>(cp);
      n = 1;
    } else if (cp < 0x800) {
      b[0] = static_cast<char>(0xC0 | (cp >> 6));
      b[1] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 2;
    } else if (cp < 0x10000) {
      b[0] = static_cast<char>(0xE0 | (cp >> 12));
      b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      b[2] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 3;
    } else {
      b[0] = static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
      b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      b[3] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 4;
    }
    put(b, n);
  }
  // Terminates at p, which the capacity checks keep inside the buffer, and returns the length
  // without the NUL.
  size_t finish() {
    *p = '\0';
    return static_cast<size_t>(p - begin);
  }
};

// Significant digits copied from fcvt's digit string; later positions are written as "0".
constexpr size_t kSignificantDigits = 16;
// fcvt_r gives no more fraction digits than this (glibc's limit), whatever is asked.
constexpr int kMaxFcvtDigits = 17;

}  // namespace

size_t format_integer(int64_t value, char* buffer, size_t size) {
  QZ_TRACE;
  // The digits of "%ld" without the formatted-output machinery; terminated as snprintf would.
  auto [end, ec] = std::to_chars(buffer, buffer + size, value);
  // A result that fills the buffer leaves no byte for the NUL, so it counts as too small too.
  if (ec != std::errc() || end == buffer + size) throw std::length_error("format buffer too small");
  *end = 0;
  return static_cast<size_t>(end - buffer);
}

size_t format_numeric(uint64_t decimals, char* buffer, size_t size, char32_t point, int default_digits, bool trim,
                      double value) {
  QZ_TRACE;
  if (std::isinf(value)) {
    // The sign stays: -1/0 must not print as if it were +1/0.
    Writer w(buffer, size);
    if (value < 0) w.put("-", 1);
    w.put("inf", 3);
    return w.finish();
  }
  if (std::isnan(value)) {
    Writer w(buffer, size);
    w.put("NaN", 3);
    return w.finish();
  }
  // Values whose decimal exponent lies beyond 15 either way use exponent notation: 1e16 and 1e-16
  // both have a floor(log10) of magnitude 16.
  if (value != 0.0 && std::fabs(std::floor(std::log10(std::fabs(value)))) > 15) {
    int n = std::snprintf(buffer, size, "%lE", value);
    // snprintf returns the length it needed, so a value at or above size means the text was cut.
    if (n < 0 || static_cast<size_t>(n) >= size) throw std::length_error("format buffer too small");
    return static_cast<size_t>(n);
  }

  int ndigits;
  // free_decimals uses the caller's default digit count, a negative default meaning none; a fixed
  // count first rounds the value with numeric_round and asks fcvt_r for that many digits, capped
  // at 17.
  if (decimals == free_decimals) {
    ndigits = default_digits < 0 ? 0 : default_digits;
  } else {
    numeric_type_st n{value, decimals};
    numeric_round(&n, decimals);
    value = n.value;
    ndigits = decimals > static_cast<uint64_t>(kMaxFcvtDigits) ? kMaxFcvtDigits : static_cast<int>(decimals);
  }
  if (ndigits > kMaxFcvtDigits) ndigits = kMaxFcvtDigits;

  char digits[128];
  int position = 0, sign = 0;
  // fcvt_r writes the digits without point or sign and sets position to the number of digits
  // before the point: 3.14159 with ndigits 2 gives "314" and position 1, and 0.05 gives "5" and
  // position -1.
  if (fcvt_r(value, ndigits, &position, &sign, digits, sizeof digits) != 0) {
    throw std::length_error("fcvt_r buffer too small");
  }
  size_t count = std::strlen(digits);
  // Only the first 16 digits are significant; later positions are written as "0".
  for (size_t i = kSignificantDigits; i < count; ++i) digits[i] = '0';

  // The digits after the point: from `position` on (all of them when position <= 0).
  size_t fraction_begin = position > 0 ? static_cast<size_t>(position) : 0;
  if (fraction_begin > count) fraction_begin = count;
  bool drop_fraction = false;
  // With trim, a fraction whose digits are all zeros is dropped along with the point, so 2.00 is
  // written as "2".
  if (trim) {
    drop_fraction = true;
    for (size_t i = fraction_begin; i < count; ++i) {
      if (digits[i] != '0') {
        drop_fraction = false;
        break;
      }
    }
  }

  Writer w(buffer, size);
  if (value < 0) w.put('-');
  // Below 1 the text is a 0, the point, -position zeros and the digits, so "5" at position -1
  // becomes "0.05"; trimmed, only "0" is written.
  if (position <= 0) {
    if (drop_fraction) {
      w.put('0');
    } else {
      w.put('0');
      w.put_utf8(point);
      w.repeat('0', static_cast<size_t>(-position));
      w.put(digits, count);
    }
  } else {
    // At or above 1, the first position digits form the integer part, padded with zeros when
    // fcvt_r gave fewer, and the rest follow the point.
    size_t int_digits = static_cast<size_t>(position);
    if (int_digits <= count) {
      w.put(digits, int_digits);
    } else {
      w.put(digits, count);
      w.repeat('0', int_digits - count);
    }
    if (!drop_fraction) {
      w.put_utf8(point);
      if (int_digits < count) w.put(digits + int_digits, count - int_digits);
    }
  }
  return w.finish();
}

size_t format_money(money_wide raw, char* buffer, size_t size, char32_t point, char32_t separator) {
  QZ_TRACE;
  Writer w(buffer, size);
  // The magnitude is taken in unsigned 128-bit arithmetic, so negating the most negative value
  // cannot overflow.
  unsigned __int128 magnitude = raw < 0 ? -static_cast<unsigned __int128>(raw) : static_cast<unsigned __int128>(raw);
  if (raw < 0) w.put('-');
  unsigned __int128 whole = magnitude / 10000;
  unsigned frac = static_cast<unsigned>(magnitude % 10000);
  char rev[48];
  size_t n = 0;
  // Digits are collected least significant first and written in reverse; 48 bytes hold the 39
  // digits a 128-bit magnitude can have.
  do {
    rev[n++] = static_cast<char>('0' + static_cast<int>(whole % 10));
    whole /= 10;
  } while (whole != 0);
  for (size_t i = n; i-- > 0;) {
    w.put(rev[i]);
    // A separator follows a digit whenever the digits still to be written are a nonzero multiple
    // of three, so whole 1234567 with separator ',' writes as 1,234,567; callers in this file pass
    // separator 0, which turns grouping off.
    if (separator != 0 && i != 0 && i % 3 == 0) w.put_utf8(separator);
  }
  w.put_utf8(point);
  char f[5];
  // The four fraction digits are zero-padded: frac 500 prints as 0500, so raw 70500 gives 7.0500.
  std::snprintf(f, sizeof f, "%04u", frac);
  w.put(f, 4);
  return w.finish();
}

size_t format_date_iso(date_st date, char* buffer, size_t size) {
  QZ_TRACE;
  int n;
  // Day 0 is written as the zero date instead of being converted; a negative year prints as a
  // minus sign and the absolute year padded to four digits.
  if (date.day == 0) {
    n = std::snprintf(buffer, size, "0000-00-00");
  } else {
    int y, m, d;
    unserial_julian_date(date, &y, &m, &d);
    n = y < 0 ? std::snprintf(buffer, size, "-%04d-%02d-%02d", -y, m, d)
              : std::snprintf(buffer, size, "%04d-%02d-%02d", y, m, d);
  }
  if (n < 0 || static_cast<size_t>(n) >= size) throw std::length_error("format buffer too small");
  return static_cast<size_t>(n);
}

size_t format_datetime_iso(datetime_st dt, char* buffer, size_t size) {
  QZ_TRACE;
  int n;
  // Only day 0 together with ms 0 prints as the zero datetime; milliseconds are never printed.
  if (dt.day == 0 && dt.ms == 0) {
    n = std::snprintf(buffer, size, "0000-00-00 00:00:00");
  } else {
    int y, mo, d, h, mi, s, ms;
    unserial_julian_date(dt, &y, &mo, &d, &h, &mi, &s, &ms);
    n = y < 0 ? std::snprintf(buffer, size, "-%04d-%02d-%02d %02d:%02d:%02d", -y, mo, d, h, mi, s)
              : std::snprintf(buffer, size, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  }
  if (n < 0 || static_cast<size_t>(n) >= size) throw std::length_error("format buffer too small");
  return static_cast<size_t>(n);
}

namespace {

// A Gregorian calendar of the default zone and locale with a proleptic Gregorian change. The
// Part opens and closes one per call (about 3 us, four fifths of a date's display); here each
// thread keeps one and opens it again only when the default time zone has changed.
class ThreadCalendar {
 public:
  ~ThreadCalendar() {
    if (cal_) ucal_close(cal_);
  }
  // The calendar, cleared; kErrNotAvailable (1001) when none opens.
  UCalendar* get() {
    // The default zone is read on every call, and the calendar is opened on the first call or
    // again when that zone differs from the cached one; if the zone cannot be read, same_zone is
    // false and the calendar is reopened.
    UChar zone[128];
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = ucal_getDefaultTimeZone(zone, 128, &status);
    bool same_zone = U_SUCCESS(status) && len == zone_len_ && std::memcmp(zone, zone_, sizeof(UChar) * len) == 0;
    if (cal_ == nullptr || !same_zone) {
      if (cal_) ucal_close(cal_);
      cal_ = nullptr;
      zone_len_ = -1;
      status = U_ZERO_ERROR;
      UCalendar* cal = ucal_open(nullptr, -1, nullptr, UCAL_GREGORIAN, &status);
      if (U_FAILURE(status) || cal == nullptr) {
        if (cal) ucal_close(cal);
        throw RuntimeError(kErrNotAvailable);
      }
      make_proleptic(cal);
      cal_ = cal;
      UErrorCode zs = U_ZERO_ERROR;
      int32_t n = ucal_getDefaultTimeZone(zone_, 128, &zs);
      // zone_len_ stays -1 when the zone cannot be cached, which no successful read can match, so
      // the next call opens again.
      if (U_SUCCESS(zs) && n < 128) zone_len_ = n;
    }
    // Clearing on every call keeps fields set by the previous caller out of the next date.
    ucal_clear(cal_);
    return cal_;
  }

 private:
  UCalendar* cal_ = nullptr;
  UChar zone_[128];
  int32_t zone_len_ = -1;
};

thread_local ThreadCalendar thread_calendar;

// UTF-16 to a UTF-8 String; U+202F becomes a blank when narrow_nbsp_to_blank.
String utf16_text(const std::u16string& text, bool narrow_nbsp_to_blank) {
  // Three bytes per UTF-16 unit bound the output, since a surrogate pair is two units and four
  // bytes and every other unit takes at most three; one extra byte is reserved.
  String out(text.size() * 3 + 1, Charset::utf8);
  char* p = out.write();
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (narrow_nbsp_to_blank && c == 0x202F) c = U' ';
    if (c < 0x80) {
      p[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
      p[n++] = static_cast<char>(0xC0 | (c >> 6));
      p[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      p[n++] = static_cast<char>(0xE0 | (c >> 12));
      p[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      p[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      p[n++] = static_cast<char>(0xF0 | (c >> 18));
      p[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      p[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      p[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(n);
  return out;
}

}  // namespace

String format_date_regional(date_st date, const date_format_st& format) {
  QZ_TRACE;
  // Day 0 yields the format's own text for an empty date.
  if (date.day == 0) return format.empty;
  int y, m, d;
  unserial_julian_date(date, &y, &m, &d);
  char digits[32];
  // When format_date_digits returns a nonzero length it has written the date without ICU; only
  // otherwise is the per-thread calendar used.
  if (size_t n = format_date_digits(format, y, m, d, digits); n != 0) return String(digits, n, Charset::utf8);
  UCalendar* cal = thread_calendar.get();
  UErrorCode status = U_ZERO_ERROR;
  // ICU months start at 0, hence m - 1.
  ucal_setDate(cal, y, m - 1, d, &status);
  if (U_FAILURE(status)) throw RuntimeError(kErrInvalidArgument);
  // The thread_local buffer is reused by each call on the same thread instead of being allocated
  // per date.
  thread_local std::u16string text;
  if (U_FAILURE(format_date_calendar(format, cal, &text))) throw RuntimeError(kErrInvalidArgument);
  return utf16_text(text, false);
}

String format_datetime_regional(datetime_st dt, const date_format_st& format) {
  QZ_TRACE;
  if (dt.day == 0) return format.empty;
  int y, mo, d, h, mi, s, ms;
  unserial_julian_date(dt, &y, &mo, &d, &h, &mi, &s, &ms);
  UCalendar* cal = thread_calendar.get();
  UErrorCode status = U_ZERO_ERROR;
  ucal_setDateTime(cal, y, mo - 1, d, h, mi, s, &status);
  if (U_FAILURE(status)) throw RuntimeError(kErrInvalidArgument);
  thread_local std::u16string text;
  if (U_FAILURE(format_date_calendar(format, cal, &text))) throw RuntimeError(kErrInvalidArgument);
  // Only datetimes turn U+202F into a blank; dates keep the text as ICU gave it.
  return utf16_text(text, true);
}

// ---------------------------------------------------------------------------------------------
// Value to text
// ---------------------------------------------------------------------------------------------

namespace {

// By reference: the callers write the text through s.write() in the other argument, and a copy
// of s taken first (arguments are evaluated in no fixed order; clang takes this one first) shares
// the buffer that the write then leaves for a fresh one, so the text came out unwritten.
String cut(String& s, size_t n) {
  s.resize(n);
  return s;
}

String integer_text(int64_t value) {
  char digits[32];
  // 32 bytes hold the at most 20 characters of an int64 plus the NUL.
  return String(digits, format_integer(value, digits, sizeof digits), Charset::ascii);
}

String numeric_text(const numeric_type_st& n, char32_t point, int default_digits, bool trim) {
  String s(128, Charset::utf8);
  return cut(s, format_numeric(n.decimals, s.write(), 128, point, default_digits, trim, n.value));
}

String money_text(money_wide raw, char32_t point) {
  String s(64, Charset::utf8);
  return cut(s, format_money(raw, s.write(), 64, point, 0));
}

String object_text(const Variant& v) {
  // An empty object reference prints as null, any other object as object.
  return String(v.is_empty_object_reference() ? "null" : "object", v.is_empty_object_reference() ? 4 : 6,
                Charset::ascii);
}

String ascii(const char* text) { return String(text, std::strlen(text), Charset::ascii); }

}  // namespace

// Gives locale-independent text: '.' as the point, 15 default digits for numerics with free
// decimals, money without grouping and ISO dates; references are followed through every level by
// recursion.
String variant_to_string(const Variant& v, bool trim) {
  QZ_TRACE;
  switch (v.tag) {
    case VT_FALSE:
      return ascii("false");
    case VT_NULL:
      return ascii("null");
    case VT_TRUE:
      return ascii("true");
    case VT_INTEGER:
      return integer_text(v.integer.value);
    case VT_NUMERIC:
      return numeric_text(v.numeric, U'.', 15, trim);
    case VT_MONEY:
      return money_text(v.money.value, U'.');
    case VT_DATE: {
      String s(36, Charset::ascii);
      return cut(s, format_date_iso(v.date, s.write(), 36));
    }
    case VT_DATETIME: {
      String s(72, Charset::ascii);
      return cut(s, format_datetime_iso(v.datetime, s.write(), 72));
    }
    case VT_STRING:
      return v.string;
    case VT_OBJECT:
      return object_text(v);
    case VT_ARRAY:
      return ascii("array");
    case VT_REFERENCE:
      return variant_to_string(*v.reference.target, trim);
    default:
      // Unknown tags raise kErrNotAvailable rather than print anything.
      throw RuntimeError(kErrNotAvailable);
  }
}

// Numeric, money, date and datetime use the session's point, decimals and date settings, while
// every other tag falls back to variant_to_string; dates and datetimes need formats and raise
// kErrNotAvailable when it is null.
String variant_to_string_regional(const Variant& v, const SessionSettings& settings, DateFormats* formats, bool trim) {
  QZ_TRACE;
  switch (v.tag) {
    case VT_NUMERIC:
      return numeric_text(v.numeric, settings.decimal_point_code, static_cast<int>(settings.decimals), trim);
    case VT_MONEY:
      return money_text(v.money.value, settings.decimal_point_code);
    case VT_DATE: {
      if (formats == nullptr) throw RuntimeError(kErrNotAvailable);
      date_format_st f =
          formats->dateFormat(static_cast<DateTimeFormat>(settings.date_format), settings.century, settings.mark);
      return format_date_regional(v.date, f);
    }
    case VT_DATETIME: {
      if (formats == nullptr) throw RuntimeError(kErrNotAvailable);
      date_format_st f =
          formats->dateTimeFormat(static_cast<DateTimeFormat>(settings.date_format), settings.century, settings.mark,
                                  static_cast<int>(settings.hours), settings.seconds, ", ", ":");
      return format_datetime_regional(v.datetime, f);
    }
    case VT_REFERENCE:
      return variant_to_string_regional(*v.reference.target, settings, formats, trim);
    case VT_FALSE:
    case VT_NULL:
    case VT_TRUE:
    case VT_INTEGER:
    case VT_STRING:
    case VT_OBJECT:
    case VT_ARRAY:
      return variant_to_string(v, trim);
    default:
      throw RuntimeError(kErrNotAvailable);
  }
}

String variant_to_string_regional(const Variant& v, VmStack* stack, DateFormats* formats, bool trim) {
  QZ_TRACE;
  return variant_to_string_regional(v, current_settings(stack), formats, trim);
}

String variant_to_string_regional(const Variant& v, VmStack* stack, bool trim) {
  QZ_TRACE;
  // With a null stack no date formats are looked up, so dates and datetimes then raise
  // kErrNotAvailable.
  return variant_to_string_regional(v, current_settings(stack), stack ? stack_date_formats_hook(stack) : nullptr, trim);
}

}  // namespace qzbase
