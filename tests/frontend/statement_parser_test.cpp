// Tests of the statement grammar: statement lines, text lines, macro lines and the commands.
//
// The corpus (statement_corpus.txt) gives one line per statement form with the statement it must
// parse into, rendered by render_statement() below over the compact form of the tree printer
// (tree_render.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include "frontend/command_syntax.h"
#include "frontend/parser.h"
#include "frontend/scanner.h"
#include "frontend/statements.h"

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

// --- Rendering of operands (compact: enough to tell the statement forms apart) ----------------------

const TreeRenderer kRenderer(TreeForm::compact);

std::string render(const Operand* op) { return kRenderer.operand(op); }
std::string render_list(const OperandList* list) { return kRenderer.list(list); }

// --- Rendering of statements ----------------------------------------------------------------------

std::string render_options(const option_ptr_list* options) {
  if (!options) return "<null>";
  std::string out;
  for (const auto& entry : *options) {
    if (!out.empty()) out += " ";
    out += utf8_of(entry.second->name);
    if (entry.second->value) out += "=" + render(entry.second->value);
  }
  return out;
}

std::string render_definitions(const definition_list* list) {
  if (!list) return "<none>";
  std::string out;
  for (const Definition* d : *list) {
    if (!out.empty()) out += ", ";
    out += render(d->variable);
    if (d->dimensions) out += "[" + render_list(d->dimensions) + "]";
    if (d->type) {
      out += " AS " + utf8_of(d->type->name);
      if (d->type->value) out += " OF " + render(d->type->value);
    }
  }
  return out;
}

std::string render_macro(const owned_list<MacroItem>& items) {
  std::string out;
  for (const MacroItem* item : items)
    out += std::string(1, static_cast<char>(item->kind)) + ":" + utf8_of(item->text) + ";";
  return out;
}

