// keyword_codes.h - the keyword codes by name (KEYWORD_REPLACE is REPLACE's code), expanded from
// frontend/keyword_list.h, and the word of a code.
#pragma once

namespace qzbase {

enum KeywordCode : int {
#define QZ_KEYWORD(word, code, min_length) KEYWORD_##word = code,
#include "frontend/keyword_list.h"
#undef QZ_KEYWORD
};

// The keyword's word: upper case, NUL-terminated UTF-32 (the scanner's table); null for a code
// no keyword has.
const char32_t* keyword_word(int code) noexcept;

}  // namespace qzbase
