// Tests of the GLR parser and the grammar of operands and expressions.
//
// The corpus (expression_corpus.txt) gives one input per line with the tree it must parse into,
// rendered by the full form of the tree printer (tree_render.h).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/parser.h"

#include "parse_support.h"
#include "tree_render.h"

namespace qzbase {

namespace {

using test::corpus_path;
using test::read_corpus;
using test::TreeForm;
using test::TreeRenderer;
using test::trim;
using test::utf8_of;

// --- Rendering ---------------------------------------------------------------------------------

const TreeRenderer kRenderer(TreeForm::full);

std::string render(const Operand* op) { return kRenderer.operand(op); }

// --- Parsing -----------------------------------------------------------------------------------

struct event_st {
  int event;
  intptr_t value;
  document_location_st location;
  document_location_st pair[2];  // event 0
  std::string call_name;         // event 5
};

struct events_st {
  std::vector<event_st> list;
  size_t count(int event) const {
    size_t n = 0;
    for (const event_st& e : list) n += e.event == event;
    return n;
  }
};

void record_event(void* data, int event, intptr_t value, const document_location_st& location) {
  auto* events = static_cast<events_st*>(data);
  event_st e{event, value, location, {}, {}};
  if (event == QZPARSE_EVENT_DIAGNOSTIC) {
    auto* pair = reinterpret_cast<const document_location_st*>(value);
    e.pair[0] = pair[0];
    e.pair[1] = pair[1];
  }
  if (event == QZPARSE_EVENT_CALL) e.call_name = utf8_of(reinterpret_cast<const Call*>(value)->name);
  events->list.push_back(e);
}

// One parse of a UTF-8 text: the tokens, the result and what was reported.
struct parse_st : test::tokenized_text_st {
  Operand* result = nullptr;
  parse_status_st status;
  events_st events;
  std::string slices_text;

