// icu_common.h - what the runtime needs of ICU's common library beyond its C functions, which
// icu_common.cpp forwards to the library opened on first use: the converter callbacks, the
// preparation of ICU when the runtime is loaded, and the default locale's codes without opening
// ICU where the environment names them plainly.
#pragma once

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/uloc.h>

namespace qzbase {

// ICU's own converter callbacks (their addresses, which ICU may compare with those it set).
UConverterToUCallback icu_to_unicode_stop();
UConverterToUCallback icu_to_unicode_substitute();
UConverterFromUCallback icu_from_unicode_stop();
UConverterFromUCallback icu_from_unicode_substitute();

// Run by the library constructor: where ICU was mapped with the process (a host links it), ICU is
// handed the library's allocator before the host can use it, as when the runtime maps ICU itself.
void prepare_icu_at_load();

inline constexpr int kLocaleLanguageCapacity = ULOC_LANG_CAPACITY;
inline constexpr int kLocaleCountryCapacity = ULOC_COUNTRY_CAPACITY;

// The POSIX locale name ICU takes its default locale from: the C library's messages category
// unless that is the C or POSIX locale, else the first of LC_ALL, LC_MESSAGES and LANG that is
// set (even to an empty value); null when none is.
const char* posix_locale_name();

// What the POSIX locale name tells of ICU's language and country without asking ICU: the codes
// (written into the buffers), no usable codes (an empty name or no country), or nothing certain.
enum class PlainLocale { kCodes, kNone, kAskIcu };
PlainLocale plain_locale_codes(const char* name, char* language, char* country);

// The language and country codes of ICU's default locale (uloc_getLanguage and uloc_getCountry of
// uloc_getDefault()), into buffers of kLocaleLanguageCapacity and kLocaleCountryCapacity bytes.
// True when both are there and fit; otherwise both are left empty. ICU is not opened when the
// process has not mapped it and the locale's name in the environment has a plain form.
bool default_locale_codes(char* language, char* country);

}  // namespace qzbase
