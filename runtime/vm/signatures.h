// signatures.h - signatures of native functions, commands and system variables.
//
// A signature string has one entry per parameter: a type letter (. L I N Y D T C O A) with
// modifiers (? nullable, @ by reference, $ by reference when possible, * default read, + repeatable
// last entry); '|' marks the start of the optional parameters. Each string is parsed once when a
// library is loaded; the compiler and the virtual machine walk the result with the iterator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qzbase {

// Type codes of the letters (the compiler's static type codes); '?' adds kSignatureNullable.
enum SignatureType : uint32_t {
  SIGNATURE_ANY = 0,       // .
  SIGNATURE_LOGICAL = 1,   // L
  SIGNATURE_INTEGER = 5,   // I
  SIGNATURE_NUMERIC = 6,   // N
  SIGNATURE_MONEY = 7,     // Y
  SIGNATURE_DATE = 8,      // D
  SIGNATURE_DATETIME = 9,  // T
  SIGNATURE_STRING = 10,   // C
  SIGNATURE_OBJECT = 11,   // O
  SIGNATURE_ARRAY = 13,    // A
};
constexpr uint32_t kSignatureNullable = 16;

struct function_signature_entry_st {
  uint32_t type;        // low four bits the letter's code, plus 16 for '?'
  bool by_reference;    // '@' or '$'
  bool rvalue_allowed;  // '$'
  bool default_read;    // '*'
};

struct function_signature_st {
  std::vector<function_signature_entry_st> entries;  // one per letter, the repeatable one included
  uint64_t entry_count = 0;
  uint64_t required_count = 0;  // entries before '|'
  bool repeatable = false;      // the last entry carries '+'
  function_signature_entry_st repeat_entry{};
};

struct function_signature_iter_st {
  uint64_t index;  // entries handed out so far
  const function_signature_st* signature;
  std::vector<function_signature_entry_st>::const_iterator position;
};

// The outline of a signature string read at compile time, for the checks that tie a command's
// option grammar to its signature: the entries, those before '|', whether the last one repeats.
// well_formed is false where parse_function_signature refuses the string.
struct signature_outline_st {
  size_t entry_count = 0;
  size_t required_count = 0;
  bool repeatable = false;
  bool well_formed = true;
};

constexpr bool is_signature_letter(char c) {
  return c == '.' || c == 'L' || c == 'I' || c == 'N' || c == 'Y' || c == 'D' || c == 'T' || c == 'C' || c == 'O' ||
         c == 'A';
}

constexpr bool is_signature_modifier(char c) { return c == '?' || c == '@' || c == '$' || c == '*' || c == '+'; }

constexpr signature_outline_st signature_outline(std::string_view signature) {
  signature_outline_st out;
  bool optional = false;
  for (size_t i = 0; i < signature.size();) {
    if (signature[i] == '|') {
      optional = true;
      ++i;
      continue;
    }
    if (!is_signature_letter(signature[i]) || out.repeatable) {
      out.well_formed = false;
      return out;
    }
    ++out.entry_count;
    if (!optional) ++out.required_count;
    for (++i; i < signature.size() && is_signature_modifier(signature[i]); ++i) {
      if (signature[i] == '+') out.repeatable = true;
    }
  }
  return out;
}

// The type letter of entry index (0: the first) of a signature string, '\0' past its entries.
constexpr char signature_letter(std::string_view signature, size_t index) {
  for (char c : signature) {
    if (!is_signature_letter(c)) continue;
    if (index == 0) return c;
    --index;
  }
  return '\0';
}

// Fills out (constructed by the caller with an empty list). A character that is not a type letter,
// '|' or a modifier, and a '+' entry that is not last, are broken invariants
// (assert_failed_exception).
void parse_function_signature(const char* signature, function_signature_st* out);

void function_signature_iter_init(function_signature_iter_st* iter, const function_signature_st* signature);
// The next entry, or the repeat entry again once the list is exhausted and the signature is
// repeatable; false (nothing written) when there is none.
bool function_signature_iter_next(function_signature_iter_st* iter, function_signature_entry_st* out);
// True once every required parameter has been handed out.
bool function_signature_iter_done(const function_signature_iter_st* iter);

}  // namespace qzbase
