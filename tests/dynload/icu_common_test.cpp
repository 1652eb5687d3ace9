// ICU's common library opened on first use: the codes of the default locale read from the
// environment without ICU are the ones ICU itself derives from the same environment, for every
// form that is answered without it, and the forms it cannot vouch for are left to ICU.
#include "dynload/icu_common.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uclean.h>
#include <unicode/uloc.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qzbase {
namespace {

struct LocaleCase {
  const char* lc_all;             // null: unset
  const char* lc_messages;        // null: unset
  const char* lang;               // null: unset
  const char* messages_category;  // set with setlocale first (null: the C library's "C")
  PlainLocale expected;
};

// ICU's own codes for its default locale, under the same rule of usability as the runtime's.
bool icu_codes(char* language, char* country) {
  const char* locale = uloc_getDefault();
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = uloc_getLanguage(locale, language, kLocaleLanguageCapacity, &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || n <= 0) return false;
  status = U_ZERO_ERROR;
  n = uloc_getCountry(locale, country, kLocaleCountryCapacity, &status);
  return U_SUCCESS(status) && status != U_STRING_NOT_TERMINATED_WARNING && n > 0;
}

void set_or_unset(const char* name, const char* value) {
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
}

// Runs in a child: ICU forgets what it knew (its default locale included) and reads the
// environment of the case afresh. Exits 0 when the answer without ICU is the expected kind and,
// where it gives codes or none, agrees with ICU.
[[noreturn]] void check_in_child(const LocaleCase& c) {
  u_cleanup();
  set_or_unset("LC_ALL", c.lc_all);
  set_or_unset("LC_MESSAGES", c.lc_messages);
  set_or_unset("LANG", c.lang);
  if (c.messages_category != nullptr && std::setlocale(LC_MESSAGES, c.messages_category) == nullptr) {
    std::fprintf(stderr, "locale %s is not installed\n", c.messages_category);
    std::exit(3);
  }
  char language[kLocaleLanguageCapacity] = {};
  char country[kLocaleCountryCapacity] = {};
  const PlainLocale plain = plain_locale_codes(posix_locale_name(), language, country);
  char icu_language[kLocaleLanguageCapacity] = {};
  char icu_country[kLocaleCountryCapacity] = {};
  const bool icu_usable = icu_codes(icu_language, icu_country);
  if (plain != c.expected) {
    std::fprintf(stderr, "answer %d, expected %d\n", static_cast<int>(plain), static_cast<int>(c.expected));
    std::exit(1);
  }
  const bool agrees = plain == PlainLocale::kAskIcu || (plain == PlainLocale::kNone && !icu_usable) ||
                      (plain == PlainLocale::kCodes && icu_usable && std::strcmp(language, icu_language) == 0 &&
                       std::strcmp(country, icu_country) == 0);
  if (!agrees) {
    std::fprintf(stderr, "plain %s_%s, ICU %s_%s (%s)\n", language, country, icu_language, icu_country,
                 icu_usable ? "usable" : "unusable");
    std::exit(2);
  }
  std::exit(0);
}

TEST(IcuCommon, DefaultLocaleCodesWithoutIcuAreIcusOwn) {
  using P = PlainLocale;
  const LocaleCase cases[] = {
      // Nothing set, and the C and POSIX locales in their forms: en_US.
      {nullptr, nullptr, nullptr, nullptr, P::kCodes},
      {nullptr, nullptr, "C", nullptr, P::kCodes},
      {nullptr, nullptr, "POSIX", nullptr, P::kCodes},
      {nullptr, nullptr, "C.UTF-8", nullptr, P::kCodes},
      {nullptr, nullptr, "POSIX.utf8", nullptr, P::kCodes},
      {nullptr, nullptr, "C@variant", nullptr, P::kCodes},
      // Language and country, with code sets and variants in either order and any case.
      {nullptr, nullptr, "de_DE", nullptr, P::kCodes},
      {nullptr, nullptr, "de_DE.ISO-8859-1", nullptr, P::kCodes},
      {nullptr, nullptr, "tr_TR@euro", nullptr, P::kCodes},
      {nullptr, nullptr, "de_DE.utf8@euro", nullptr, P::kCodes},
      {nullptr, nullptr, "de_DE@euro.utf8", nullptr, P::kCodes},
      {nullptr, nullptr, "no_NO@nynorsk", nullptr, P::kCodes},
      {nullptr, nullptr, "sr_RS@latin", nullptr, P::kCodes},
      {nullptr, nullptr, "En_gB", nullptr, P::kCodes},
      {nullptr, nullptr, "pt-BR", nullptr, P::kCodes},
      {nullptr, nullptr, "he_IL.UTF-8", nullptr, P::kCodes},
      {nullptr, nullptr, "iw_IL", nullptr, P::kCodes},
      {nullptr, nullptr, "in_ID", nullptr, P::kCodes},
      // No usable codes: empty, a code set or variant alone, a bare language.
      {nullptr, nullptr, "", nullptr, P::kNone},
      {nullptr, nullptr, ".utf8", nullptr, P::kNone},
      {nullptr, nullptr, "@euro", nullptr, P::kNone},
      {nullptr, nullptr, "de", nullptr, P::kNone},
      {nullptr, nullptr, "haw.UTF-8", nullptr, P::kNone},
      // Forms ICU rewrites or reads its own way: left to it.
      {nullptr, nullptr, "deu_DE", nullptr, P::kAskIcu},
      {nullptr, nullptr, "de_DEU", nullptr, P::kAskIcu},
      {nullptr, nullptr, "fil_PH", nullptr, P::kAskIcu},
      {nullptr, nullptr, "es_419", nullptr, P::kAskIcu},
      {nullptr, nullptr, "zh_Hans_CN", nullptr, P::kAskIcu},
      {nullptr, nullptr, "de_DE ", nullptr, P::kAskIcu},
      {nullptr, nullptr, "x_DE", nullptr, P::kAskIcu},
      {nullptr, nullptr, "en_US@a-b", nullptr, P::kAskIcu},
      {nullptr, nullptr, "zh@guoyu", nullptr, P::kAskIcu},
      // Which variable speaks: LC_ALL, even empty, then LC_MESSAGES, then LANG; never LC_CTYPE.
      {"", nullptr, "de_DE", nullptr, P::kNone},
      {"C", nullptr, "de_DE", nullptr, P::kCodes},
      {"de_CH.UTF-8", "fr_FR", "it_IT", nullptr, P::kCodes},
      {nullptr, "fr_FR", "de_DE", nullptr, P::kCodes},
      {nullptr, "", "de_DE", nullptr, P::kNone},
      // A messages category the process set (a host's setlocale) comes before the variables.
      {"de_DE", nullptr, "de_DE", "C.UTF-8", P::kCodes},
  };
  for (const LocaleCase& c : cases) {
    EXPECT_EXIT(check_in_child(c), testing::ExitedWithCode(0), "")
        << "LC_ALL=" << (c.lc_all ? c.lc_all : "(unset)")
        << " LC_MESSAGES=" << (c.lc_messages ? c.lc_messages : "(unset)") << " LANG=" << (c.lang ? c.lang : "(unset)")
        << " setlocale=" << (c.messages_category ? c.messages_category : "-");
  }
}

// ICU's own function of that (versioned) name, looked up in ICU's common library itself, which the
// test binary links: found through a function of it that the runtime does not forward.
template <class F>
F* icu_own(const char* name) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&uloc_setDefault), &info) == 0 || info.dli_fname == nullptr) return nullptr;
  void* icu = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (icu == nullptr) return nullptr;
  auto* f = reinterpret_cast<F*>(dlsym(icu, name));
  dlclose(icu);
  return f;
}

