// patterns.cpp - regular expressions: UMATCH and UREPLACE.
//
// Pattern, subject and replacement are taken as UTF-16 and run through ICU's matcher; the texts
// these functions give back are UTF-16LE. Flags: 1 ignores case, 2 lets "." match line ends, 4
// makes "^" and "$" match at every line; an unknown escape is always a pattern error
// (kErrPatternSyntax, 9007). A call whose matching runs past the engine's time limit raises
// kErrPatternTimeLimit (9017), one whose backtracking outgrows the room the text is given
// (regex_stack_limit) kErrPatternMemoryLimit (9018); either changes nothing.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "base/fast_paths.h"
#include "builtins/regular_expressions.h"
#include "builtins/text_arguments.h"
#include "builtins/text_functions.h"
#include "vm/vm_stack.h"

namespace qzbase {

namespace {

uint32_t matcher_flags(VmStack* stack, size_t argc) {
  uint32_t flags = UREGEX_ERROR_ON_UNKNOWN_ESCAPES;
  if (argc >= 4 && !is_null_argument(Param(stack, 4))) {
    int64_t bits = integer_argument(stack, 4);
    if (bits & 1) flags |= UREGEX_CASE_INSENSITIVE;
    if (bits & 2) flags |= UREGEX_DOTALL;
    if (bits & 4) flags |= UREGEX_MULTILINE;
  }
  return flags;
}

// Argument n as a UTF-16LE string.
String utf16_argument(VmStack* stack, size_t n) {
  String s = text_argument(stack, n);
  s.convert(Charset::utf16le, CON_NONE, 0);
  return s;
}

// The units of a UTF-16LE string, copied (a slice need not be aligned for char16_t). A text
// beyond what ICU holds, or beyond the memory to copy it, is an invalid argument.
std::u16string unicode_of(const String& s) {
  if (s.size() / 2 > static_cast<size_t>(INT32_MAX)) throw RuntimeError(kErrInvalidArgument);
  const size_t units = s.size() / 2;
  std::u16string out;
  try {
    out.resize(units);
  } catch (const std::bad_alloc&) {
    throw RuntimeError(kErrInvalidArgument);
  }
  if (units > 0) std::memcpy(out.data(), s.read(), units * 2);
  return out;
}

int32_t length_of(const std::u16string& units) { return static_cast<int32_t>(units.size()); }

// The compiled patterns last used on this thread, so that a loop does not compile its pattern on
// every call. Each thread has its own: nothing is shared, nothing is locked.
class PatternCache {
 public:
  const URegularExpression* get(const std::u16string& text, uint32_t flags) {
    // With the fast paths off every call compiles its pattern (the entry still owns it).
    for (Entry& e : entries_) {
      if (e.pattern && e.flags == flags && e.text == text && fast_paths_on()) return e.pattern.get();
    }
    UErrorCode status = U_ZERO_ERROR;
    Regex pattern = compile_regex(text.data(), length_of(text), flags, &status);
    if (U_FAILURE(status) || !pattern) throw RuntimeError(kErrPatternSyntax);
    Entry& slot = entries_[next_];
    next_ = (next_ + 1) % kEntries;
    slot.flags = flags;
    slot.text = text;
    slot.pattern = std::move(pattern);
    return slot.pattern.get();
  }

 private:
  static constexpr size_t kEntries = 8;
  struct Entry {
    uint32_t flags = 0;
    std::u16string text;
    Regex pattern;
  };
  Entry entries_[kEntries];
  size_t next_ = 0;
};

const URegularExpression* compiled_pattern(const std::u16string& text, uint32_t flags) {
  static thread_local PatternCache cache;
  return cache.get(text, flags);
}

// A matcher over subject, which must outlive it.
Regex matcher_for(const URegularExpression* pattern, const std::u16string& subject) {
  UErrorCode status = U_ZERO_ERROR;
  Regex m = regex_matcher(pattern, subject.data(), length_of(subject), &status);
  if (U_FAILURE(status) || !m) throw RuntimeError(kErrPatternSyntax);
  return m;
}

// Every match of m replaced by replacement ("$n" names group n), the subject between and after
// them kept, into out; *count is the number of matches. The output is written into the room out
// has; where that is too little the first pass only measures it, and a second pass over the matches
// again fills exactly what it needs. Returns ICU's status: a failure is the matcher's or the
// replacement's, which the caller reports (regex_error).
UErrorCode replace_all(URegularExpression* m, const std::u16string& replacement, std::u16string& out, int64_t* count) {
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    UChar* dest = out.data();
    auto room = static_cast<int32_t>(out.size());
    int64_t needed = 0;
    bool short_of_room = false;
    *count = 0;
    // An overflow only measures from there on: ICU writes nothing more into the exhausted room.
    auto measure = [&](int32_t length) {
      needed += length;
      if (status == U_BUFFER_OVERFLOW_ERROR) {
        short_of_room = true;
        status = U_ZERO_ERROR;
      }
    };
    while (uregex_findNext(m, &status) && U_SUCCESS(status)) {
      measure(uregex_appendReplacement(m, replacement.data(), length_of(replacement), &dest, &room, &status));
      if (U_FAILURE(status)) return status;
      ++*count;
    }
    if (U_FAILURE(status)) return status;
    measure(uregex_appendTail(m, &dest, &room, &status));
    if (U_FAILURE(status)) return status;
    if (needed > INT32_MAX) throw RuntimeError(kErrInvalidArgument);
    if (!short_of_room) {
      out.resize(static_cast<size_t>(needed));
      return U_ZERO_ERROR;
    }
    out.assign(static_cast<size_t>(needed), u'\0');
    uregex_reset(m, 0, &status);
    if (U_FAILURE(status)) return status;
  }
}

// A by-reference argument n that was passed; null otherwise.
Variant* output_argument(VmStack* stack, size_t argc, size_t n) {
  if (argc < n) return nullptr;
  Variant* v = Param(stack, n);
  return v->tag == VT_REFERENCE ? v->reference.target : nullptr;
}

// The units [begin, end) of a UTF-16LE text as its slice.
String units_slice(const String& s, int32_t begin, int32_t end) {
  return String(s, s.read() + 2 * static_cast<size_t>(begin), s.read() + 2 * static_cast<size_t>(end));
}

}  // namespace