  ~parse_st() { delete result; }
};

// Plain global: a long range parses on a helper thread (parser.h), where the probe also runs.
std::string* probe_target = nullptr;
void probe(const String& text) {
  if (probe_target) *probe_target = utf8_of(text);
}

void run_parse(parse_st& p, const std::string& text, bool operand) {
  p.tokenize_utf8(text);
  probe_target = &p.slices_text;
  parser_slices_probe = &probe;
  p.result = operand ? parse_operand_tokens(p.tokens.cbegin(), p.tokens.cend(), &p.status, &record_event, &p.events)
                     : parse_expression_tokens(p.tokens.cbegin(), p.tokens.cend(), &p.status, &record_event, &p.events);
  parser_slices_probe = nullptr;
  probe_target = nullptr;
}

// "tree" or "ERROR code"; "+diag" is appended when a diagnostic (event 0) was reported.
std::string outcome(const std::string& text, bool operand = false) {
  parse_st p;
  run_parse(p, text, operand);
  std::string out = p.result ? render(p.result) : "ERROR " + std::to_string(p.status.error_code);
  if (p.events.count(QZPARSE_EVENT_DIAGNOSTIC)) out += " +diag";
  return out;
}

// --- The corpus ----------------------------------------------------------------------------------

// Each line: [operand:] input ~> expected. Blank lines and lines starting with // are skipped;
// "money:" lines hold money literals.
TEST(ParserCorpus, ExpressionsParseIntoTheExpectedTrees) {
  std::vector<std::string> lines;
  ASSERT_TRUE(read_corpus("expression_corpus.txt", &lines)) << corpus_path("expression_corpus.txt");
  int number = 0;
  int checked = 0;
  for (const std::string& line : lines) {
    ++number;
    std::string t = trim(line);
    if (t.empty() || t.rfind("//", 0) == 0) continue;
    bool operand = false;
    if (t.rfind("money:", 0) == 0) {
      t = t.substr(6);
    }
    if (t.rfind("operand:", 0) == 0) {
      operand = true;
      t = t.substr(8);
    }
    size_t arrow = t.rfind(" ~> ");
    ASSERT_NE(arrow, std::string::npos) << "line " << number << ": no ~>";
    // The input keeps its own blanks (they are tokens): only the one blank before "~>" goes.
    std::string input = t.substr(0, arrow);
    if (!input.empty() && input[0] == ' ') input = input.substr(1);
    std::string expected = trim(t.substr(arrow + 4));
    EXPECT_EQ(outcome(input, operand), expected) << "line " << number << ": " << input;
    ++checked;
  }
  EXPECT_GT(checked, 150);
}

// --- Start forms ---------------------------------------------------------------------------------

TEST(ParserStart, ExpressionReportsTheOperandOnceWithItsRange) {
  parse_st p;
  run_parse(p, "  a + 1", false);
  ASSERT_NE(p.result, nullptr);
  EXPECT_EQ(p.status.result, 0);
  EXPECT_EQ(p.result->location.begin_char, 2u);
  EXPECT_EQ(p.result->location.end_char, 7u);
  EXPECT_EQ(p.result->location.begin_column, 3u);
  EXPECT_EQ(p.result->location.end_column, 8u);
  EXPECT_EQ(p.events.count(QZPARSE_EVENT_OPERAND), 0u);  // taken by the receiver, not forwarded
}

TEST(ParserStart, OperandFormsParseOneOperand) {
  EXPECT_EQ(outcome("a.b", true), "path(a.b)");
  EXPECT_EQ(outcome(" f(1)", true), "f(1)");
  EXPECT_EQ(outcome("-5", true), "-5");
  EXPECT_EQ(outcome("(a + b)", true), "prec((a + b))");
  EXPECT_EQ(outcome("a + b", true), "ERROR 10");  // an operand, not an expression
}

TEST(ParserStart, OperandDoesNotReadPastWhatItNeeds) {
  // The tokens after the operand are not part of it. Under Bison's GLR parser the start form's
  // reduction waits for the end of input when a conflict on the next token splits the stack, so
  // the text after "a.b" is an error here and a caller that parses a prefix retries on a shorter range.
  parse_st p;
  run_parse(p, "a.b + 1", true);
  if (p.result) {
    EXPECT_EQ(render(p.result), "path(a.b)");
  } else {
    EXPECT_EQ(p.status.error_code, 10u);
    EXPECT_EQ(p.status.result, 1);
  }
  // The range that does parse: "a.b".
  parse_st q;
  q.source = String("a.b + 1");
  tokenize(q.source.read(), q.source.end(), q.source.get_charset(), &q.tokens);
  q.result = parse_operand_tokens(q.tokens.cbegin(), q.tokens.cbegin() + 3, &q.status);
  ASSERT_NE(q.result, nullptr);
  EXPECT_EQ(render(q.result), "path(a.b)");
  EXPECT_EQ(q.result->location.end_char, 3u);
}

TEST(ParserStart, WithoutCallbackTheResultIsReleased) {
  String source("f(a, b.c) + [x]");
  token_list_type tokens;
  tokenize(source.read(), source.end(), source.get_charset(), &tokens);
  parse_status_st status;
  EXPECT_EQ(parse_tokens(tokens.cbegin(), tokens.cend(), QZ_TOKEN_START_EXPRESSION, nullptr, nullptr, &status), 0);
  EXPECT_EQ(status.result, 0);
}

// --- Events ------------------------------------------------------------------------------------

TEST(ParserEvents, CallsAreReportedOncePerCallNode) {
  parse_st p;
  run_parse(p, "f(g(1), a.h(2)) + CAST(x AS int) .AND. NOT(y) .OR. 1 + NOT(z)", false);
  ASSERT_NE(p.result, nullptr);
  std::vector<std::string> names;
  for (const event_st& e : p.events.list)
    if (e.event == QZPARSE_EVENT_CALL) names.push_back(e.call_name);
  // h(2) is a member call (a path item) and NOT(y) the operator: neither is a Call node. After
  // the '+', NOT(z) can only be a call (NOT binds looser than '+').
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "g");
  EXPECT_EQ(names[1], "f");
  EXPECT_EQ(names[2], "CAST");
  EXPECT_EQ(names[3], "NOT");
  EXPECT_EQ(render(p.result), "(((f(g(1), path(a.h(2))) + CAST(x, 'int')) and not(prec(y))) or (1 + NOT(z)))");
}

TEST(ParserEvents, SyntaxClassesOfOperatorsKeywordsAndConstants) {
  parse_st p;
  run_parse(p, "a <= 1 .AND. 'x'", false);
  ASSERT_NE(p.result, nullptr);
  std::vector<std::pair<intptr_t, uint32_t>> items;  // class, begin_char
  for (const event_st& e : p.events.list)
    if (e.event == QZPARSE_EVENT_SYNTAX_CLASS) items.emplace_back(e.value, e.location.begin_char);
  // In the order the reductions ran: the constant 1 before the comparison that takes it.
  std::vector<std::pair<intptr_t, uint32_t>> expected = {{3, 5}, {2, 2}, {1, 7}, {3, 13}};
  EXPECT_EQ(items, expected);
  for (const event_st& e : p.events.list) {
    if (e.event == QZPARSE_EVENT_SYNTAX_CLASS && e.value == 2) {
      EXPECT_EQ(e.location.end_char, 4u);  // "<="
    }
    if (e.event == QZPARSE_EVENT_SYNTAX_CLASS && e.value == 1) {
      EXPECT_EQ(e.location.end_char, 12u);  // ".AND."
    }
  }
}

TEST(ParserEvents, InvalidDateReportsItsRangeAndTheParseGoesOn) {
  parse_st p;
  run_parse(p, "x = {^2023-02-29}", false);
  ASSERT_NE(p.result, nullptr);
  ASSERT_EQ(p.events.count(QZPARSE_EVENT_DIAGNOSTIC), 1u);
  for (const event_st& e : p.events.list) {
    if (e.event != QZPARSE_EVENT_DIAGNOSTIC) continue;
    EXPECT_EQ(e.location.begin_char, 4u);
    EXPECT_EQ(e.location.end_char, 17u);
    EXPECT_EQ(e.pair[0].begin_char, 4u);
    EXPECT_EQ(e.pair[1].end_char, 17u);
  }
}

TEST(ParserEvents, LiteralErrorsAreDiagnostics) {
  EXPECT_EQ(outcome("99999999999999999999"), "9223372036854775807 +diag");
  EXPECT_NE(outcome("0x1FFFFFFFFFFFFFFFF").find("+diag"), std::string::npos);
  EXPECT_NE(outcome("{^2024-01-15 24:00:00}").find("+diag"), std::string::npos);
  EXPECT_EQ(outcome("{^2024-01-15 23:59:59}"), "{^2024-01-15 23:59:59}");
}

// --- Token slices ------------------------------------------------------------------------------------

TEST(ParserSlices, TheResultCarriesTheTextOfItsTokens) {
  const char* texts[] = {"a  +  b",
                         "f( 1 , ,x )",
                         "m.x.y [ 1 ]",
                         "{^2024-01-15 10:20:30}",
                         "'a b' + [c] + \"d\"",
                         "-5 ^ - 2",
                         ".NOT. a .AND. !b",
                         "$ 12.5",
                         "U32'x'",
                         "CAST( a AS int )",
                         ".x.y(1)[2]",
                         "a->b->c",
                         "0h0A + 0x1F",
                         "{..::} # {--}",
                         "f(@ x, @a.b)",
                         "+a"};
  for (const char* text : texts) {
    parse_st p;
    run_parse(p, text, false);
    ASSERT_NE(p.result, nullptr) << text;
    EXPECT_EQ(p.slices_text, text);
  }
}

// --- Failures ------------------------------------------------------------------------------------

TEST(ParserErrors, SyntaxErrorIsCode10AtTheLookahead) {
  parse_st p;
  run_parse(p, "a + * b", false);
  EXPECT_EQ(p.result, nullptr);
  EXPECT_EQ(p.status.result, 1);
  EXPECT_EQ(p.status.error_code, 10u);
  EXPECT_EQ(p.status.error_location.begin_char, 4u);  // the '*'
}

TEST(ParserErrors, EmptyInputIsASyntaxError) {
  EXPECT_EQ(outcome(""), "ERROR 10");
  EXPECT_EQ(outcome("   "), "ERROR 10");
  EXPECT_EQ(outcome("", true), "ERROR 10");
}

// A text that needs more items than the parser's stack holds fails with 9013 ("Parser stack
// exhausted."), well-formed or not: the parser stops before it could tell. Some 50,000 levels of
// parentheses fill the stack (two items a level); a little less parses. After nodes were already
// built the failed parse releases them: the sanitizer build's leak checker decides that case.
TEST(ParserErrors, BeyondTheStackLimitFailsWith9013) {
  auto deep = [](size_t levels, const std::string& core) {
    return std::string(levels, '(') + core + std::string(levels, ')');
  };
  const struct {
    std::string text;
    uint32_t code;  // 0: parses
  } cases[] = {
      {deep(49000, "a"), 0},                                       // nested parentheses that fit
      {deep(51000, "a"), 9013u},                                   // and that do not
      {"f(1, a.b) + x[2] * " + deep(49000, "a"), 0},               // the same after built nodes
      {"f(1, a.b) + x[2] * " + deep(51000, "a"), 9013u},           //
      {std::string(60000, '-') + "5", 9013u},                      // a run of prefix operators
      {deep(51000, "')' + \"(\" + [)] + x[1]"), 9013u},            // quoted parentheses inside
      {std::string(51000, '(') + "a", 9013u},                      // never closed
      {deep(51000, "a") + ")", 9013u},                             // closed once too often
      {deep(51000, "a") + "'", 9013u},                             // a quoted text left open
      {std::string(500, '(') + "a" + std::string(499, ')'), 10u},  // malformed, within the stack
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(c.text.size() - 24));
    parse_st p;
    run_parse(p, c.text, false);
    if (c.code == 0) {
      EXPECT_NE(p.result, nullptr);
      EXPECT_EQ(p.status.result, 0);
      continue;
    }
    EXPECT_EQ(p.result, nullptr);
    EXPECT_EQ(p.status.result, c.code == 9013u ? 2 : 1);
    EXPECT_EQ(p.status.error_code, c.code);
  }
}

