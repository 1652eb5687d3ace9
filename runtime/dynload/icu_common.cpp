// icu_common.cpp - the functions of ICU's common library that the runtime calls (character
// properties and case mapping, code page converters, UTF-8 conversion, the default locale),
// forwarded to it: the library, and with it ICU's 30 MB data library, is opened on the first of
// them (see loaded_library.h). A program that uses none of them, such as one that only computes
// and prints in the default code page, never maps it. As in icu_i18n.cpp ICU's own headers check
// each definition, and a function the runtime starts to call needs its line here.
//
// ICU is handed the library's allocator when the runtime maps it, before ICU is asked anything; a
// process that mapped ICU before the runtime did (a host that links it) keeps what it chose,
// unless ICU was already there when the runtime itself was loaded (see prepare_icu_at_load).
#include "dynload/icu_common.h"

#include <link.h>
#include <unicode/uchar.h>
#include <unicode/uclean.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#if defined(QZ_USE_MIMALLOC)
#include <mimalloc.h>
#endif

#include "base/fast_paths.h"
#include "dynload/loaded_library.h"
#include "dynload/simple_case.h"

#ifndef QZ_ICU_UC_LIBRARY
#define QZ_ICU_UC_LIBRARY "libicuuc.so.72"
#endif

// ICU's headers give each function its version (u_toupper is u_toupper_72): that is the name the
// definitions below take and the one looked up.
#define QZ_ICU_NAME(name) QZ_ICU_NAME_TEXT(name)
#define QZ_ICU_NAME_TEXT(name) #name

