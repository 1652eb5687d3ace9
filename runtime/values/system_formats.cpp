// system_formats.cpp - the locale's decimal point, grouping separator and first day of the week.
#include "values/system_formats.h"

#include <unicode/ucal.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstring>

namespace qzbase {

namespace {

// Decodes the first code point of a UTF-16 symbol.
char32_t first_code_point(const UChar* text, int32_t length) {
  if (length <= 0) return 0;
  int32_t i = 0;
  UChar32 c;
  U16_NEXT(text, i, length, c);
  return static_cast<char32_t>(c);
}

}  // namespace

void SystemFormats::read_locale() {
  QZ_TRACE;
  if (read_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(read_lock_);
  if (read_.load(std::memory_order_relaxed)) return;
  const char* locale = uloc_getDefault();
  // Separate status values: a calendar that cannot be opened does not keep the separators from
  // being read (with one shared status such a failure would keep their defaults).
  UErrorCode status = U_ZERO_ERROR;
  UCalendar* calendar = ucal_open(nullptr, 0, locale, UCAL_DEFAULT, &status);
  if (U_SUCCESS(status) && calendar != nullptr) {
    int32_t first = ucal_getAttribute(calendar, UCAL_FIRST_DAY_OF_WEEK);
    if (first >= 1 && first <= 7) fdow = static_cast<uint32_t>(first);
  }
  if (calendar != nullptr) ucal_close(calendar);

  status = U_ZERO_ERROR;
  UNumberFormat* format = unum_open(UNUM_DECIMAL, nullptr, 0, locale, nullptr, &status);
  if (U_SUCCESS(status) && format != nullptr) {
    UChar symbol[10];
    UErrorCode s = U_ZERO_ERROR;
    int32_t length = unum_getSymbol(format, UNUM_DECIMAL_SEPARATOR_SYMBOL, symbol, 10, &s);
    if (U_SUCCESS(s) && length > 0) {
      char32_t code = first_code_point(symbol, length > 10 ? 10 : length);
      point = static_cast<uint32_t>(code);
      char text[5] = {0, 0, 0, 0, 0};
      if (code < 0x80) {
        text[0] = static_cast<char>(code);
        point_ascii = true;
      } else {
        int32_t n = 0;
        UBool error = false;
        U8_APPEND(reinterpret_cast<uint8_t*>(text), n, 4, static_cast<UChar32>(code), error);
        if (error) n = 0;
        text[n] = 0;
        point_ascii = false;
      }
      std::memcpy(point_text, text, sizeof text);
    }
    s = U_ZERO_ERROR;
    length = unum_getSymbol(format, UNUM_GROUPING_SEPARATOR_SYMBOL, symbol, 10, &s);
    if (U_SUCCESS(s) && length > 0) {
      separator = static_cast<uint32_t>(first_code_point(symbol, length > 10 ? 10 : length));
    }
  }
  if (format != nullptr) unum_close(format);
  read_.store(true, std::memory_order_release);
}

}  // namespace qzbase