TEST(ParserErrors, DeepButBoundedNestingParses) {
  std::string text = std::string(2000, '(') + "a" + std::string(2000, ')');
  parse_st p;
  run_parse(p, text, false);
  ASSERT_NE(p.result, nullptr);
  EXPECT_EQ(p.status.result, 0);
}

TEST(ParserErrors, UnmappedTokenKindIsASyntaxError) {
  // A token kind the scanner does not map: no exception crosses the parser.
  String source("a + b");
  token_list_type tokens;
  tokenize(source.read(), source.end(), source.get_charset(), &tokens);
  tokens[2].kind = 1027;  // not a tokenizer kind
  parse_status_st status;
  Operand* op = parse_expression_tokens(tokens.cbegin(), tokens.cend(), &status);
  EXPECT_EQ(op, nullptr);
  EXPECT_EQ(status.error_code, 10u);
  EXPECT_EQ(status.error_location.begin_char, 2u);
}

// Failing parses after nodes were built: the sanitizer build checks for leaks. (Two readings of
// equal priority after built nodes: statement_parser_test.cpp.)
TEST(ParserErrors, FailedParsesReleaseWhatWasBuilt) {
  const char* texts[] = {"f(a + b, c.d[1], 'x') +",          "f(a, b.c) + 1.AND.x )",    "x > y .and. 1.OR.z ]",
                         "{^2024-01-01} + a.b(1, @c) )",     "a.b(1).c[2] + -5 * 2.5 $", "(((a + 1) * [s]) = .T.) .OR.",
                         "CAST(a AS int) + m.x + 1.AND.b ,", "U32'a' + 0hFF + {..::} ]"};
  for (const char* text : texts) {
    EXPECT_EQ(outcome(text).rfind("ERROR", 0), 0u) << text;
    // As an operand the leading operand may stand alone (the rest is not read): only the run
    // through the parser matters here.
    outcome(text, true);
  }
}