std::string render_statement(const Statement* s) {
  if (!s) return "NOTE";
  std::string head = std::to_string(s->kind) + " ";
  if (auto* c = dynamic_cast<const BasicCommand*>(s)) {
    const basic_command_st* row = find_command(s->kind);
    head += std::string("BasicCommand ") + (row ? row->name : "-");
    if (!c->macro_items.empty()) return head + " macro " + render_macro(c->macro_items);
    std::string options = render_options(c->options);
    return options.empty() ? head : head + " " + options;
  }
  if (auto* a = dynamic_cast<const Cmd_Assign*>(s))
    return head + "Cmd_Assign " + (a->target ? render(a->target) : "-") + " := " + render(a->value);
  if (auto* e = dynamic_cast<const Cmd_Echo*>(s))
    return head + "Cmd_Echo lf=" + std::to_string(e->linefeed) + " (" + render_list(e->values) + ")";
  if (auto* t = dynamic_cast<const Cmd_Text*>(s))
    return head + "Cmd_Text lf=" + std::to_string(t->linefeed) + " '" + utf8_of(t->text) + "'";
  if (auto* i = dynamic_cast<const Cmd_If*>(s))
    return head + "Cmd_If " +
           (!i->macro_items.empty() ? "macro " + render_macro(i->macro_items) : render(i->condition));
  if (auto* w = dynamic_cast<const Cmd_DoWhile*>(s))
    return head + "Cmd_DoWhile " +
           (!w->macro_items.empty() ? "macro " + render_macro(w->macro_items) : render(w->condition));
  if (auto* m = dynamic_cast<const Cmd_Incomplete*>(s)) return head + "Cmd_Incomplete " + render_macro(m->macro_items);
  if (auto* f = dynamic_cast<const Cmd_For*>(s))
    return head + "Cmd_For " + render(f->variable) + " " + render(f->from) + " " + render(f->to) + " " +
           render(f->step);
  if (auto* f = dynamic_cast<const Cmd_Function*>(s)) {
    std::string out = head + "Cmd_Function " + utf8_of(f->name) + " vis=" + std::to_string(f->visibility) + " (" +
                      render_definitions(f->parameters) + ")";
    if (f->return_type) out += " AS " + utf8_of(f->return_type->name);
    return out;
  }
  if (auto* d = dynamic_cast<const Cmd_Define*>(s)) {
    std::string out = head + "Cmd_Define " + utf8_of(d->name) + " AS " + utf8_of(d->parent->name);
    if (d->parent->value) out += " OF " + render(d->parent->value);
    return out + " olepublic=" + std::to_string(d->olepublic);
  }
  if (auto* r = dynamic_cast<const Cmd_Return*>(s)) return head + "Cmd_Return " + render(r->value);
  if (auto* w = dynamic_cast<const Cmd_With*>(s)) return head + "Cmd_With " + render(w->object);
  if (auto* c = dynamic_cast<const Cmd_Case*>(s)) return head + "Cmd_Case " + render(c->condition);
  if (auto* c = dynamic_cast<const Cmd_CatchTo*>(s))
    return head + "Cmd_CatchTo " + render(c->variable) + " WHEN " + render(c->when);
  if (auto* st = dynamic_cast<const Cmd_Store*>(s))
    return head + "Cmd_Store " + render(st->value) + " TO " + render_list(st->targets);
  if (auto* x = dynamic_cast<const Cmd_External_Array*>(s)) return head + "Cmd_External_Array " + render_list(x->names);
  if (auto* p = dynamic_cast<const Cmd_Private_Pattern*>(s))
    return head + "Cmd_Private_Pattern like='" + utf8_of(p->like_pattern) + "' except='" + utf8_of(p->except_pattern) +
           "'";
  if (auto* p = dynamic_cast<const Prep_Pragma*>(s))
    return head + "Prep_Pragma " + utf8_of(p->name) + "(" + render_list(p->arguments) + ")";
  if (auto* c = dynamic_cast<const Cmd_Create_Table*>(s)) {
    std::string out = head + "Cmd_Create_Table cursor=" + std::to_string(c->cursor) + " " + render(c->table) + " [" +
                      render_options(c->options) + "] n=" + render(c->column_count) + " (";
    bool first = true;
    for (const column_definition_st* col : *c->columns) {
      if (!first) out += ", ";
      first = false;
      out += render(col->name) + " " + render(col->type_code) + " " + render(col->width) + " " + render(col->decimals);
      std::string attributes = render_options(col->options);
      if (!attributes.empty()) out += " " + attributes;
    }
    return out + ")";
  }
  if (auto* a = dynamic_cast<const Cmd_Add_Column*>(s))
    return head + "Cmd_Add_Column " + render(a->table) + " " + render(a->column->name) + " " +
           render(a->column->type_code) + " " + render(a->column->width) + " " + render(a->column->decimals) + " [" +
           render_options(a->options) + "]";
  if (auto* d = dynamic_cast<const Cmd_Drop_Column*>(s))
    return head + "Cmd_Drop_Column " + render(d->table) + " " + render(d->column);
  if (auto* d = dynamic_cast<const Cmd_DeclareDll*>(s)) {
    std::string out = head + "Cmd_DeclareDll " + std::to_string(d->return_type) + " " + utf8_of(d->function_name) +
                      " IN " + render(d->library) + " (";
    for (uint64_t i = 0; i < d->parameter_count; ++i) {
      if (i) out += ", ";
      out += std::to_string(d->parameter_types[i].type) + (d->parameter_types[i].by_reference ? "@" : "");
    }
    return out + ")";
  }
  if (auto* i = dynamic_cast<const Cmd_Import_Library*>(s)) return head + "Cmd_Import_Library " + render(i->library);
#define QZ_DECLARATION(NAME) \
  if (auto* d = dynamic_cast<const NAME*>(s)) return head + #NAME " " + render_definitions(d->definitions);
  QZ_DECLARATION(Cmd_Local)
  QZ_DECLARATION(Cmd_Public)
  QZ_DECLARATION(Cmd_Private_VarList)
  QZ_DECLARATION(Cmd_Dimension)
  QZ_DECLARATION(Cmd_Parameters)
  QZ_DECLARATION(Cmd_LParameters)
  QZ_DECLARATION(Cmd_Hidden)
  QZ_DECLARATION(Cmd_Protected)
#undef QZ_DECLARATION
  const statement_kind_row_st& row = statement_kind_table[s->kind];
  return head + (row.node_class ? row.node_class : "?");
}