#define QZ_VERSIONED_NAME(name) QZ_VERSIONED_NAME_TEXT(name)
#define QZ_VERSIONED_NAME_TEXT(name) #name

// The runtime's character properties (which answer ASCII themselves) give ICU's own answers for
// every ASCII code point and, through ICU, for others; its case mappings give ICU's for every
// code point.
TEST(IcuCommon, CharacterFunctionsGiveIcusAnswers) {
  using Property = UBool(UChar32);
  using Mapping = UChar32(UChar32);
  struct PropertyCase {
    const char* name;
    Property* runtime;
  };
  const PropertyCase properties[] = {
      {QZ_VERSIONED_NAME(u_isalnum), &u_isalnum}, {QZ_VERSIONED_NAME(u_isalpha), &u_isalpha},
      {QZ_VERSIONED_NAME(u_isblank), &u_isblank}, {QZ_VERSIONED_NAME(u_isdigit), &u_isdigit},
      {QZ_VERSIONED_NAME(u_isgraph), &u_isgraph}, {QZ_VERSIONED_NAME(u_islower), &u_islower},
      {QZ_VERSIONED_NAME(u_isspace), &u_isspace}, {QZ_VERSIONED_NAME(u_isupper), &u_isupper},
  };
  struct MappingCase {
    const char* name;
    Mapping* runtime;
  };
  const MappingCase mappings[] = {{QZ_VERSIONED_NAME(u_tolower), &u_tolower},
                                  {QZ_VERSIONED_NAME(u_toupper), &u_toupper}};
  std::vector<UChar32> points;
  for (UChar32 c = 0; c < 0x80; ++c) points.push_back(c);
  for (UChar32 c :
       {0x80, 0x85, 0xA0, 0xB5, 0xC9, 0xDF, 0xE9, 0xFF, 0x130, 0x131, 0x3A3, 0x2003, 0x3000, 0x1F600, -1, 0x110000}) {
    points.push_back(c);
  }
  for (const PropertyCase& p : properties) {
    Property* icu = icu_own<Property>(p.name);
    ASSERT_NE(icu, nullptr) << p.name;
    for (UChar32 c : points) EXPECT_EQ(p.runtime(c) != 0, icu(c) != 0) << p.name << " U+" << std::hex << c;
  }
  // The case mappings, which answer the whole Basic Multilingual Plane from tables generated at
  // build time, for every code point there is (and two that are none).
  for (const MappingCase& m : mappings) {
    Mapping* icu = icu_own<Mapping>(m.name);
    ASSERT_NE(icu, nullptr) << m.name;
    int differing = 0;
    for (UChar32 c = -1; c <= 0x110000; ++c) {
      if (m.runtime(c) != icu(c) && ++differing <= 5) ADD_FAILURE() << m.name << " U+" << std::hex << c;
    }
    EXPECT_EQ(differing, 0) << m.name;
  }
}

}  // namespace
}  // namespace qzbase
