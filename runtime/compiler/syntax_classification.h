// syntax_classification.h - what an editor learns from reading a text without compiling it: the
// classified ranges, the ranges of macro lines split into macro items, and the location pairs of
// the build messages (BuildInput::classify_syntax).
#pragma once

#include <qzbase.h>

#include <cstdint>
#include <vector>

#include "frontend/syntax_class.h"

namespace qzbase {

// The result of one classification, owned by the caller. syntax_info_st and error_location_st
// are public (qzbase.h): hosts receive them through SyntaxFetchClassifications.
struct syntax_result_st {
  std::vector<syntax_info_st> syntax_items;
  std::vector<document_location_st> error_locations;  // macro lines split into macro items
  std::vector<error_location_st> message_locations;   // one per build message
};

}  // namespace qzbase