// --- Parsing ------------------------------------------------------------------------------------

struct statement_parse_st : test::tokenized_text_st {
  std::vector<Statement*> statements;  // every event 1
  int statement_events = 0;
  int diagnostics = 0;
  int macro_lines = 0;
  std::vector<int> syntax_classes;
  parse_status_st status;

  ~statement_parse_st() {
    for (Statement* s : statements) delete s;
  }
};

void receive(void* data, int event, intptr_t value, const document_location_st&) {
  auto* p = static_cast<statement_parse_st*>(data);
  if (event == QZPARSE_EVENT_STATEMENT) {
    p->statements.push_back(reinterpret_cast<Statement*>(value));
    ++p->statement_events;
  }
  if (event == QZPARSE_EVENT_DIAGNOSTIC) ++p->diagnostics;
  if (event == QZPARSE_EVENT_MACRO_LINE) ++p->macro_lines;
  if (event == QZPARSE_EVENT_SYNTAX_CLASS) p->syntax_classes.push_back(static_cast<int>(value));
}

void run(statement_parse_st& p, const std::string& text, int start) {
  p.tokenize_utf8(text);
  parse_tokens(p.tokens.cbegin(), p.tokens.cend(), start, &p, &receive, &p.status);
}

// The rendered statement, or "ERROR code".
std::string outcome(const std::string& text, int start = QZ_TOKEN_START_STATEMENT) {
  statement_parse_st p;
  run(p, text, start);
  if (p.status.result != 0) return "ERROR " + std::to_string(p.status.error_code);
  if (p.statement_events != 1) return "EVENTS " + std::to_string(p.statement_events);
  std::string out = render_statement(p.statements[0]);
  if (p.diagnostics) out += " +diag";
  return out;
}

// --- The corpus ---------------------------------------------------------------------------------

