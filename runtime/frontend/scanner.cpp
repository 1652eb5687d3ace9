// scanner.cpp - the scanner, the keyword table, macro lines and source excerpts.
#include "frontend/scanner.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <string>

#include "frontend/keyword_map.h"

namespace qzbase {

// The keyword table, in code order, and a terminating row.
const scanner_keyword_st scanner_keyword_table[kScannerKeywordCount + 1] = {
#define QZ_KEYWORD(word, code, min_length) {U"" #word, code, min_length},
#include "frontend/keyword_list.h"
#undef QZ_KEYWORD
    {nullptr, 0, 0},
};

// Binary search over the code-ordered table. It returns the row's word, or nullptr when no row
// carries the code; for example 399 falls between two rows and gets nullptr.
const char32_t* keyword_word(int code) noexcept {
  QZ_TRACE;
  // The rows are in code order.
  const scanner_keyword_st* end = scanner_keyword_table + kScannerKeywordCount;
  const scanner_keyword_st* row =
      std::lower_bound(scanner_keyword_table, end, code,
                       [](const scanner_keyword_st& r, int c) { return r.token < static_cast<uint64_t>(c); });
  // A negative code converts to a value above every row, so lower_bound returns end. The code >= 0
  // test rejects it as well.
  return row != end && code >= 0 && row->token == static_cast<uint64_t>(code) ? row->word : nullptr;
}

namespace {

const keyword_map<scanner_keyword_st>& scanner_keyword_map() {
  // Built on first use under the thread-safe initialisation of statics; read-only afterwards;
  // destroyed at process exit.
  struct holder {
    keyword_map<scanner_keyword_st> map;
    holder() { keyword_map_init(map, scanner_keyword_table); }
  };
  // Every Scanner shares this one map, so the table is indexed only once per process.
  static const holder keywords;
  return keywords.map;
}

}  // namespace

// Starting with lex_bootstrap makes the parser's first lex call return the start record's kind,
// for example QZ_TOKEN_START_EXPRESSION. Real tokens follow only after that.
Scanner::Scanner(const iterator& begin, const iterator& end, const token_st& start_token)
    : lexer(&Scanner::lex_bootstrap), error_location{}, error_code(0), start{}, current(begin), end(end) {
  QZ_TRACE;
  start.kind = start_token.kind;  // the start record: the kind, every other field zero
}

int Scanner::lex_bootstrap(QZSTYPE*, document_location_st*) {
  QZ_TRACE;
  // The lexer switches before returning, so the start kind is handed out exactly once and the next
  // call reads the first token of the range.
  lexer = &Scanner::lex_token;
  return static_cast<int>(start.kind);
}

int Scanner::lex_token(QZSTYPE* value, document_location_st* location) {
  QZ_TRACE;
  // At the end, value and location stay untouched, and every later call keeps returning 0.
  if (current == end) return QZ_TOKEN_END;
  const token_st& token = *current;
  value->text = token.text();
  *location = token.location;
  // The iterator advances only after the text and location are copied, so get_position points past
  // the token just returned.
  ++current;
  uint32_t kind = token.kind;
  // Character kinds pass through as their own codes; a ';' token returns 59.
  if (kind < 1024) return static_cast<int>(kind);
  switch (kind) {
    case TOKEN_IDENTIFIER: {
      int code = 0;
      // Only identifiers are looked up. An accepted abbreviation yields the full keyword's code.
      return is_keyword(token, &code) ? code : QZ_TOKEN_IDENTIFIER;
    }
    case TOKEN_BINARY:
      return QZ_TOKEN_BINARY_STRING;
    case TOKEN_OTHER:
      return QZ_TOKEN_OTHER_CHAR;
    case TOKEN_DIGITS:
      return QZ_TOKEN_NUMBER;
    case TOKEN_HEX:
      return QZ_TOKEN_HEX_NUMBER;
    default:
      // Any kind of 1024 or more not listed above ends the scan with this exception.
      throw tokenizer_returned_unsupported_token_type_exception();
  }
}

bool Scanner::is_keyword(const token_st& token, int* code) {
  QZ_TRACE;
  return is_keyword(token.begin, token.end(), token.charset, code);
}

bool Scanner::is_keyword(const char* begin, const char* end, const Charset* cs, int* code) {
  QZ_TRACE;
  // The map compares the slice in its own charset and gives null when no row matches.
  const scanner_keyword_st* row = scanner_keyword_map().find(begin, end, cs);
  if (!row) return false;
  *code = static_cast<int>(row->token);
  return true;
}

// --- Macro lines ----------------------------------------------------------------------------------

MacroItem::~MacroItem() = default;
StringMacroItem::~StringMacroItem() = default;
VariableMacroItem::~VariableMacroItem() = default;

int Scanner::parse_macro_endl(const document_location_st&, const std::list<macro_item_st>* fragments,
                              owned_list<MacroItem>* result) {
  QZ_TRACE;
  owned_list<MacroItem> items;
  size_t variables = 0;
  scan_string_list_st pending;  // the current run of literal fragments
  // Adjacent literal fragments merge into one StringMacroItem, and a run that joins to nothing
  // adds no item. For example, "a", &x, "b", "c" gives String "a", Variable x, String "bc".
  auto flush_literals = [&] {
    if (pending.empty()) return;
    String text = join_scan_strings(pending);
    pending.clear();
    if (text.size() != 0) items.push_back(std::make_unique<StringMacroItem>(text));
  };
  // A null list counts zero variables and so takes the syntax-error path. In that case result is
  // never written.
  if (fragments) {
    for (const macro_item_st& fragment : *fragments) {
      if (fragment.kind == MACRO_ITEM_VARIABLE) {
        // Flushing before each variable keeps the items in fragment order.
        flush_literals();
        items.push_back(std::make_unique<VariableMacroItem>(String::create_from_scan_string(fragment.text)));
        ++variables;
      } else {
        pending.push_back(fragment.text);
      }
    }
    flush_literals();
  }
  // A macro substitution must name at least one variable ("Syntax error." otherwise).
  if (variables == 0) return kErrSyntax;
  *result = std::move(items);
  return 0;
}

// --- Source excerpts --------------------------------------------------------------------------------

String Scanner::canoncializeDocumentContent(const String& text) {
  QZ_TRACE;
  static const char hex[] = "0123456789ABCDEF";
  const Charset* cs = text.get_charset();
  std::u32string out;
  // One unit is reserved per input byte; each escaped byte later needs four units.
  out.reserve(text.size());
  const char* p = text.read();
  const char* end = text.end();
  while (p < end) {
    const char* start = p;
    char32_t c = cs->next(&p, end);
    if (p <= start) p = start + 1;  // never stall on a charset that consumed nothing
    // The ICU general category decides printability, so controls, format characters, surrogates,
    // private-use and unassigned code points are all escaped.
    int8_t type = u_charType(static_cast<UChar32>(c));
    bool printable = type != U_CONTROL_CHAR && type != U_FORMAT_CHAR && type != U_SURROGATE &&
                     type != U_PRIVATE_USE_CHAR && type != U_UNASSIGNED;
    if (printable) {
      out.push_back(c);
      continue;
    }
    // Each byte the charset consumed is written separately. A UTF-8 tab (byte 0x09) becomes
    // "<09>".
    for (const char* b = start; b < p; ++b) {
      unsigned char byte = static_cast<unsigned char>(*b);
      out.push_back(U'<');
      // High nibble first, then low, so byte 0x1B gives '1' then 'B'.
      out.push_back(static_cast<char32_t>(hex[byte >> 4]));
      out.push_back(static_cast<char32_t>(hex[byte & 15]));
      out.push_back(U'>');
    }
  }
  // The length in bytes is the number of UTF-32 units times four.
  return String(reinterpret_cast<const char*>(out.data()), out.size() * sizeof(char32_t), Charset::utf32le);
}

}  // namespace qzbase
