// command_clauses.h - a plain command's clauses by name: the argument position of each clause and
// the mask of each flag, read from the command's option grammar at compile time.
//
// A plain command's entry point receives its clauses in the order of its option grammar
// (frontend/statement_list.h; command_syntax.h has the grammar's form): a flag group as one
// integer argument (its n-th flag bit n), a valued clause as one argument, a repeatable clause as
// every value from its position on. CommandClauses<STMT_kind> names them, so that an entry point
// reads them by name and no position or bit is counted by hand:
//   using Use = CommandClauses<STMT_USE>;
//   clause(stack, argc, Use::at("in"));   // the IN clause's argument (1 = first)
//   flags_argument(stack, argc, Use::flags()) & Use::flag("again")
// A name the grammar does not have stops the compilation (a call of clause_not_in_grammar). The
// compiler lays the arguments out from the same grammars at run time (parse_command_syntax); the
// tests check that both readings agree for every command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frontend/syntax_tables.h"
#include "vm/signatures.h"

namespace qzbase {

// One item of an option grammar: a valued clause, a group of flags (names: the text between the
// parentheses) or a repeatable clause.
struct grammar_item_st {
  char kind = 0;  // 'N', 'B' or '+', as CommandSyntaxItemKind
  std::string_view names;
};

// Reads the items of an option grammar one by one.
class GrammarReader {
 public:
  constexpr explicit GrammarReader(std::string_view grammar) : rest_(grammar) {}

  // The next item into *item; false at the end or on a malformed grammar (well_formed() tells).
  constexpr bool next(grammar_item_st* item) {
    if (rest_.empty() || !well_formed_) return false;
    size_t end = 0;
    if (rest_[0] == '(') {
      end = rest_.find(')');
      if (end == std::string_view::npos || !names_well_formed(rest_.substr(1, end - 1))) return fail();
      *item = {'B', rest_.substr(1, end - 1)};
      ++end;
    } else {
      end = rest_.find(',');
      if (end == std::string_view::npos) end = rest_.size();
      std::string_view name = rest_.substr(0, end);
      char kind = 'N';
      if (!name.empty() && name.back() == '+') {
        name.remove_suffix(1);
        kind = '+';
      }
      if (!is_name(name)) return fail();
      *item = {kind, name};
    }
    rest_.remove_prefix(end);
    if (!rest_.empty()) {
      // Items are separated by one comma; nothing follows a repeatable clause.
      if (rest_[0] != ',' || rest_.size() == 1 || item->kind == '+') return fail();
      rest_.remove_prefix(1);
    }
    return true;
  }

  constexpr bool well_formed() const { return well_formed_; }

  // A clause or flag name: lower-case letters, digits and '_', not starting with a digit.
  static constexpr bool is_name(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
  }

  // Comma-separated names, at least one.
  static constexpr bool names_well_formed(std::string_view names) {
    for (;;) {
      const size_t comma = names.find(',');
      if (!is_name(names.substr(0, comma))) return false;
      if (comma == std::string_view::npos) return true;
      names.remove_prefix(comma + 1);
    }
  }

 private:
  constexpr bool fail() {
    well_formed_ = false;
    return false;
  }