// Each line: [text:|macro:] input ~> expected. The input keeps its own blanks, trailing ones
// included (only the one blank before "~>" goes); "<LF>" in the input stands for a line end.
TEST(StatementCorpus, StatementsParseIntoTheExpectedKindsClassesAndOptions) {
  std::vector<std::string> lines;
  ASSERT_TRUE(read_corpus("statement_corpus.txt", &lines)) << corpus_path("statement_corpus.txt");
  int number = 0;
  int checked = 0;
  for (const std::string& line : lines) {
    ++number;
    std::string t = line;
    if (!t.empty() && t.back() == '\r') t.pop_back();
    if (trim(t).empty() || t.rfind("//", 0) == 0) continue;
    int start = QZ_TOKEN_START_STATEMENT;
    if (t.rfind("text:", 0) == 0) {
      start = QZ_TOKEN_START_TEXT_LINE;
      t = t.substr(5);
    } else if (t.rfind("macro:", 0) == 0) {
      start = QZ_TOKEN_START_MACRO_LINE;
      t = t.substr(6);
    }
    size_t arrow = t.rfind(" ~> ");
    ASSERT_NE(arrow, std::string::npos) << "line " << number << ": no ~>";
    std::string input = t.substr(0, arrow);
    for (size_t at = input.find("<LF>"); at != std::string::npos; at = input.find("<LF>", at + 1))
      input.replace(at, 4, "\n");
    std::string expected = trim(t.substr(arrow + 4));
    EXPECT_EQ(outcome(input, start), expected) << "line " << number << ": " << input;
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

// Every option that a command statement carries is one its option grammar names.
TEST(StatementCorpus, EveryOptionIsNamedByTheCommandsGrammar) {
  std::vector<std::string> lines;
  ASSERT_TRUE(read_corpus("statement_corpus.txt", &lines));
  int commands = 0;
  for (const std::string& line : lines) {
    if (trim(line).empty() || line.rfind("//", 0) == 0 || line.rfind("text:", 0) == 0 || line.rfind("macro:", 0) == 0)
      continue;
    size_t arrow = line.rfind(" ~> ");
    if (arrow == std::string::npos) continue;
    statement_parse_st p;
    run(p, line.substr(0, arrow), QZ_TOKEN_START_STATEMENT);
    if (p.status.result != 0 || p.statements.size() != 1) continue;
    auto* command = dynamic_cast<const BasicCommand*>(p.statements[0]);
    if (!command || !command->options) continue;
    const basic_command_st* row = find_command(command->kind);
    if (!row) continue;  // ENDDO, ENDSCAN, ENDTEXT, ENDWITH, FOR EACH, SCAN, TEXT: read by their own compilers
    ++commands;
    std::list<command_syntax_item_st> items;
    parse_command_syntax(row->grammar, &items);
    for (const auto& entry : *command->options) {
      std::string name = utf8_of(entry.second->name);
      bool known = false;
      for (const command_syntax_item_st& item : items) {
        std::string lower;
        for (char ch : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (item.kind == COMMAND_ITEM_FLAGS) {
          known = known || item.flags.count(String(lower.c_str())) != 0;
        } else {
          known = known || utf8_of(item.name) == lower;
        }
      }
      EXPECT_TRUE(known) << row->name << " has no option " << name << " (" << line << ")";
    }
  }
  EXPECT_GT(commands, 50);
}

// --- Events and ownership -----------------------------------------------------------------------

TEST(StatementEvents, NoteReportsANullStatementAndAComment) {
  statement_parse_st p;
  run(p, "NOTE anything at all", QZ_TOKEN_START_STATEMENT);
  ASSERT_EQ(p.status.result, 0);
  ASSERT_EQ(p.statement_events, 1);
  EXPECT_EQ(p.statements[0], nullptr);
  EXPECT_FALSE(p.syntax_classes.empty());
  EXPECT_EQ(p.syntax_classes.back(), 4);
}

TEST(StatementEvents, TextAfterABlockClosingWordIsAComment) {
  statement_parse_st p;
  run(p, "ENDIF some words", QZ_TOKEN_START_STATEMENT);
  ASSERT_EQ(p.status.result, 0);
  EXPECT_EQ(p.syntax_classes, std::vector<int>{4});
}

TEST(StatementEvents, MacroLinesReportEvent4) {
  statement_parse_st p;
  run(p, "x = &y", QZ_TOKEN_START_MACRO_LINE);
  ASSERT_EQ(p.status.result, 0);
  EXPECT_EQ(p.macro_lines, 1);
}

TEST(StatementEvents, MacroLineWithoutVariableFailsWithoutAMessage) {
  // Also where the line reads as IF, DO WHILE or SCAN as well (readings kept side by side, with
  // their fragments built): under the leak checker nothing of either reading stays behind.
  for (const char* text : {"x = 1", "IF a + b", "DO WHILE f(1, 2)", "SCAN FOR x REST", "x = '&'", "? a &&"}) {
    statement_parse_st p;
    run(p, text, QZ_TOKEN_START_MACRO_LINE);
    EXPECT_EQ(p.status.result, 1) << text;
    EXPECT_EQ(p.statement_events, 0) << text;
    EXPECT_EQ(p.macro_lines, 0) << text;
  }
}

TEST(StatementEvents, RepeatedOptionIsReportedAndTheFirstKept) {
  statement_parse_st p;
  run(p, "USE t ALIAS a ALIAS b", QZ_TOKEN_START_STATEMENT);
  ASSERT_EQ(p.status.result, 0);
  EXPECT_EQ(p.diagnostics, 1);
  EXPECT_EQ(render_statement(p.statements[0]), "113 BasicCommand use ALIAS=name:a FILENAME='t'");
}

TEST(StatementEvents, WithoutCallbackTheStatementIsReleased) {
  String source = String::fromBytes("LOCAL a, b[3]", 13, Charset::utf8);
  token_list_type tokens;
  tokenize(source.read(), source.end(), source.get_charset(), &tokens);
  EXPECT_EQ(parse_tokens(tokens.cbegin(), tokens.cend(), QZ_TOKEN_START_STATEMENT, nullptr, nullptr), 0);
}

TEST(StatementErrors, FailedStatementsReleaseWhatWasBuilt) {
  // Under the leak checker: half-built options, records and columns are dropped with the parse.
  EXPECT_EQ(outcome("CREATE TABLE t (a C(10) NOT NULL, b N(5,2) ,"), "ERROR 10");
  EXPECT_EQ(outcome("USE t ALIAS a SHARED )"), "ERROR 10");
  EXPECT_EQ(outcome("LOCAL a AS Integer, b["), "ERROR 10");
  EXPECT_EQ(outcome("DECLARE INTEGER f IN lib STRING @s,"), "ERROR 10");
  // Argument, value and target lists, with omitted entries, cut off or followed by a stray token.
  EXPECT_EQ(outcome("? f(1, , g(2, 3)), a[1, 2] +"), "ERROR 10");
  EXPECT_EQ(outcome("STORE f(a, b) TO x, y[1, 2], z ("), "ERROR 10");
  EXPECT_EQ(outcome("SET PATH TO a, b, c )"), "ERROR 10");
  EXPECT_EQ(outcome("DO p WITH 1, @x, f(2, , 3) )"), "ERROR 10");
  EXPECT_EQ(outcome("x = o.m(1, 2).n[3, 4](5"), "ERROR 10");
}

TEST(StatementErrors, EmptyLineIsASyntaxError) { EXPECT_EQ(outcome("\n"), "ERROR 10"); }

// Two readings of equal priority fail the parse with 9012. Here SEEK's key may end before a
// variable named NOT (the option AFTER follows) or take NOT as its operator; GO IN may start a GO
// TOP or a GO BOTTOM that names neither. When the readings part, the deferred actions may already
// have built nodes, and the actions before the parting built others: nothing may leak (the
// sanitizer build's leak checker decides).
TEST(StatementErrors, EqualPriorityReadingsFailWith9012) {
  statement_parse_st p;
  run(p, "SEEK NOT AFTER", QZ_TOKEN_START_STATEMENT);
  EXPECT_EQ(p.status.result, 1);
  EXPECT_EQ(p.status.error_code, 9012u);
  EXPECT_EQ(p.statement_events, 0);
  const char* texts[] = {"SEEK f(a.b, c[1]) .AND. NOT AFTER",
                         "FIND (a .AND. f(1)) + g(1.AND.x) > 1 .OR. NOT SAME",
                         "SEEK a[1, f(2)] .AND. NOT DESCENDING",
                         "SEEK {^2024-01-01} = d .AND. NOT EXACT",
                         "SEEK m.x + 'abc' $ y .OR. NOT PREFIX",
                         "SEEK -a * (b - 1.OR.c) .AND. NOT ASCENDING",
                         "GO IN f(a.b, c[1])",
                         "GOTO IN x.y(1.AND.z)"};
  for (const char* text : texts) EXPECT_EQ(outcome(text), "ERROR 9012") << text;
}

// A statement whose first word may also be called keeps both readings open through every level of
// parentheses, and the parser resolves them by recursion once the line ends, several frames a
// level. Every depth its stack takes parses (the recursion runs on a stack sized for it), and the
// first depth past that stack fails with 9013, whichever thread parses.
TEST(StatementErrors, AmbiguousStatementsParseToTheStackLimit) {
  auto nested = [](const char* head, size_t depth) {
    return head + std::string(depth, '(') + "1" + std::string(depth, ')');
  };
  auto parses = [&](const char* head, size_t depth) {
    return outcome(nested(head, depth)).rfind("ERROR", 0) == std::string::npos;
  };
  // The deepest RETURN the stack takes, found by halving: every depth tried on the way parses or
  // fails with 9013.
  EXPECT_EQ(outcome(nested("RETURN ", 4000)), "ERROR 9013");
  size_t deepest = 1;
  size_t failing = 4000;
  while (failing - deepest > 1) {
    size_t depth = (deepest + failing) / 2;
    std::string result = outcome(nested("RETURN ", depth));
    if (result == "ERROR 9013") {
      failing = depth;
    } else {
      EXPECT_EQ(result.rfind("ERROR", 0), std::string::npos) << depth << ": " << result;
      deepest = depth;
    }
  }
  EXPECT_GT(deepest, 1000u);
  EXPECT_TRUE(parses("RETURN ", deepest));
  EXPECT_EQ(outcome(nested("RETURN ", deepest + 1)), "ERROR 9013");
  // Other such statements, on the calling thread (up to 256 tokens) and on the helper thread.
  for (const char* head : {"IF ", "SELECT ", "DO WHILE ", "ERROR "}) {
    for (size_t depth : {size_t{120}, size_t{130}, deepest - 10}) {
      EXPECT_TRUE(parses(head, depth)) << head << depth;
    }
  }
}

// A command word is also a name: every word of the keyword table starts lines of the shapes that a
// command and an assignment to an element or a member of a variable named by the word share (a
// parenthesised expression, a member of the WITH object or the alias arrow after the word, then
// "="), a number directly before .AND. or .OR., and the word alone before "=". No such line is
// ambiguous (9012); the word alone before "=" is an assignment to a variable of that name.
TEST(StatementLines, NoLineOfAKeywordAndTheSharedShapesIsAmbiguous) {
  const char* const shapes[] = {
      " (x) = 1",         "(x)=1",           " (x)=1",   "(x) = 1",       " (a + b) = 10",      " (x) = 1, 2",
      " (x) = 1 TO y",    " (x) = 1 WITH 2", " .x = 1",  ".x = 1",        " .x = 1 AND .y = 2", " .aX[1] = 1",
      " .f() = 1",        " .a.b = 1",       " ->x = 1", "->x = 1",       " .x == 1",           " (.x = 1)",
      "[1] = 1",          "[1]=1",           " [1] = 1", " x>0.AND.y<10", " n==10.OR.n==5",     " 1.AND.x",
      " x = 1.OR..NOT.y",
  };
  int lines = 0;
  for (const scanner_keyword_st* row = scanner_keyword_table; row->word; ++row) {
    std::string word;
    for (const char32_t* c = row->word; *c; ++c) word += static_cast<char>(*c);
    for (const char* shape : shapes) {
      std::string line = word + shape;
      EXPECT_NE(outcome(line), "ERROR 9012") << line;
      ++lines;
    }
    for (const char* shape : {" = 1", " =1", "=1", "= 1"}) {
      std::string line = word + shape;
      EXPECT_EQ(outcome(line), "5 Cmd_Assign " + word + " := 1") << line;
    }
  }
  EXPECT_GT(lines, 5000);
}

TEST(ParserTablesOfTheFullGrammar, CountsAreReported) {
  parser_tables_st counts = parser_table_counts();
  std::printf("grammar: %d terminals, %d nonterminals, %d rules, %d states\n", counts.terminals, counts.nonterminals,
              counts.rules, counts.states);
  EXPECT_GT(counts.states, 1000);
}

}  // namespace

}  // namespace qzbase