// An action that throws (here the slices probe, called inside the start form's action) ends the
// parse without the exception leaving the parser: the phrase is reported as event 0.
TEST(ParserErrors, ExceptionsInActionsEndTheParse) {
  static int mode = 0;
  auto thrower = [](const String&) {
    if (mode == 1) throw std::runtime_error("action failed");
    if (mode == 2) throw std::bad_alloc();
  };
  for (int m : {1, 2}) {
    for (const char* text : {"f(a, b.c) + 1", "a.b(1)[2]", "x .AND. y"}) {
      mode = m;
      String source(text);
      token_list_type tokens;
      tokenize(source.read(), source.end(), source.get_charset(), &tokens);
      events_st events;
      parse_status_st status;
      parser_slices_probe = thrower;
      Operand* op = parse_expression_tokens(tokens.cbegin(), tokens.cend(), &status, &record_event, &events);
      parser_slices_probe = nullptr;
      EXPECT_EQ(op, nullptr) << text;
      EXPECT_EQ(status.result, m == 1 ? 1 : 2) << text;
      EXPECT_EQ(status.error_code, m == 1 ? 10u : 9013u) << text;
      EXPECT_EQ(events.count(QZPARSE_EVENT_DIAGNOSTIC), 1u) << text;
    }
  }
}

