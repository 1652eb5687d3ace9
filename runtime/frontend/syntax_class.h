// syntax_class.h - the classes of the ranges an editor colours: what the grammar's actions, the
// preprocessor and the classification of a whole text (compiler/syntax_classification.h) report,
// and what hosts read back as syntax_info_st::syntax_class.
#pragma once

#include <cstdint>

namespace qzbase {

enum SyntaxClass : uint32_t {
  SYNTAX_KEYWORD = 1,
  SYNTAX_OPERATOR = 2,
  SYNTAX_CONSTANT = 3,  // also a number the preprocessor reads
  SYNTAX_COMMENT = 4,
  SYNTAX_BUILTIN = 5,   // name of a built-in function; also the head of a directive line
  SYNTAX_MACRO = 6,     // a macro name that was replaced
  SYNTAX_INACTIVE = 7,  // discarded or inactive text
};

}  // namespace qzbase