namespace qzbase {

namespace {

#if defined(QZ_USE_MIMALLOC)
void* U_CALLCONV icu_alloc(const void*, size_t size) { return mi_malloc(size); }
void* U_CALLCONV icu_realloc(const void*, void* mem, size_t size) { return mi_realloc(mem, size); }
void U_CALLCONV icu_free(const void*, void* mem) { mi_free(mem); }
#endif

// Hands ICU the library's allocator; ICU must not have allocated anything yet.
void give_allocator(void* handle) {
#if defined(QZ_USE_MIMALLOC)
  using SetMemoryFunctions = decltype(&::u_setMemoryFunctions);
  auto set = reinterpret_cast<SetMemoryFunctions>(dlsym(handle, QZ_ICU_NAME(u_setMemoryFunctions)));
  UErrorCode status = U_ZERO_ERROR;  // fails only when ICU is in use already; ignored
  if (set != nullptr) set(nullptr, icu_alloc, icu_realloc, icu_free, &status);
#else
  (void)handle;
#endif
}

int find_mapped(struct dl_phdr_info* info, size_t, void* data) {
  const char* name = info->dlpi_name;
  if (name == nullptr) return 0;
  const char* base = std::strrchr(name, '/');
  base = base != nullptr ? base + 1 : name;
  return std::strcmp(base, static_cast<const char*>(data)) == 0 ? 1 : 0;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

const char* posix_locale_name() {
  const char* id = std::setlocale(LC_MESSAGES, nullptr);
  if (id == nullptr || std::strcmp(id, "C") == 0 || std::strcmp(id, "POSIX") == 0) {
    id = std::getenv("LC_ALL");
    if (id == nullptr) id = std::getenv("LC_MESSAGES");
    if (id == nullptr) id = std::getenv("LANG");
  }
  return id;
}

// The forms whose codes ICU passes on unchanged but for their case: "ll_CC" or "ll-CC" with a
// code set after '.' and an alphanumeric variant after '@' (which goes after the country); "C"
// and "POSIX" with anything after them, which ICU takes as en_US_POSIX; a bare language of two or
// three letters, or nothing, which have no country. Any other form (three-letter codes that ICU
// maps to two letters, numeric regions, scripts, stray characters) is left to ICU.
PlainLocale plain_locale_codes(const char* id, char* language, char* country) {
  using Answer = PlainLocale;
  if (id == nullptr) id = "C";
  size_t base = std::strcspn(id, ".@");
  const char* at = std::strrchr(id, '@');
  if (at != nullptr) {
    for (const char* p = at + 1; *p != '\0' && *p != '.'; ++p) {
      if (!ascii_letter(*p) && !(*p >= '0' && *p <= '9')) return Answer::kAskIcu;
    }
  }
  if ((base == 1 && id[0] == 'C') || (base == 5 && std::strncmp(id, "POSIX", 5) == 0)) {
    std::memcpy(language, "en", 3);
    std::memcpy(country, "US", 3);
    return Answer::kCodes;
  }
  if (base == 0) return Answer::kNone;
  if ((base == 2 || base == 3) && at == nullptr && ascii_letter(id[0]) && ascii_letter(id[1]) &&
      (base == 2 || ascii_letter(id[2]))) {
    return Answer::kNone;
  }
  if (base == 5 && ascii_letter(id[0]) && ascii_letter(id[1]) && (id[2] == '_' || id[2] == '-') &&
      ascii_letter(id[3]) && ascii_letter(id[4])) {
    language[0] = ascii_lower(id[0]);
    language[1] = ascii_lower(id[1]);
    language[2] = '\0';
    country[0] = ascii_upper(id[3]);
    country[1] = ascii_upper(id[4]);
    country[2] = '\0';
    return Answer::kCodes;
  }
  return Answer::kAskIcu;
}

LoadedLibrary& icu_common_library() {
  static LoadedLibrary library(QZ_ICU_UC_LIBRARY, nullptr, &give_allocator);
  return library;
}

void prepare_icu_at_load() {
  if (dl_iterate_phdr(&find_mapped, const_cast<char*>(QZ_ICU_UC_LIBRARY)) == 0) return;
  // Mapped with the process, before the host's code ran: ICU gets the allocator now, as when it
  // is mapped later by the runtime.
  if (void* handle = dlopen(QZ_ICU_UC_LIBRARY, RTLD_LAZY | RTLD_NOLOAD)) {
    give_allocator(handle);
    dlclose(handle);
  }
}

bool default_locale_codes(char* language, char* country) {
  language[0] = '\0';
  country[0] = '\0';
  // A process that has ICU mapped may have changed ICU's default: ICU answers.
  const bool icu_mapped = dl_iterate_phdr(&find_mapped, const_cast<char*>(QZ_ICU_UC_LIBRARY)) != 0;
  if (!icu_mapped) {
    switch (plain_locale_codes(posix_locale_name(), language, country)) {
      case PlainLocale::kCodes:
        return true;
      case PlainLocale::kNone:
        return false;
      case PlainLocale::kAskIcu:
        break;
    }
  }
  const char* locale = uloc_getDefault();
  UErrorCode status = U_ZERO_ERROR;
  int32_t language_length = uloc_getLanguage(locale, language, kLocaleLanguageCapacity, &status);
  bool usable = U_SUCCESS(status) && status != U_STRING_NOT_TERMINATED_WARNING && language_length > 0;
  if (usable) {
    status = U_ZERO_ERROR;
    int32_t country_length = uloc_getCountry(locale, country, kLocaleCountryCapacity, &status);
    usable = U_SUCCESS(status) && status != U_STRING_NOT_TERMINATED_WARNING && country_length > 0;
  }
  language[kLocaleLanguageCapacity - 1] = '\0';
  country[kLocaleCountryCapacity - 1] = '\0';
  if (!usable) {
    language[0] = '\0';
    country[0] = '\0';
  }
  return usable;
}

#define QZ_ICU_CALLBACK(getter, name)                                                \
  decltype(&::name) getter() {                                                       \
    static std::atomic<decltype(&::name)> slot{nullptr};                             \
    return ::qzbase::loaded_function(icu_common_library(), slot, QZ_ICU_NAME(name)); \
  }

QZ_ICU_CALLBACK(icu_to_unicode_stop, UCNV_TO_U_CALLBACK_STOP)
QZ_ICU_CALLBACK(icu_to_unicode_substitute, UCNV_TO_U_CALLBACK_SUBSTITUTE)
QZ_ICU_CALLBACK(icu_from_unicode_stop, UCNV_FROM_U_CALLBACK_STOP)
QZ_ICU_CALLBACK(icu_from_unicode_substitute, UCNV_FROM_U_CALLBACK_SUBSTITUTE)

}  // namespace qzbase

#define QZ_ICU_FORWARD(result, name, params, args)                                                  \
  extern "C" result name params {                                                                   \
    static std::atomic<decltype(&::name)> slot{nullptr};                                            \
    return ::qzbase::loaded_function(::qzbase::icu_common_library(), slot, QZ_ICU_NAME(name)) args; \
  }

namespace {

// ICU's answers for the ASCII code points, which the trims, case mappings and character tests of
// plain text ask for all the time: given here, they keep such a program from opening ICU at all.
// (The tests compare them with ICU's for every ASCII code point.)
constexpr bool ascii_upper_letter(UChar32 c) { return c >= 'A' && c <= 'Z'; }
constexpr bool ascii_lower_letter(UChar32 c) { return c >= 'a' && c <= 'z'; }
constexpr bool ascii_digit(UChar32 c) { return c >= '0' && c <= '9'; }
constexpr bool ascii(UChar32 c) { return static_cast<uint32_t>(c) < 0x80; }

}  // namespace

// A forwarder whose ASCII answer is `answer` (an expression of c).
#define QZ_ICU_ASCII_FORWARD(result, name, answer)                                                \
  extern "C" result name(UChar32 c) {                                                             \
    if (ascii(c) && ::qzbase::fast_paths_on()) return static_cast<result>(answer);                \
    static std::atomic<decltype(&::name)> slot{nullptr};                                          \
    return ::qzbase::loaded_function(::qzbase::icu_common_library(), slot, QZ_ICU_NAME(name))(c); \
  }

QZ_ICU_ASCII_FORWARD(UBool, u_isalnum, ascii_upper_letter(c) || ascii_lower_letter(c) || ascii_digit(c))
QZ_ICU_ASCII_FORWARD(UBool, u_isalpha, ascii_upper_letter(c) || ascii_lower_letter(c))
QZ_ICU_ASCII_FORWARD(UBool, u_isblank, c == ' ' || c == '\t')
QZ_ICU_ASCII_FORWARD(UBool, u_isdigit, ascii_digit(c))
QZ_ICU_ASCII_FORWARD(UBool, u_isgraph, c > ' ' && c < 0x7F)
QZ_ICU_ASCII_FORWARD(UBool, u_islower, ascii_lower_letter(c))
QZ_ICU_ASCII_FORWARD(UBool, u_isspace, (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20))
QZ_ICU_ASCII_FORWARD(UBool, u_isupper, ascii_upper_letter(c))

// Case mappings: ASCII by arithmetic, the rest of the Basic Multilingual Plane by the generated
// tables, the other planes by ICU.
#define QZ_ICU_CASE_FORWARD(name, ascii_answer, mapped)                                           \
  extern "C" UChar32 name(UChar32 c) {                                                            \
    if (static_cast<uint32_t>(c) < 0x10000 && ::qzbase::fast_paths_on()) {                        \
      return ascii(c) ? (ascii_answer) : ::qzbase::plane_simple_case(c, mapped);                  \
    }                                                                                             \
    static std::atomic<decltype(&::name)> slot{nullptr};                                          \
    return ::qzbase::loaded_function(::qzbase::icu_common_library(), slot, QZ_ICU_NAME(name))(c); \
  }

QZ_ICU_CASE_FORWARD(u_tolower, ascii_upper_letter(c) ? c + ('a' - 'A') : c, qzbase::kSimpleCaseLower)
QZ_ICU_CASE_FORWARD(u_toupper, ascii_lower_letter(c) ? c - ('a' - 'A') : c, qzbase::kSimpleCaseUpper)
QZ_ICU_FORWARD(int8_t, u_charType, (UChar32 c), (c))
QZ_ICU_FORWARD(UChar*, u_strFromUTF8WithSub,
               (UChar * dest, int32_t destCapacity, int32_t* pDestLength, const char* src, int32_t srcLength,
                UChar32 subchar, int32_t* pNumSubstitutions, UErrorCode* pErrorCode),
               (dest, destCapacity, pDestLength, src, srcLength, subchar, pNumSubstitutions, pErrorCode))
QZ_ICU_FORWARD(char*, u_strToUTF8WithSub,
               (char* dest, int32_t destCapacity, int32_t* pDestLength, const UChar* src, int32_t srcLength,
                UChar32 subchar, int32_t* pNumSubstitutions, UErrorCode* pErrorCode),
               (dest, destCapacity, pDestLength, src, srcLength, subchar, pNumSubstitutions, pErrorCode))
QZ_ICU_FORWARD(UConverter*, ucnv_clone, (const UConverter* cnv, UErrorCode* status), (cnv, status))
QZ_ICU_FORWARD(void, ucnv_close, (UConverter * converter), (converter))
QZ_ICU_FORWARD(void, ucnv_fromUnicode,
               (UConverter * converter, char** target, const char* targetLimit, const UChar** source,
                const UChar* sourceLimit, int32_t* offsets, UBool flush, UErrorCode* err),
               (converter, target, targetLimit, source, sourceLimit, offsets, flush, err))
QZ_ICU_FORWARD(UChar32, ucnv_getNextUChar,
               (UConverter * converter, const char** source, const char* sourceLimit, UErrorCode* err),
               (converter, source, sourceLimit, err))
QZ_ICU_FORWARD(UConverter*, ucnv_open, (const char* converterName, UErrorCode* err), (converterName, err))
QZ_ICU_FORWARD(void, ucnv_reset, (UConverter * converter), (converter))
QZ_ICU_FORWARD(void, ucnv_resetFromUnicode, (UConverter * converter), (converter))
QZ_ICU_FORWARD(void, ucnv_resetToUnicode, (UConverter * converter), (converter))
QZ_ICU_FORWARD(void, ucnv_setFromUCallBack,
               (UConverter * converter, UConverterFromUCallback newAction, const void* newContext,
                UConverterFromUCallback* oldAction, const void** oldContext, UErrorCode* err),
               (converter, newAction, newContext, oldAction, oldContext, err))
QZ_ICU_FORWARD(void, ucnv_setToUCallBack,
               (UConverter * converter, UConverterToUCallback newAction, const void* newContext,
                UConverterToUCallback* oldAction, const void** oldContext, UErrorCode* err),
               (converter, newAction, newContext, oldAction, oldContext, err))
QZ_ICU_FORWARD(void, ucnv_toUnicode,
               (UConverter * converter, UChar** target, const UChar* targetLimit, const char** source,
                const char* sourceLimit, int32_t* offsets, UBool flush, UErrorCode* err),
               (converter, target, targetLimit, source, sourceLimit, offsets, flush, err))
QZ_ICU_FORWARD(int32_t, uloc_getCountry,
               (const char* localeID, char* country, int32_t countryCapacity, UErrorCode* err),
               (localeID, country, countryCapacity, err))
QZ_ICU_FORWARD(const char*, uloc_getDefault, (void), ())
QZ_ICU_FORWARD(int32_t, uloc_getLanguage,
               (const char* localeID, char* language, int32_t languageCapacity, UErrorCode* err),
               (localeID, language, languageCapacity, err))