TEST(ParserErrors, EmptyStringsKeepTheSourceCharset) {
  for (const char* text : {"''", "\"\"", "[]", "'x'"}) {
    parse_st p;
    run_parse(p, text, false);
    ASSERT_NE(p.result, nullptr) << text;
    ASSERT_EQ(p.result->kind, OPERAND_CONSTANT);
    EXPECT_EQ(static_cast<const Const_String*>(p.result)->value.get_charset(), Charset::utf8) << text;
  }
}

// --- Logical chains (against the member-path reading) --------------------------------------------------

std::string chain(int terms, const char* op, bool blanks) {
  std::string text;
  for (int i = 0; i < terms; ++i) {
    if (i && blanks) text += ' ';
    if (i) text += op;
    if (i && blanks) text += ' ';
    text += 'v';
    text += std::to_string(i);
  }
  return text;
}

TEST(ParserChains, LongChainsOfLogicalOperatorsParse) {
  for (const char* op : {".AND.", ".OR.", ".and.", "AND", "OR"}) {
    for (int terms : {2, 3, 4, 5, 8, 12}) {
      parse_st p;
      run_parse(p, chain(terms, op, true), false);
      ASSERT_NE(p.result, nullptr) << op << " x" << terms;
      // Left-associative: the leftmost operand sits at the bottom of the left spine.
      const Operand* node = p.result;
      int depth = 0;
      while (node->kind == OPERAND_BINARY) {
        node = static_cast<const BinaryOperator*>(node)->left;
        ++depth;
      }
      EXPECT_EQ(depth, terms - 1);
      EXPECT_EQ(render(node), "v0");
    }
  }
  // Without blanks the member path is a second reading; the operator wins.
  EXPECT_EQ(outcome(chain(5, ".AND.", false)), "((((v0 and v1) and v2) and v3) and v4)");
  EXPECT_EQ(outcome(chain(4, ".or.", false)), "(((v0 or v1) or v2) or v3)");
}

