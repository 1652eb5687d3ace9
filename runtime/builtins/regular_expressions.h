// regular_expressions.h - ICU's regular expressions through its C interface, whose library is
// opened on first use (dynload/icu_i18n.cpp).
#pragma once

#include <unicode/uregex.h>
#include <unicode/ustring.h>

#include <qzbase.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>

namespace qzbase {

// The most steps (of ten thousand operations each) ICU's matching engine may take on one text
// set into a matcher, all its matches together: a pattern that backtracks without end on its
// text (nested repeats such as "(a+)+$") stops after a second or two with kErrPatternTimeLimit
// instead of running for hours, while a simple pattern goes through texts of tens of megabytes.
inline constexpr int32_t kRegexTimeLimit = 10000;

// The most bytes of backtracking state ICU's matching engine may keep while it matches a text of
// `units` units: 64 a unit, never less than the engine's default of 8 MB, at most what the engine
// takes. A repeat that saves its state at every unit keeps 16 bytes a step, with up to four capture
// groups inside it no more than 64: such a pattern goes through any text the time limit lets it
// finish. One that keeps more stops with kErrPatternMemoryLimit on a long enough text.
inline int32_t regex_stack_limit(int32_t units) {
  constexpr int64_t kBytesPerUnit = 64;
  constexpr int64_t kLeast = int64_t{8} << 20;
  const int64_t limit = static_cast<int64_t>(units) * kBytesPerUnit;
  return static_cast<int32_t>(limit < kLeast ? kLeast : limit > INT32_MAX ? INT32_MAX : limit);
}

// The error a matcher's failed status stands for: the time limit, the limit of its backtracking
// state, memory that could not be had, or a pattern the engine refuses.
inline int regex_error(UErrorCode status) {
  switch (status) {
    case U_REGEX_TIME_OUT:
      return kErrPatternTimeLimit;
    case U_REGEX_STACK_OVERFLOW:
      return kErrPatternMemoryLimit;
    case U_MEMORY_ALLOCATION_ERROR:
      return kErrOutOfMemory;
    default:
      return kErrPatternSyntax;
  }
}

// UTF-8 text as the UTF-16 units a matcher reads, each ill-formed sequence as U+FFFD.
inline std::u16string utf16_of_utf8(const std::string& text) {
  std::u16string units;
  if (text.empty() || text.size() > static_cast<size_t>(INT32_MAX)) return units;
  units.resize(text.size());  // never more units than bytes
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  units.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
  return units;
}

struct RegexCloser {
  void operator()(URegularExpression* regex) const { uregex_close(regex); }
};
using Regex = std::unique_ptr<URegularExpression, RegexCloser>;

// The pattern of `length` UTF-16 units compiled with flags; null, with *status set, when ICU
// refuses it. ICU's C interface refuses an empty pattern, which its compiler takes: an empty group,
// which matches the same (none of the flags given here bears on it), stands in for it.
inline Regex compile_regex(const char16_t* units, int32_t length, uint32_t flags, UErrorCode* status) {
  static const char16_t kEmptyGroup[] = u"(?:)";
  if (length == 0) {
    units = kEmptyGroup;
    length = 4;
  }
  UParseError where;
  Regex compiled(uregex_open(units, length, flags, &where, status));
  if (compiled) uregex_setTimeLimit(compiled.get(), kRegexTimeLimit, status);  // it can match itself
  return compiled;
}

// A matcher of its own for a compiled pattern, over `length` units of text, which must outlive it
// (ICU reads the text where it lies), with the time limit and room for backtracking as the text
// needs (regex_stack_limit). Null, with *status set, on failure.
inline Regex regex_matcher(const URegularExpression* compiled, const char16_t* text, int32_t length,
                           UErrorCode* status) {
  static const char16_t kNoText[] = u"";
  Regex matcher(uregex_clone(compiled, status));  // a clone starts without a limit
  if (matcher) uregex_setTimeLimit(matcher.get(), kRegexTimeLimit, status);
  if (matcher) uregex_setStackLimit(matcher.get(), regex_stack_limit(length), status);
  if (matcher) uregex_setText(matcher.get(), text != nullptr ? text : kNoText, length, status);
  return matcher;
}

}  // namespace qzbase
