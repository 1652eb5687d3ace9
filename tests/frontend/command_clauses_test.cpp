// The compile-time reading of the command option grammars (frontend/command_clauses.h): it must
// find every clause and flag where the compiler's run-time parser lays it out, refuse what that
// parser refuses, and tie each grammar to its command signature.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "frontend/command_clauses.h"
#include "frontend/command_syntax.h"

namespace qzbase {
namespace {

std::string text(const String& s) { return std::string(s.read(), s.size()); }

std::list<command_syntax_item_st> parse(const char* grammar) {
  std::list<command_syntax_item_st> items;
  parse_command_syntax(grammar, &items);
  return items;
}

// For every command, each valued and repeatable clause sits at the argument position the compiler
// gives it, and each flag has the bit it gets there; the outline counts as the compiler counts.
TEST(CommandClauses, AgreeWithTheCompilersLayoutForEveryCommand) {
  for (const basic_command_st& row : command_table) {
    SCOPED_TRACE(row.name);
    const std::string_view grammar(row.grammar);
    ASSERT_STREQ(command_grammar(row.kind), row.grammar);
    const auto items = parse(row.grammar);

    const grammar_outline_st outline = grammar_outline(grammar);
    EXPECT_TRUE(outline.well_formed);
    EXPECT_EQ(outline.fixed_count, command_syntax_fixed_argument_count(items));
    EXPECT_EQ(outline.repeatable, !items.empty() && items.back().kind == COMMAND_ITEM_REPEATABLE);

    size_t position = 1;
    size_t groups = 0;
    for (const command_syntax_item_st& item : items) {
      if (item.kind == COMMAND_ITEM_FLAGS) {
        ++groups;
        EXPECT_EQ(outline.flag_group_position, position);
        for (const auto& [name, bit] : item.flags) {
          EXPECT_EQ(grammar_flag_mask(grammar, text(name)), int64_t{1} << bit) << text(name);
          EXPECT_EQ(grammar_clause_position(grammar, text(name)), 0u) << "a flag is no clause: " << text(name);
        }
      } else {
        EXPECT_EQ(grammar_clause_position(grammar, text(item.name)), position) << text(item.name);
        EXPECT_EQ(grammar_flag_mask(grammar, text(item.name)), 0) << "a clause is no flag: " << text(item.name);
      }
      ++position;
    }
    EXPECT_EQ(outline.flag_groups, groups);
  }
}

TEST(CommandClauses, NamesOutsideTheGrammar) {
  constexpr std::string_view use = "(online,admin,again),filename,in,alias";
  static_assert(grammar_clause_position(use, "alias") == 4);
  static_assert(grammar_flag_mask(use, "again") == 4);
  struct Case {
    const char* grammar;
    const char* name;
  } const cases[] = {
      {"(online,admin,again),filename,in,alias", "ali"},      // a prefix of a clause
      {"(online,admin,again),filename,in,alias", "aliases"},  // a clause is a prefix of it
      {"(online,admin,again),filename,in,alias", "IN"},       // names compare exactly
      {"(online,admin,again),filename,in,alias", ""},        {"(on,off,to),to_memvar,window", "to_"}, {"", "in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.grammar) + " / " + c.name);
    EXPECT_EQ(grammar_clause_position(c.grammar, c.name), 0u);
    EXPECT_EQ(grammar_flag_mask(c.grammar, c.name), 0);
  }
  // "to" is a flag of the group, "to_memvar" the clause after it.
  EXPECT_EQ(grammar_flag_mask("(on,off,to),to_memvar,window", "to"), 4);
  EXPECT_EQ(grammar_clause_position("(on,off,to),to_memvar,window", "to"), 0u);
  EXPECT_EQ(grammar_clause_position("(on,off,to),to_memvar,window", "to_memvar"), 2u);
}

TEST(CommandClauses, RepeatableClausesAndRepeatedFlags) {
  static_assert(grammar_clause_position("filename,in,retval,with+", "with") == 4);
  constexpr grammar_outline_st outline = grammar_outline("filename,in,retval,with+");
  static_assert(outline.fixed_count == 3 && outline.repeatable && outline.flag_groups == 0);
  // A repeated flag keeps its first bit, as the compiler's parser keeps it; the bits after it
  // still count every name.
  EXPECT_EQ(grammar_flag_mask("(a,b,a,c)", "a"), 1);
  EXPECT_EQ(grammar_flag_mask("(a,b,a,c)", "c"), 8);
  EXPECT_EQ(parse("(a,b,a,c)").front().flags.at(String("c")), 3u);
}

// The grammars the compiler's parser refuses are malformed here too, and the compile-time reader
// is no looser on spacing or case.
TEST(CommandClauses, MalformedGrammars) {
  for (const char* bad : {"(a", "(a;b)", "()", "(a,)", "+a", "a;b", "(a)(", "a b"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(grammar_outline(bad).well_formed);
    std::list<command_syntax_item_st> items;
    EXPECT_THROW(parse_command_syntax(bad, &items), assert_failed_exception);
  }
  for (const char* bad : {"a,", ",a", "a,,b", "a+,b", "A", "1a", "(a)+", "(a),", "a++"}) {
    EXPECT_FALSE(grammar_outline(bad).well_formed) << bad;
  }
  for (const char* good : {"", "a", "a_1,b+", "(a),b", "a,(b,c),d"}) {
    EXPECT_TRUE(grammar_outline(good).well_formed) << good;
  }
}

TEST(CommandClauses, GrammarAgainstSignature) {
  struct Case {
    const char* grammar;
    const char* signature;
    bool fits;
  } const cases[] = {
      {"", "", true},
      {"(blank,nomenu),in", "I.?", true},
      {"(online,admin),filename,in,alias,engine", "IC?.?C?C?", true},
      {"filename,in,retval,with+", "CC?.?|.?$+", true},
      {"(additive),path+", "I|C+", true},
      {"(memo),name", "O", false},             // the flag mask has no entry
      {"(memo),name", "IOC", false},           // one entry too many
      {"(memo),name", "CO", false},            // a flag mask is an integer
      {"tag,in,(ascending)", "C?.?C", false},  // wherever the group stands
      {"path+", "C", false},                   // a repeatable clause needs a repeatable entry
      {"path", "C+", false},
      {"a", "|C", true},  // an optional entry takes a clause
      {"a", "CC", false},
      {"a", "Z", false},   // no such type letter
      {"a,", "C", false},  // malformed grammar
      {"a+,b", "CC+", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grammar_fits_signature(c.grammar, c.signature), c.fits) << c.grammar << " / " << c.signature;
  }
}

TEST(CommandClauses, SignatureOutline) {
  constexpr signature_outline_st s = signature_outline("CC?.?|.?$+");
  static_assert(s.entry_count == 4 && s.required_count == 3 && s.repeatable && s.well_formed);
  EXPECT_EQ(signature_letter("I|C+", 0), 'I');
  EXPECT_EQ(signature_letter("I|C+", 1), 'C');
  EXPECT_EQ(signature_letter("I|C+", 2), '\0');
  EXPECT_FALSE(signature_outline("C+C").well_formed);  // only the last entry repeats
  EXPECT_FALSE(signature_outline("?C").well_formed);   // a modifier without its letter
  EXPECT_TRUE(signature_outline("").well_formed);
}

TEST(CommandClauses, KindsWithoutACommand) {
  EXPECT_EQ(command_grammar(STMT_IF), nullptr);
  EXPECT_EQ(command_grammar(STMT_UNUSED_57), nullptr);
  EXPECT_STREQ(command_grammar(STMT_ZAP), "");
}

}  // namespace
}  // namespace qzbase