// Their speed is measured in bench/, not here: a timed bound fails on a loaded machine.
TEST(ParserChains, TenThousandTermsParse) {
  for (const char* op : {".AND.", ".OR."}) {
    std::string text = chain(10000, op, true);
    parse_st p;
    run_parse(p, text, false);
    ASSERT_NE(p.result, nullptr) << op;
    // The left spine is 9,999 deep: take it apart iteratively (the recursive destructor would
    // walk it as deep in the sanitizer build's larger frames).
    Operand* node = p.result;
    p.result = nullptr;
    while (node && node->kind == OPERAND_BINARY) {
      auto* b = static_cast<BinaryOperator*>(node);
      Operand* left = b->left.release();
      delete b;
      node = left;
    }
    delete node;
  }
}

// Takes apart a tree whose depth lies along unary operands and left operands without recursion
// (the recursive destructors would walk it as deep).
void destroy_deep(Operand* node) {
  while (node) {
    Operand* next = nullptr;
    if (node->kind == OPERAND_UNARY) {
      auto* u = static_cast<Unary_Func*>(node);
      next = u->operand.release();
    } else if (node->kind == OPERAND_BINARY) {
      auto* b = static_cast<BinaryOperator*>(node);
      next = b->left.release();
    }
    delete node;
    node = next;
  }
}

// Bison resolves deferred reductions by recursion, a few KB of C stack per nested phrase; long
// ranges parse on a helper thread whose stack is sized for them (parser.h).
TEST(ParserDepth, LongPrefixRunsParse) {
  struct shape_st {
    std::string text;
    int depth;          // unary nodes above the innermost operand
    const char* inner;  // the innermost operand
  };
  shape_st shapes[] = {{std::string(12000, '-') + "5", 11999, "-5"},
                       {std::string(8000, '!') + "NOT(a)", 8001, "prec(a)"},
                       {std::string(6000, '+') + "-x", 1, "x"}};
  for (shape_st& shape : shapes) {
    parse_st p;
    run_parse(p, shape.text, false);
    ASSERT_NE(p.result, nullptr) << shape.depth;
    int depth = 0;
    const Operand* node = p.result;
    while (node->kind == OPERAND_UNARY && static_cast<const Unary_Func*>(node)->op != UNARY_PRECEDENCE) {
      node = static_cast<const Unary_Func*>(node)->operand;
      ++depth;
    }
    EXPECT_EQ(depth, shape.depth);
    EXPECT_EQ(render(node), shape.inner);
    destroy_deep(p.result);
    p.result = nullptr;
  }
}

TEST(ParserDepth, LongMemberPathsParse) {
  std::string path;
  for (int i = 0; i < 2000; ++i) {
    if (i) path += '.';
    path += 'm';
    path += std::to_string(i);
  }
  parse_st p;
  run_parse(p, path + " + 1", false);
  ASSERT_NE(p.result, nullptr);
  ASSERT_EQ(p.result->kind, OPERAND_BINARY);
  const Operand* left = static_cast<const BinaryOperator*>(p.result)->left;
  ASSERT_EQ(left->kind, OPERAND_PATH);
  EXPECT_EQ(static_cast<const Path*>(left)->items->size(), 2000u);
}

TEST(ParserDepth, LongRangesStillReportThroughTheCallback) {
  // A long range runs on the helper thread: the events and the result still arrive.
  std::string text = "f(1)";
  for (int i = 0; i < 400; ++i) text += " + g(" + std::to_string(i) + ")";
  parse_st p;
  run_parse(p, text, false);
  ASSERT_NE(p.result, nullptr);
  EXPECT_EQ(p.events.count(QZPARSE_EVENT_CALL), 401u);
  EXPECT_EQ(p.slices_text, text);
}

TEST(ParserTables, CountsOfTheGeneratedAutomaton) {
  parser_tables_st counts = parser_table_counts();
  EXPECT_EQ(counts.terminals, 275);  // every token code of the scanner, as in the full grammar
  EXPECT_GT(counts.nonterminals, 0);
  EXPECT_GT(counts.rules, 0);
  EXPECT_GT(counts.states, 0);
  std::printf("parser tables: %d terminals, %d nonterminals, %d rules, %d states\n", counts.terminals,
              counts.nonterminals, counts.rules, counts.states);
}

}  // namespace
}  // namespace qzbase