  std::string_view rest_;
  bool well_formed_ = true;
};

// The bit of flag name in a group's names (a repeated name keeps its first bit), -1 when absent.
constexpr int grammar_flag_bit_in(std::string_view names, std::string_view name) {
  for (int bit = 0;; ++bit) {
    const size_t comma = names.find(',');
    if (names.substr(0, comma) == name) return bit;
    if (comma == std::string_view::npos) return -1;
    names.remove_prefix(comma + 1);
  }
}

// What a grammar yields, read whole: the arguments laid out when no repeatable clause has a
// value, the flag groups, and whether the last clause repeats.
struct grammar_outline_st {
  size_t fixed_count = 0;
  size_t flag_groups = 0;
  size_t flag_group_position = 0;  // the last flag group's argument position, 0: none
  bool repeatable = false;
  bool well_formed = true;
};

constexpr grammar_outline_st grammar_outline(std::string_view grammar) {
  grammar_outline_st out;
  GrammarReader reader(grammar);
  grammar_item_st item;
  while (reader.next(&item)) {
    if (item.kind == '+') {
      out.repeatable = true;
      continue;
    }
    ++out.fixed_count;
    if (item.kind == 'B') {
      ++out.flag_groups;
      out.flag_group_position = out.fixed_count;
    }
  }
  out.well_formed = reader.well_formed();
  return out;
}

// The argument position (1 = first) of the valued or repeatable clause name, 0 when the grammar
// has no such clause (a flag is no clause).
constexpr size_t grammar_clause_position(std::string_view grammar, std::string_view name) {
  GrammarReader reader(grammar);
  grammar_item_st item;
  for (size_t position = 1; reader.next(&item); ++position) {
    if (item.kind != 'B' && item.names == name) return position;
  }
  return 0;
}

// The mask of flag name (1 << its bit), 0 when no flag group of the grammar has it.
constexpr int64_t grammar_flag_mask(std::string_view grammar, std::string_view name) {
  GrammarReader reader(grammar);
  grammar_item_st item;
  while (reader.next(&item)) {
    if (item.kind != 'B') continue;
    const int bit = grammar_flag_bit_in(item.names, name);
    if (bit >= 0) return int64_t{1} << bit;
  }
  return 0;
}

// Whether a command's signature takes exactly the arguments its grammar yields: one entry per
// valued clause and flag group, each flag group an integer ('I'), and a repeatable last entry
// exactly where the grammar ends in a repeatable clause. Absent clauses are passed as null, so
// the required entries never outnumber the fixed arguments.
constexpr bool grammar_fits_signature(std::string_view grammar, std::string_view signature) {
  const grammar_outline_st g = grammar_outline(grammar);
  const signature_outline_st s = signature_outline(signature);
  if (!g.well_formed || !s.well_formed || g.repeatable != s.repeatable) return false;
  if (g.fixed_count != s.entry_count - (s.repeatable ? 1 : 0) || s.required_count > g.fixed_count) return false;
  GrammarReader reader(grammar);
  grammar_item_st item;
  for (size_t index = 0; reader.next(&item); ++index) {
    if (item.kind == 'B' && signature_letter(signature, index) != 'I') return false;
  }
  return true;
}

// The option grammar of a statement kind, null for a kind that is no plain command.
constexpr const char* command_grammar(uint32_t kind) {
  switch (kind) {
#define QZ_STATEMENT(...)
#define QZ_UNCOMPILED(...)
#define QZ_COMMAND(KIND, code, source_form, compiler, name, grammar, ...) \
  case STMT_##KIND:                                                       \
    return grammar;
#include "frontend/statement_list.h"
#undef QZ_STATEMENT
#undef QZ_UNCOMPILED
#undef QZ_COMMAND
    default:
      return nullptr;
  }
}

// Never defined: a constant evaluation that reaches it does not compile, and the compiler's message
// names it.
void clause_not_in_grammar();

// The clauses of the plain command of statement kind Kind, by name.
template <StatementTypes Kind>
struct CommandClauses {
  static_assert(command_grammar(Kind) != nullptr, "the statement kind is no plain command");
  static constexpr std::string_view grammar{command_grammar(Kind)};
  static_assert(grammar_outline(grammar).well_formed, "malformed option grammar");

  // The argument position of the valued clause name (1 = first); for a repeatable clause, that of
  // its first value.
  static consteval size_t at(std::string_view name) {
    const size_t position = grammar_clause_position(grammar, name);
    if (position == 0) clause_not_in_grammar();
    return position;
  }

  // The mask of flag name within its group's integer argument.
  static consteval int64_t flag(std::string_view name) {
    const int64_t mask = grammar_flag_mask(grammar, name);
    if (mask == 0) clause_not_in_grammar();
    return mask;
  }

  // The argument position of the command's flag group (the grammar must have exactly one).
  static consteval size_t flags() {
    const grammar_outline_st outline = grammar_outline(grammar);
    if (outline.flag_groups != 1) clause_not_in_grammar();
    return outline.flag_group_position;
  }

  // The number of arguments before a repeatable clause's values (all of them when there is none).
  static consteval size_t fixed_count() { return grammar_outline(grammar).fixed_count; }
};

}  // namespace qzbase
