// fcvt.cpp - ecvt/fcvt into a caller buffer, numeric DBF fields, digit truncation.
#include "external/fcvt/fcvt.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "values/decimal_digits.h"

namespace qzbase {

namespace {

// value / 10^e without overflowing the power (e is at most 309) and without a subnormal factor.
double scale_down(double value, int e) {
  if (e > 0) {
    if (e > 300) return value / std::pow(10.0, 300) / std::pow(10.0, e - 300);
    return value / std::pow(10.0, e);
  }
  if (e < 0) return value * std::pow(10.0, -e);  // -e is at most 307: a normal power
  return value;
}

// The text "%<width>.<decimals>lf" gives for the number whose digits are those of n with the last
// decimals of them after the point: blanks up to width, "-", the digits (a 0 before the point at
// least), the point, the decimals. Writes what fits into size bytes with a terminator and returns
// the characters of the whole text, as snprintf does.
int print_scaled_digits(char* buf, size_t size, size_t width, size_t decimals, bool negative, uint64_t n) {
  char digits[24];  // least significant first
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count < decimals + 1) digits[count++] = '0';
  char text[32];
  size_t length = 0;
  if (negative) text[length++] = '-';
  for (size_t i = count; i-- > 0;) {
    text[length++] = digits[i];
    if (i == decimals && decimals > 0) text[length++] = '.';
  }
  const size_t pad = width > length ? width - length : 0;
  const size_t printed = pad + length;
  const size_t kept = printed < size - 1 ? printed : size - 1;
  for (size_t i = 0; i < kept; ++i) buf[i] = i < pad ? ' ' : text[i - pad];
  buf[kept] = 0;
  return static_cast<int>(printed);
}

constexpr size_t kExactDecimals = 5;                // 0 to 4 decimals
constexpr uint64_t kExactLimit = 9007199254740992;  // 2^53: every integer below is a double

// snprintf(buf, size, "%<width>.<decimals>lf", value) without the general conversion, for the
// values whose decimal expansion ends within the decimals: value × 10^decimals is then an
// integer, and its digits are the text. The product is exact in a long double for up to four
// decimals (5^4 needs 10 bits beside the 53 of the double). -1 for every other value.
// value × 10^decimals as an integer magnitude and sign, for the values print_exact_fixed
// prints; false for every other value.
bool exact_scaled(double value, size_t decimals, uint64_t* magnitude, bool* negative) {
  static constexpr long double kScale[kExactDecimals] = {1.0L, 10.0L, 100.0L, 1000.0L, 10000.0L};
  if (decimals >= kExactDecimals || !std::isfinite(value)) return false;
  if (value == 0 && std::signbit(value)) return false;  // "-0.00"
  long double scaled = static_cast<long double>(value) * kScale[decimals];
  *negative = scaled < 0;
  if (*negative) scaled = -scaled;
  if (!(scaled < static_cast<long double>(kExactLimit)) || scaled != std::truncl(scaled)) return false;
  *magnitude = static_cast<uint64_t>(scaled);
  return true;
}

int print_exact_fixed(char* buf, size_t size, size_t width, size_t decimals, double value) {
  uint64_t magnitude = 0;
  bool negative = false;
  if (size == 0 || !exact_scaled(value, decimals, &magnitude, &negative)) return -1;
  return print_scaled_digits(buf, size, width, decimals, negative, magnitude);
}

// The text print_scaled_digits gives for n with decimals of its digits after the point, right-
// aligned in the width bytes of dst, when it is shorter than the width: place_field_text keeps
// such a text as it is (it has room for its point, or no decimals and no point to look for).
// False, nothing written, for a text of the width or wider.
bool place_short_scaled(char* dst, size_t width, size_t decimals, bool negative, uint64_t n) {
  // The text's length first, so that the digits go straight into dst: the digits of n from its
  // highest bit (log10 2 ~ 1233 / 4096), one more when it reaches the next power of ten; a digit
  // before the point at least.
  static constexpr uint64_t kPowers[20] = {1ULL,
                                           10ULL,
                                           100ULL,
                                           1000ULL,
                                           10000ULL,
                                           100000ULL,
                                           1000000ULL,
                                           10000000ULL,
                                           100000000ULL,
                                           1000000000ULL,
                                           10000000000ULL,
                                           100000000000ULL,
                                           1000000000000ULL,
                                           10000000000000ULL,
                                           100000000000000ULL,
                                           1000000000000000ULL,
                                           10000000000000000ULL,
                                           100000000000000000ULL,
                                           1000000000000000000ULL,
                                           10000000000000000000ULL};
  size_t digits = static_cast<size_t>(((64 - __builtin_clzll(n | 1)) * 1233) >> 12);
  digits += n >= kPowers[digits] ? 1 : 0;
  if (digits < decimals + 1) digits = decimals + 1;
  if (digits + (decimals > 0 ? 1 : 0) + (negative ? 1 : 0) >= width) return false;
  char* q = dst + width;
  size_t left = decimals;
  for (; left >= 2; left -= 2) {
    q -= 2;
    put_digit_pair(q, static_cast<uint32_t>(n % 100));
    n /= 100;
  }
  if (left != 0) {
    *--q = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  if (decimals > 0) *--q = '.';
  q = decimal_digits64(n, q);
  if (n == 0) *--q = '0';
  if (negative) *--q = '-';
  while (q > dst) *--q = ' ';
  return true;
}

// Places the printed text (length characters, of which text holds the first width + 1) into the
// width bytes of dst as format_numeric_field describes. With retry_rounded, false (and nothing
// written) when the kept text has no decimal point inside it.
bool place_field_text(const char* text, size_t length, char* dst, size_t width, size_t decimals, bool retry_rounded) {
  if (text[0] == '0') {
    ++text;
    --length;
  }
  size_t excess = length > width ? length - width : 0;
  if (decimals > 0 ? excess > decimals + 1 : excess >= 1) throw RuntimeError(kErrNumericOverflow);
  size_t kept = length < width ? length : width;
  if (retry_rounded) {
    const void* dot = std::memchr(text, '.', kept);
    if (!dot || dot == text + kept - 1) return false;
  }
  // The leading "0" of a text that filled the field leaves it one short: pad on the left, so
  // that every byte of the field is written.
  size_t pad = width - kept;
  if (pad) std::memset(dst, ' ', pad);
  std::memcpy(dst + pad, text, kept);
  return true;
}

}  // namespace

char* convert(char* buf, size_t bufsize, double value, int ndigits, int* decpt, int* sign, int fmode, size_t* len) {
  QZ_TRACE;
  *sign = std::signbit(value) ? 1 : 0;
  value = std::fabs(value);

  if (std::isinf(value) || std::isnan(value)) {
    const char* text = std::isnan(value) ? (*sign ? "-nan" : "nan") : (*sign ? "-inf" : "inf");
    size_t n = std::strlen(text);
    if (bufsize < n + 1) throw std::exception();
    std::memcpy(buf, text, n + 1);
    *len = n;
    *sign = 0;
    *decpt = 0;
    return buf;
  }

  int e;
  double x;
  if (value == 0) {
    e = fmode ? 0 : 1;
    x = 0;
  } else {
    e = static_cast<int>(std::ceil(std::log10(value)));
    if (e < -307) e = -307;
    x = scale_down(value, e);
    while (x < 0.1) {
      x *= 10;
      --e;
    }
    while (x >= 1) {
      x /= 10;
      ++e;
    }
  }

  long long n = fmode ? static_cast<long long>(ndigits) + e : ndigits;
  if (n < 0) {
    if (bufsize < 1) throw std::exception();
    buf[0] = 0;
    *len = 0;
    *decpt = fmode ? -ndigits : e;
    return buf;
  }
  *decpt = e;
  if (bufsize < static_cast<unsigned long long>(n) + 2) throw std::exception();

  const long long m = n < 16 ? n : 16;
  for (long long i = 1; i <= m; ++i) {
    x *= 10;
    double ip;
    x = std::modf(x, &ip);
    if (ip >= 10) {  // x was within an ulp of 1: the digit is 9 and the rest rounds up
      ip = 9;
      x = 1.0 - DBL_EPSILON / 2;
    }
    buf[i] = static_cast<char>('0' + static_cast<int>(ip));
  }

  // An ecvt result of no digits has nothing to round into.
  if (x >= 0.5 && (fmode || n > 0)) {
    long long i = m;
    while (i >= 1 && buf[i] == '9') buf[i--] = '0';
    if (i >= 1) {
      ++buf[i];
    } else {
      // The carry ran out of the first digit: "1" and zeros, from buf[0].
      ++*decpt;
      if (fmode) ++n;
      buf[0] = '1';
      if (n > 1) std::memset(buf + 1, '0', static_cast<size_t>(n - 1));
      buf[n] = 0;
      *len = static_cast<size_t>(n);
      return buf;
    }
  }
  if (n > m) std::memset(buf + 1 + m, '0', static_cast<size_t>(n - m));
  buf[n + 1] = 0;
  *len = static_cast<size_t>(n);
  return buf + 1;
}

char* ecvt_cross(char* buf, size_t bufsize, double value, int ndigits, int* decpt, int* sign, size_t* len) {
  QZ_TRACE;
  return convert(buf, bufsize, value, ndigits, decpt, sign, 0, len);
}

char* fcvt_cross(char* buf, size_t bufsize, double value, int ndigits, int* decpt, int* sign, size_t* len) {
  QZ_TRACE;
  return convert(buf, bufsize, value, ndigits, decpt, sign, 1, len);
}

void format_numeric_field(bool retry_rounded, char* dst, size_t width, size_t decimals, double value) {
  QZ_TRACE;
  // The usual value: exact at these decimals and shorter than the field, written straight in.
  uint64_t magnitude = 0;
  bool negative = false;
  if (exact_scaled(value, decimals, &magnitude, &negative) &&
      place_short_scaled(dst, width, decimals, negative, magnitude)) {
    return;
  }
  char format[64];
  format[0] = 0;
  // Room for width + 1 characters and the terminator (a 100-byte buffer for width up to 98).
  char local[100];
  std::string wide;
  char* buf = local;
  if (width + 2 > sizeof local) {
    wide.resize(width + 2);
    buf = wide.data();
  }
  for (;;) {
    int printed = print_exact_fixed(buf, width + 2, width, decimals, value);
    if (printed < 0) {
      if (format[0] == 0) {
        std::snprintf(format, sizeof format, "%%%lu.%lulf", static_cast<unsigned long>(width),
                      static_cast<unsigned long>(decimals));
      }
      printed = std::snprintf(buf, width + 2, format, value);
    }
    if (printed < 0) throw RuntimeError(kErrNumericOverflow);
    if (place_field_text(buf, static_cast<size_t>(printed), dst, width, decimals, retry_rounded)) return;
    retry_rounded = false;
    value = std::round(value);
  }
}

void format_integer_field(char* dst, size_t width, size_t decimals, int64_t value) {
  QZ_TRACE;
  static constexpr uint64_t kScale[kExactDecimals] = {1, 10, 100, 1000, 10000};
  char buf[100];
  if (decimals < kExactDecimals && width + 2 <= sizeof buf && value > -static_cast<int64_t>(kExactLimit) &&
      value < static_cast<int64_t>(kExactLimit)) {
    // The digits print_exact_fixed finds for the same value as a double, without the long double.
    const bool negative = value < 0;
    const uint64_t magnitude = static_cast<uint64_t>(negative ? -value : value);
    if (magnitude < kExactLimit / kScale[decimals]) {
      // "-", the digits, the point and zeros; shorter than the field it is padded on the left and
      // written as it is (the usual case), else the text goes the general way to be cut or refused.
      if (place_short_scaled(dst, width, decimals, negative, magnitude * kScale[decimals])) return;
      int printed = print_scaled_digits(buf, width + 2, width, decimals, negative, magnitude * kScale[decimals]);
      place_field_text(buf, static_cast<size_t>(printed), dst, width, decimals, false);
      return;
    }
  }
  format_numeric_field(false, dst, width, decimals, static_cast<double>(value));
}

}  // namespace qzbase

extern "C" void trunc_insignificant_digits(uint32_t* value, size_t n) {
  QZ_TRACE;
  if (n == 0) return;
  uint32_t v = *value;
  for (size_t i = 0; i < n; ++i) v /= 10;
  for (size_t i = 0; i < n; ++i) v *= 10;
  *value = v;
}