// UMATCH(pattern, subject [, @groups [, flags [, @rest]]]): whether the pattern occurs in the
// subject. On a match, groups becomes an array of the whole match and each group (empty for a
// group that took no part), and rest the subject after the match.
void bi_umatch(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (null_result(stack, argc, 2, 2, result)) return;
  uint32_t flags = matcher_flags(stack, argc);
  std::u16string pattern_text = unicode_of(utf16_argument(stack, 1));
  String subject = utf16_argument(stack, 2);
  std::u16string subject_text = unicode_of(subject);
  const URegularExpression* pattern = compiled_pattern(pattern_text, flags);
  Regex m = matcher_for(pattern, subject_text);
  UErrorCode status = U_ZERO_ERROR;
  bool found = uregex_findNext(m.get(), &status);
  if (U_FAILURE(status)) throw RuntimeError(regex_error(status));
  if (!found) {
    result->set_false();
    return;
  }
  if (Variant* groups = output_argument(stack, argc, 3)) {
    int32_t count = uregex_groupCount(m.get(), &status);
    if (U_FAILURE(status)) throw RuntimeError(kErrPatternSyntax);
    Array* array = groups->dimension(stack, static_cast<size_t>(count) + 1, 0);
    for (int32_t i = 0; i <= count; ++i) {
      int32_t begin = uregex_start(m.get(), i, &status);
      int32_t end = uregex_end(m.get(), i, &status);
      if (U_FAILURE(status)) throw RuntimeError(kErrPatternSyntax);
      Variant* element = array->write(stack, static_cast<size_t>(i) + 1);
      element->release(stack);
      element->set_string(begin < 0 ? String(0, Charset::utf16le) : units_slice(subject, begin, end));
    }
  }
  if (Variant* rest = output_argument(stack, argc, 5)) {
    int32_t end = uregex_end(m.get(), 0, &status);
    if (U_FAILURE(status)) throw RuntimeError(kErrPatternSyntax);
    String tail = units_slice(subject, end, length_of(subject_text));
    rest->release(stack);
    rest->set_string(tail);
  }
  result->set_true();
}

// UREPLACE(pattern, subject, replacement [, flags [, @count]]): every match replaced ("$n" names
// group n). A replacement the matcher refuses (a group the pattern lacks) is 9007, never a text
// replaced halfway.
void bi_ureplace(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (null_result(stack, argc, 3, 3, result)) return;
  uint32_t flags = matcher_flags(stack, argc);
  std::u16string pattern_text = unicode_of(utf16_argument(stack, 1));
  std::u16string subject_text = unicode_of(utf16_argument(stack, 2));
  std::u16string replacement = unicode_of(utf16_argument(stack, 3));
  const URegularExpression* pattern = compiled_pattern(pattern_text, flags);
  Regex m = matcher_for(pattern, subject_text);
  // Room for the subject and a few replacements; a longer output takes a second pass.
  std::u16string out(subject_text.size() + replacement.size() + 64, u'\0');
  int64_t count = 0;
  UErrorCode status = replace_all(m.get(), replacement, out, &count);
  if (U_FAILURE(status)) throw RuntimeError(regex_error(status));
  String text = allocate_text(checked_text_size(out.size(), 2), Charset::utf16le);
  if (!out.empty()) std::memcpy(text.write(), out.data(), out.size() * 2);
  if (Variant* replaced = output_argument(stack, argc, 5)) {
    replaced->release(stack);
    replaced->set_integer(static_cast<long>(count));
  }
  result->set_string(text);
}

}  // namespace qzbase
