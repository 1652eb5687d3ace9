// Tests of the preprocessor: logical lines, directives, macros, messages and forwarded events.
//
// The line parser is replaced by a double (fake_parse) that turns every line it receives into a
// LineStatement carrying the start token and the line's text, so that the tests see exactly which
// logical lines reach the parser. The #if and #include evaluations are doubles as well.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "frontend/preprocessor.h"
#include "frontend/statements.h"
#include "frontend/syntax_tables.h"
#include "platform/screen.h"
#include "vm/runtime_vm.h"
#include "vm/vm_stack.h"

#include "parse_support.h"

namespace qzbase {
namespace {

using test::utf8_of;

// Appends each token's raw bytes (its begin pointer and size), so the result is the exact spelling
// the tokens cover, blanks and line ends included. Logical lines, comment lists and discarded
// lists are compared through this.
std::string text_of(Scanner::iterator begin, Scanner::iterator end) {
  std::string out;
  for (auto it = begin; it != end; ++it) out.append(it->begin, it->size);
  return out;
}

// The same over a whole token list, such as the preprocessor's comments or discarded tokens.
std::string text_of(const token_list_type& tokens) { return text_of(tokens.cbegin(), tokens.cend()); }

// What the parser double makes of a line: its start token and its text.
class LineStatement : public Statement {
 public:
  // The start token is the one the preprocessor asked the parser for, so the tests can tell
  // text-mode lines from ordinary ones; the kind is the one fake_parse chose.
  LineStatement(const document_location_st& location, uint32_t kind, int start, std::string text)
      : Statement(location, kind), start(start), text(std::move(text)) {}
  int start;
  std::string text;
};

// A line holding the word ERR fails with code 10 at that word. The word KW is reported as a
// keyword item (event 3) before the statement. TEXT and ENDTEXT lines give those statements.
int fake_parse(Scanner::iterator begin, Scanner::iterator end, int start, void* data, QzparseCallback callback,
               parse_status_st* status) {
  // The first identifier token of the line picks the statement kind. It stays empty when the line
  // has none, and the kind then stays STMT_SUSPEND.
  std::string first_word;
  for (auto it = begin; it != end; ++it) {
    std::string word(it->begin, it->size);
    if (it->kind == TOKEN_IDENTIFIER && first_word.empty()) first_word = word;
    // Checked before KW for each token, and the loop returns at the first ERR. A KW after an ERR
    // is then never reported and no statement is built; the error location is the ERR token's own,
    // which the preprocessor turns into the message location.
    if (word == "ERR") {
      status->result = 1;
      status->error_code = 10;
      status->error_location = it->location;
      return 1;
    }
    // Each KW becomes a syntax-class event of value 1 at the word's location; classes_at collects
    // these per line.
    if (word == "KW") callback(data, QZPARSE_EVENT_SYNTAX_CLASS, 1, it->location);
  }
  // The default kind for every line that is neither TEXT nor ENDTEXT.
  uint32_t kind = STMT_SUSPEND;
  // Upper-casing makes the TEXT and ENDTEXT match case-insensitive: "endtext" also gives
  // STMT_ENDTEXT.
  for (char& c : first_word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // In text-line mode every line is a text line except one whose first identifier is ENDTEXT. So
  // "#define A 1" inside a TEXT block comes back as STMT_TEXT_LINE, and the preprocessor reads
  // these kinds back to enter and leave TEXT mode.
  if (start == QZ_TOKEN_START_TEXT_LINE) {
    kind = first_word == "ENDTEXT" ? STMT_ENDTEXT : STMT_TEXT_LINE;
  } else if (first_word == "TEXT") {
    kind = STMT_TEXT;
  } else if (first_word == "ENDTEXT") {
    kind = STMT_ENDTEXT;
  }
  // The statement spans from the first token's begin to the last token's end. Dereferencing begin
  // and std::prev(end) assumes the range holds at least one token.
  document_location_st location = begin->location;
  location.end_char = std::prev(end)->location.end_char;
  location.end_line = std::prev(end)->location.end_line;
  location.end_column = std::prev(end)->location.end_column;
  // The statement is allocated here and its ownership passes through the callback: receive keeps
  // it in PpRun::statements.
  callback(data, QZPARSE_EVENT_STATEMENT,
           reinterpret_cast<intptr_t>(new LineStatement(location, kind, start, text_of(begin, end))), location);
  status->result = 0;
  return 0;
}

// #if double: true when the text holds "yes"; RuntimeError 12 when it holds "boom". It prints, so
// that the tests can see where the output goes.
std::vector<std::string>* condition_log = nullptr;
// Logs the condition text as the preprocessor hands it over, after macro expansion and joining of
// continued lines.
bool fake_condition(VmStack* stack, const String& text) {
  std::string t = utf8_of(text);
  if (condition_log) condition_log->push_back(t);
  // Prints only when a stack with a runtime is given; the screen tests check that this "noise"
  // never reaches the captured screen.
  if (stack && stack->get_runtime()) runtime_screen(stack)->out(String("noise"));
  // Thrown before the "yes" check, so a text holding both throws. ConditionalsTable expects code
  // 12 recorded and the #else branch taken.
  if (t.find("boom") != std::string::npos) throw RuntimeError(12, String("boom"));
  // For example "no" or ".t." gives false.
  return t.find("yes") != std::string::npos;
}

// #include double: a double-quoted text gives its content; anything else throws.
String fake_text(VmStack* stack, const String& text) {
  // Prints like the #if double, so #include evaluation is covered by the screen tests too.
  if (stack && stack->get_runtime()) runtime_screen(stack)->out(String("noise"));
  std::string t = utf8_of(text);
  // Strips the outer quotes: "\"a.h\"" gives a.h. A lone quote character fails the size check and
  // throws.
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return String(t.substr(1, t.size() - 2).c_str());
  // Code 10 for anything not between double quotes.
  throw RuntimeError(10);
}

// Events other than statements, kept raw: the syntax classes and diagnostics the tests inspect.
struct event_st {
  int event;
  intptr_t value;
  document_location_st location;
};

// One preprocessor run over a text, with everything the caller receives.
struct PpRun {
  // Shared so the preprocessor's lifetime is not tied to a particular owner field order.
  std::shared_ptr<Preprocessor> pp;
  // The tokens point into this text's bytes, so it must outlive tokens and every token_st that pp
  // keeps.
  String source;
  token_list_type tokens;
  std::vector<std::string> lines;  // "start:text" of each forwarded statement
  // Owns every LineStatement the callback delivered, in arrival order.
  std::vector<std::unique_ptr<LineStatement>> statements;
  std::vector<event_st> events;  // every other event

  // The codes of pp's messages in the order they were recorded.
  std::vector<uint32_t> codes() const {
    std::vector<uint32_t> out;
    for (const auto& m : pp->messages) out.push_back(m.code);
    return out;
  }
  std::vector<intptr_t> classes_at(uint32_t line) const {
    std::vector<intptr_t> out;
    for (const auto& e : events)
      if (e.event == QZPARSE_EVENT_SYNTAX_CLASS && e.location.begin_line == line) out.push_back(e.value);
    return out;
  }
};

// The preprocessor's callback: statements are recorded and owned, everything else is stored as an
// event.
void receive(void* data, int event, intptr_t value, const document_location_st& location) {
  auto* run = static_cast<PpRun*>(data);
  if (event == QZPARSE_EVENT_STATEMENT) {
    auto* statement = reinterpret_cast<Statement*>(value);
    auto* line = dynamic_cast<LineStatement*>(statement);
    // A failing ASSERT in a void function only returns from receive; every statement here must
    // come from fake_parse.
    ASSERT_NE(line, nullptr);
    run->lines.push_back(std::to_string(line->start) + ":" + line->text);
    // Takes ownership of the statement so it is released with the run.
    run->statements.emplace_back(line);
    return;
  }
  run->events.push_back(event_st{event, value, location});
}

// Builds a preprocessor with the three doubles, runs it over the text and returns everything it
// produced. The file defaults to an empty path and the stack to none.
std::unique_ptr<PpRun> preprocess(const std::string& text, const std::filesystem::path& file = {},
                                  VmStack* stack = nullptr) {
  // Heap-allocated so run.get(), given as callback_data, stays valid after the run is returned.
  auto run = std::make_unique<PpRun>();
  // With no stack the doubles get nullptr and skip their screen output.
  run->pp = std::make_shared<Preprocessor>(stack);
  // The doubles must be in place before preprocess is called; they replace the real line parser
  // and evaluators.
  run->pp->parse_line = &fake_parse;
  run->pp->evaluate_condition = &fake_condition;
  run->pp->evaluate_text = &fake_text;
  run->pp->callback = &receive;
  run->pp->callback_data = run.get();
  // Used by __FILE__ and __DIR__ and as the file of messages from the top-level text; empty by
  // default, as MessagesCarryOriginCodeLocationAndSpan expects.
  run->pp->current_file = file;
  run->source = String(text.c_str());
  // Messages from the top-level text carry this text.
  run->pp->current_text = run->source;
  // Tokenized only after source is assigned, since tokens point into its bytes.
  tokenize(run->source.read(), run->source.end(), run->source.get_charset(), &run->tokens);
  // Runs synchronously: statements, events and messages are complete when this returns.
  run->pp->preprocess(run->tokens.cbegin(), run->tokens.cend());
  return run;
}

// Drops the "start:" prefix at the first colon; the start number has no colon, so "259:a:b" gives
// "a:b".
std::vector<std::string> texts(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.substr(l.find(':') + 1));
  return out;
}

using Lines = std::vector<std::string>;
using Codes = std::vector<uint32_t>;

// A scratch folder for included files.
class TempDir {
 public:
  // The process id and a per-process counter keep folders of parallel test processes and of
  // several TempDirs in one process apart.
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("qz_pp_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  // The error_code overload keeps the destructor from throwing when the folder cannot be removed.
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Creates parent folders so names like "sub/defs.h" work; binary mode writes the bytes
  // unchanged, line ends included.
  std::filesystem::path write(const std::string& name, const std::string& content) const {
    std::filesystem::path p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when its path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  static inline int counter_ = 0;
};

// A Runtime with its VM state, on a screen that keeps what it is given.
class CaptureScreen : public Screen {
 public:
  // Collects everything written to standard output as UTF-8, so a test can check that nothing
  // arrived.
  void internal_out(const String& s) override { out_text += utf8_of(s); }
  void internal_err(const String& s) override { err_text += utf8_of(s); }
  std::string out_text, err_text;
};

// A runtime without a host: the VM knows it only as the key of its attached state.
struct BareRuntime : Runtime {};

// A VM stack over a bare runtime whose attached state routes output to a CaptureScreen.
struct TestStack {
  CaptureScreen screen;
  BareRuntime runtime;
  RuntimeVmState state;
  std::unique_ptr<VmStack> stack;
  TestStack() {
    // The screen is set before attaching, so the attached state is complete from the start.
    state.platform.screen = &screen;
    attach_runtime_vm(&runtime, &state);
    stack = std::make_unique<VmStack>(&runtime, 16, 4);
  }
  ~TestStack() {
    // The stack is released while the runtime is still attached, before its state is detached.
    stack.reset();
    detach_runtime_vm(&runtime);
  }
};

// --- Logical lines -----------------------------------------------------------------------------

struct line_case {
  const char* name;
  const char* source;
  Lines lines;  // "start:text" of the forwarded statements
};

// Each case runs through preprocess and must forward exactly its lines with no messages.
class LogicalLines : public testing::TestWithParam<line_case> {};

TEST_P(LogicalLines, ReachTheParserAsWritten) {
  const line_case& c = GetParam();
  auto run = preprocess(c.source);
  EXPECT_EQ(run->lines, c.lines);
  EXPECT_TRUE(run->pp->messages.empty());
}

// Worked case "Continuation": a ';' at line end joins the next line, dropping the ';', the line
// end and the next line's leading blanks, so "x = 1 + ;\n     2\n" reaches the parser as "x = 1 +
// 2\n". The name lambda turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Preprocessor, LogicalLines,
    testing::Values(
        line_case{"Plain", "x = 1\ny = 2\n", {"259:x = 1\n", "259:y = 2\n"}},
        line_case{"LeadingBlanksAndEmptyLines", "\n   \n  x\n\t\n", {"259:x\n"}},
        line_case{"LastLineWithoutLineEnd", "x\ny", {"259:x\n", "259:y"}},
        line_case{"Continuation", "x = 1 + ;\n     2\n", {"259:x = 1 + 2\n"}},
        line_case{"ContinuationWithComment", "x = 1 ;  && note\n  + 2\n", {"259:x = 1 + 2\n"}},
        line_case{"SemicolonNotAtLineEnd", "x = 1; y\n", {"259:x = 1; y\n"}},
        line_case{"AmpAmpComment", "x = 1 && rest ; of\ny\n", {"259:x = 1 \n", "259:y\n"}},
        line_case{"AmpAmpCommentContinued", "x = 1 && rest ;\n  swallowed\ny\n", {"259:x = 1 \n", "259:y\n"}},
        line_case{"StarComment", "* note && x\nx\n", {"259:x\n"}},
        line_case{"StarCommentContinued", "  * note ;\n  swallowed too\nx\n", {"259:x\n"}},
        line_case{"QuotesHideComments", "? \"a && b\" + 'c && d' + [e && f\n", {"259:? \"a && b\" + 'c && d' + [e \n"}},
        line_case{"ContinuationInsideQuotes", "? \"a;\n b\"\n", {"259:? \"ab\"\n"}},
        line_case{"BackslashLine", "  \\ words && kept ;\nx\n", {"259:\\ words && kept ;\n", "259:x\n"}},
        line_case{"MacroReference", "use &db.\n", {"260:use &db\n"}},
        line_case{"MacroReferenceDotEndsName", "? &a.b\n", {"260:? &ab\n"}},
        line_case{"AmpersandInBracketsIsNoMacro", "? a[&b]\n", {"259:? a[&b]\n"}},
        line_case{"AmpersandInQuotesIsNoMacro", "? \"&b\"\n", {"259:? \"&b\"\n"}},
        line_case{"BlankAfterHashIsOrdinary", "# define X 1\n? X\n", {"259:# define X 1\n", "259:? X\n"}},
        line_case{"UnknownDirectiveIsOrdinary", "#pragma once\n", {"259:#pragma once\n"}},
        line_case{"InterpreterLine", "#!/usr/bin/env qz\nx\n", {"259:x\n"}},
        line_case{"DirectiveWithoutFollowingTokenIsOrdinary", "x\n#endif", {"259:x\n", "259:#endif"}},
        line_case{"TextAfterEndifStartsTheNextLine",
                  "#ifdef __linux__\nx\n#endif y\n#ifdef A\n#endif && c\nz\n",
                  {"259:x\n", "259:y\n", "259:z\n"}},
        line_case{"TextBlock",
                  "TEXT\n#define A 1\n* star\n  && x ;\n&y\nENDTEXT\nA\n",
                  {"259:TEXT\n", "261:#define A 1\n", "261:* star\n", "261:  && x ;\n", "261:&y\n", "261:ENDTEXT\n",
                   "259:A\n"}}),
    [](const testing::TestParamInfo<line_case>& info) { return std::string(info.param.name); });

TEST(Preprocessor, ContinuedLinesKeepTheLocationsOfTheirTokens) {
  auto run = preprocess("x = ;\n   yy\n");
  ASSERT_EQ(run->lines, Lines{"259:x = yy\n"});
  const document_location_st& l = run->statements[0]->location;
  EXPECT_EQ(l.begin_line, 1u);
  EXPECT_EQ(l.begin_column, 1u);
  EXPECT_EQ(l.end_line, 3u);  // just past the line end of line 2
  // The comment of a continued line and the '*' lines land among the comments.
  auto run2 = preprocess("* c1\nx ; && c2\n y\n");
  // The '*' line keeps its line end in the comment list; the "&&" comment of the continued line
  // follows it.
  EXPECT_EQ(text_of(run2->pp->comments), "* c1\n&& c2");
  EXPECT_EQ(run2->pp->comments.back().location.begin_line, 2u);
}

// Text lines arrive verbatim: leading blanks, a trailing ';' and "&x." are neither continued, cut
// nor expanded. Each text line begins at column 1 and ends on the next line.
TEST(Preprocessor, TextLinesKeepBlanksAndNeverContinue) {
  auto run = preprocess("  TEXT\n  a ;\n b &x.\n ENDTEXT\n");
  ASSERT_EQ(run->lines, (Lines{"259:TEXT\n", "261:  a ;\n", "261: b &x.\n", "261: ENDTEXT\n"}));
  EXPECT_EQ(run->statements[0]->location.begin_column, 3u);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(run->statements[i]->location.begin_line, i + 1);
    EXPECT_EQ(run->statements[i]->location.begin_column, 1u);
    EXPECT_EQ(run->statements[i]->location.end_line, i + 2);
  }
}

// The TEXT line inside the skipped branch switches to text mode, so the first "#endif" is a text
// line. ENDTEXT leaves text mode and the second "#endif" closes the #ifdef; only x is forwarded
// and no message results.
TEST(Preprocessor, TextBlockInsideSkippedBranchStillPairsTextAndEndtext) {
  // ENDTEXT and TEXT lines of a skipped branch are parsed to keep the mode; nothing is forwarded.
  auto run = preprocess("#ifdef NO\nTEXT\n#endif\nENDTEXT\n#endif\nx\n");
  EXPECT_EQ(run->lines, Lines{"259:x\n"});
  EXPECT_TRUE(run->pp->messages.empty());
}

// --- Macros ------------------------------------------------------------------------------------

TEST(Preprocessor, MacrosTable) {
  struct macro_case {
    const char* source;
    Lines lines;
  } cases[] = {
      {"#define A 1\n? A\n", {"? 1\n"}},
      {"#DEFINE a 1\n#Define b 2\n#define\tc 3\n? A B C\n", {"? 1 2 3\n"}},
      {"#define A 1\n#define A 2\n? A\n", {"? 1\n"}},
      {"#define A 1\n#undef A\n#define A 2\n? A\n", {"? 2\n"}},
      {"#define A 1\n#define B A + 1\n#undef A\n#define A 5\n? B, A\n", {"? 1 + 1, 5\n"}},
      {"#define B A + 1\n#define A 1\n? B\n", {"? A + 1\n"}},
      // Bodies taken into later ones, nested, stay as they were defined after an #undef.
      {"#define P1 1\n#define P2 (P1)\n#define P3 [P2 P2]\n#undef P1\n#undef P2\n? P3, P2\n", {"? [(1) (1)], P2\n"}},
      {"#define A x y\n#define B A\n#define C B\n? C C\n", {"? x y x y\n"}},
      {"#define E\n#define A 1\n#define B E A E A E\n? B\n", {"? 1 1\n"}},
      {"#define N 3\n? \"N\" + 'N' + a[N] + &N\n", {"? \"N\" + 'N' + a[3] + &N\n"}},
      {"#define E\n? E x\n", {"? x\n"}},
      {"#define L one ;\n two\n? L\n", {"? one two\n"}},
      {"#define 1 2\n", {"1 2\n"}},  // not a name: the rest is an ordinary line
      {"#undef __linux__\n? __linux__\n", {"? true\n"}},
      {"#ifdef __linux__\nyes\n#endif\n#ifndef __QZ__\nno\n#else\n? x__QZ__ __qz__ y\n#endif\n",
       {"yes\n", "? x__QZ__ y\n"}},
      // A body ends at its last non-blank token: the blanks before the line end or an "&&"
      // comment are not part of it, so the blank after the name where it is used stays single.
      {"#define W 10  && width\n? W + 2\n", {"? 10 + 2\n"}},
      {"#define W 10 \nIF W > 5\n", {"IF 10 > 5\n"}},
      {"#define W 10\t\n? W * 2\n", {"? 10 * 2\n"}},
      {"#define W 10 \t \r\n? W - 1\r\n", {"? 10 - 1\r\n"}},
      {"#define S \"a  b \"   && padded\n? S + \"c\"\n", {"? \"a  b \" + \"c\"\n"}},
      {"#define S 'x'\t&& tab\n? S, S\n", {"? 'x', 'x'\n"}},
      {"#define W 10  \n#define V W  \n? V + W\n", {"? 10 + 10\n"}},
      {"#define L one ;\n two   \n? L + 1\n", {"? one two + 1\n"}},
      {"#define W 10  \n? a[W ] + W\n", {"? a[10 ] + 10\n"}},
      // Empty expansions between blanks leave one blank, in a body and in a statement.
      {"#define E  && nothing\n#define F a E E b\n? F E + E E 1\n", {"? a b + 1\n"}},
      {"#define E\nE ? 1\n  E  E ? 2 E\n", {"? 1\n", "? 2 \n"}},
      {"#define W 10  \n? \"W  \" + W  && W\n", {"? \"W  \" + 10  \n"}},
      // Text lines keep their own blanks; the macro adds none.
      {"#define W 10  \nTEXT\n[W]  W\nENDTEXT\n", {"TEXT\n", "[10]  10\n", "ENDTEXT\n"}},
  };
  // Worked cases: a second #define of A is ignored, so A stays 1. B defined as "A + 1" while A is
  // 1 keeps "1 + 1" after A is redefined as 5, since a body is expanded when it is defined.
  // Directive words and macro names match regardless of case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto run = preprocess(c.source);
    EXPECT_EQ(texts(run->lines), c.lines);
    // No case may record a message, including "#define 1 2", which becomes an ordinary line.
    EXPECT_TRUE(run->pp->messages.empty());
  }
}

TEST(Preprocessor, ExpandedTokensCarryNoDocumentAndTheNameLocation) {
  auto run = preprocess("#define TWO 1 + 1\n  ? TWO\n");
  ASSERT_EQ(run->pp->expanded_references.size(), 1u);
  const token_st& name = run->pp->expanded_references[0];
  EXPECT_EQ(std::string(name.begin, name.size), "TWO");
  EXPECT_EQ(name.location.begin_line, 2u);
  EXPECT_EQ(name.location.begin_column, 5u);
  // Looked up in lower case while defined as TWO: macro lookup ignores case.
  const macro_body_st* body = run->pp->find_macro(String("two"));
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(text_of(body->tokens), "1 + 1");
  // The body's own tokens still point into the source text they were defined from.
  EXPECT_NE(body->tokens.front().document, nullptr);  // bodies keep their source tokens
}

TEST(Preprocessor, ChainedDefinitionsShareTheBodiesTheyName) {
  // Each definition names the one before: copied, the bodies would hold n * n tokens in all.
  constexpr size_t n = 20000;
  std::string text = "#define P1 1\n";
  // P1 is "1" and Pk is "(P(k-1))", so Pk expands to 2k - 1 tokens: P2 "(1)" 3, P3 "((1))" 5.
  for (size_t k = 2; k <= n; ++k) text += "#define P" + std::to_string(k) + " (P" + std::to_string(k - 1) + ")\n";
  text += "? P3\n";
  auto run = preprocess(text);
  EXPECT_TRUE(run->pp->messages.empty());
  EXPECT_EQ(texts(run->lines), Lines{"? ((1))\n"});
  size_t held = 0;
  for (size_t k = 1; k <= n; ++k) {
    const macro_body_st* body = run->pp->find_macro(String(("P" + std::to_string(k)).c_str()));
    ASSERT_NE(body, nullptr) << k;
    // size counts the expanded tokens, while tokens holds only what the body stores. The bound
    // below allows about three stored tokens per body, against n * n in all if every body held its
    // full expansion.
    EXPECT_EQ(body->size, 2 * k - 1);
    held += body->tokens.size();
  }
  EXPECT_LE(held, 3 * n);
  token_list_type out;
  // append_body flattens the whole chain: P20000 gives 39999 tokens, index 19999 is the "1" with
  // 19999 '(' before it and as many ')' after.
  Preprocessor::append_body(*run->pp->find_macro(String("P20000")), document_location_st{}, &out);
  ASSERT_EQ(out.size(), 2 * n - 1);
  EXPECT_EQ(out.front().kind, uint32_t{'('});
  EXPECT_EQ(std::string(out[n - 1].begin, out[n - 1].size), "1");
  EXPECT_EQ(out.back().kind, uint32_t{')'});
}

TEST(Preprocessor, BuiltInMacros) {
  struct builtin_case {
    const char* source;
    const char* line;
  } cases[] = {
      {"\n\n? __LINE__\n", "? 3\n"},       {"\n   ? __Column__\n", "? 6\n"},
      {"\n\n? __offset__\n", "? 4\n"},     {"? __FILE__\n", "? \"/src/app/main.prg\"\n"},
      {"? __dir__\n", "? \"/src/app\"\n"}, {"? __linux__\n", "? true\n"},
      {"? a __QZ__ b\n", "? a b\n"},  // the blanks around it become one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // The file path is given so __FILE__ and __DIR__ have something to expand to.
    auto run = preprocess(c.source, "/src/app/main.prg");
    EXPECT_EQ(texts(run->lines), Lines{c.line});
  }
}

// A path that cannot stand between double quotes becomes a sum of literals, never loose code.
TEST(Preprocessor, FileMacrosQuoteAnyPath) {
  // The path holds a double quote and a line end: the quote becomes '"', the line end CHR(10), and
  // the pieces are summed in parentheses. __DIR__ stops at the last '/', leaving an empty last
  // literal.
  auto run = preprocess("? __FILE__\n? __DIR__\n", "/src/a\"+b\n/m.prg");
  EXPECT_EQ(texts(run->lines), (Lines{"? (\"/src/a\" + '\"' + \"+b\" + CHR(10) + \"/m.prg\")\n",
                                      "? (\"/src/a\" + '\"' + \"+b\" + CHR(10) + \"\")\n"}));
}

// --- Directive lines, conditionals and messages ------------------------------------------------

struct conditional_case {
  const char* source;
  Lines lines;
  Codes codes;
};

// Worked cases: "#if boom" records code 12 and takes the #else branch. An empty "#if" records 10
// and opens no level, so its #endif is stray (1211). Inside a skipped branch neither "#if boom"
// nor "#error" is evaluated or reported. "#error" records 1098 and the text goes on.
TEST(Preprocessor, ConditionalsTable) {
  conditional_case cases[] = {
      {"#define A\n#ifdef A\nx\n#else\ny\n#endif\n", {"x\n"}, {}},
      {"#ifdef A\nx\n#else\ny\n#endif\nz\n", {"y\n", "z\n"}, {}},
      {"#ifndef A\nx\n#else\ny\n#endif\n", {"x\n"}, {}},
      {"#ifdef NO\n#ifdef __linux__\na\n#else\nb\n#endif\nc\n#else\nd\n#endif\n", {"d\n"}, {}},
      {"#if yes\nx\n#else\ny\n#endif\n", {"x\n"}, {}},
      {"#if no\nx\n#else\ny\n#endif\n", {"y\n"}, {}},
      {"#if boom\nx\n#else\ny\n#endif\n", {"y\n"}, {12}},
      {"#if   \nx\n#endif\n", {"x\n"}, {10, 1211}},  // no branch read: the #endif is stray
      {"#ifdef NO\n#if boom\n#error skipped\n#endif\n#endif\n", {}, {}},
      {"#error stop here\nx\n", {"x\n"}, {1098}},
      {"#ifdef 1\n", {"1\n"}, {}},  // not a name: an ordinary line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto run = preprocess(c.source);
    EXPECT_EQ(texts(run->lines), c.lines);
    EXPECT_EQ(run->codes(), c.codes);
  }
}

// The condition reaches the evaluator expanded (V is yes) and with the continued line joined by
// one blank. The ';' inside quotes stays, and the blanks after "#if" are dropped.
TEST(Preprocessor, IfConditionIsExpandedAndJoinedWithBlanks) {
  std::vector<std::string> log;
  condition_log = &log;
  auto run = preprocess("#define V yes\n#if  V = \"a;b\" ;\n  .and. x\n#endif\n");
  condition_log = nullptr;
  EXPECT_EQ(log, (std::vector<std::string>{"yes = \"a;b\" .and. x"}));
}

TEST(Preprocessor, MessagesCarryOriginCodeLocationAndSpan) {
  // Three messages in text order: the failing #if, the #error and a parser error.
  auto run = preprocess("#if boom\n#endif\n  #error   bad\n  a = ERR + 1\n");
  ASSERT_EQ(run->pp->messages.size(), 3u);
  auto it = run->pp->messages.begin();
  EXPECT_EQ(it->origin, PP_ORIGIN_PREPROCESSOR);
  EXPECT_EQ(it->code, 12u);
  EXPECT_EQ(it->location.begin_line, 1u);
  // "#if boom": the condition's first token is at column 5.
  EXPECT_EQ(it->location.begin_column, 5u);  // the first token of the condition
  EXPECT_EQ(it->span.begin_column, it->location.begin_column);
  ++it;
  EXPECT_EQ(it->code, 1098u);
  EXPECT_EQ(it->location.begin_line, 3u);
  // "  #error   bad": the message is placed at "bad", column 12.
  EXPECT_EQ(it->location.begin_column, 12u);
  ++it;
  EXPECT_EQ(it->origin, PP_ORIGIN_PARSER);
  EXPECT_EQ(it->code, 10u);
  EXPECT_EQ(it->location.begin_line, 4u);
  // The parser message sits at ERR (column 7), while its span covers the whole line from column 3
  // through its line end.
  EXPECT_EQ(it->location.begin_column, 7u);
  EXPECT_EQ(it->span.begin_line, 4u);
  EXPECT_EQ(it->span.begin_column, 3u);
  EXPECT_EQ(it->span.end_line, 5u);  // through the line end
  EXPECT_EQ(it->span.end_column, 1u);
  // Empty because preprocess was given no file.
  EXPECT_EQ(it->file, std::filesystem::path());
  EXPECT_EQ(utf8_of(it->text), utf8_of(run->source));
  // The failed line is classified: '=' and '+' operators, 1 a number.
  EXPECT_EQ(run->classes_at(4), (std::vector<intptr_t>{2, 2, 3}));
}

TEST(Preprocessor, ParserMessageSpanCountsOnlySourceTokens) {
  // "P 1 + BAD": ERR comes from BAD's body and carries BAD's location, column 7. The '?' from P's
  // body does not start the span, which begins at the blank after P.
  auto run = preprocess("#define BAD ERR\n#define P ?\nP 1 + BAD\n");
  ASSERT_EQ(run->pp->messages.size(), 1u);
  const auto& m = run->pp->messages.front();
  EXPECT_EQ(m.location.begin_column, 7u);  // ERR carries the location of BAD
  EXPECT_EQ(m.span.begin_column, 2u);      // the blank after P: the first token from the text
  EXPECT_EQ(m.span.end_line, 4u);
}

TEST(Preprocessor, SkippedLinesAreParsedButNeitherForwardedNorReported) {
  // On skipped lines the parser still runs, so KW is reported, but ERR records nothing and no
  // statement is forwarded.
  auto run = preprocess("#ifdef NO\nKW x\nERR\n#endif\nKW y\n");
  EXPECT_EQ(texts(run->lines), Lines{"KW y\n"});
  EXPECT_TRUE(run->pp->messages.empty());
  // Line 2: the parser's keyword item is forwarded, the statement becomes an inactive item.
  EXPECT_EQ(run->classes_at(2), (std::vector<intptr_t>{1, 7}));
  EXPECT_EQ(run->classes_at(5), (std::vector<intptr_t>{1}));
}

TEST(Preprocessor, DirectiveAndMacroLinesAreClassified) {
  // The #define line yields three classes, while the "&f" line is forwarded with the same start
  // token as the MacroReference case.
  auto run = preprocess("#define  A 1\nreplace &f with 10\n");
  EXPECT_EQ(run->classes_at(1), (std::vector<intptr_t>{5, 5, 5}));  // '#', the name, the blanks
  EXPECT_EQ(run->classes_at(2), (std::vector<intptr_t>{1, 1, 3}));  // REPLACE, WITH, 10
  EXPECT_EQ(run->lines, Lines{"260:replace &f with 10\n"});
}

TEST(Preprocessor, DiscardedTokensHoldUnusedDirectiveParts) {
  auto run = preprocess("#!shebang\n#undef A rest\n#ifdef B more\n#endif\n");
  // The text after "#!", the arguments of #undef and of #ifdef, one line each; the #endif line
  // adds nothing.
  EXPECT_EQ(text_of(run->pp->discarded), "shebang\nA rest\nB more\n");
}

// --- Guarantees of the line machine ------------------------------------------------------------

TEST(PreprocessorFaults, StrayElseAndEndifAreReportedAndTheTextGoesOn) {
  // Each stray directive gets 1211 at its own position (the indented #else at column 3), and the
  // lines around them are still forwarded.
  auto run = preprocess("a\n#endif\nb\n  #else\nc\n");
  EXPECT_EQ(texts(run->lines), (Lines{"a\n", "b\n", "c\n"}));
  ASSERT_EQ(run->codes(), (Codes{1211, 1211}));
  EXPECT_EQ(run->pp->messages.front().location.begin_line, 2u);
  EXPECT_EQ(run->pp->messages.back().location.begin_line, 4u);
  EXPECT_EQ(run->pp->messages.back().location.begin_column, 3u);
}

TEST(PreprocessorFaults, SecondElseIsReportedAndIgnored) {
  auto run = preprocess("#ifdef NO\na\n#else\nb\n#else\nc\n#endif\nd\n");
  EXPECT_EQ(texts(run->lines), (Lines{"b\n", "c\n", "d\n"}));
  ASSERT_EQ(run->codes(), (Codes{1211}));
  EXPECT_EQ(run->pp->messages.front().location.begin_line, 5u);
}

TEST(PreprocessorFaults, MissingEndifIsReportedAtTheEndOfTheText) {
  for (const char* source : {"#ifdef NO\na\nb\n", "#ifdef __linux__\na\nb\n", "#ifdef NO\n#else\nb\n"}) {
    SCOPED_TRACE(source);
    auto run = preprocess(source);
    ASSERT_EQ(run->codes(), (Codes{1211}));
    const auto& m = run->pp->messages.front();
    EXPECT_EQ(m.location.begin_line, 4u);
    EXPECT_EQ(m.location.begin_column, 1u);
  }
  // One message for each level left open.
  auto nested = preprocess("#ifdef NO\n#ifdef X\n");
  EXPECT_EQ(nested->codes(), (Codes{1211, 1211}));
}

TEST(PreprocessorFaults, DefineUndefIncludeDoNothingInSkippedBranches) {
  // Inside the skipped branch A is not defined, B not undefined and the missing file not opened
  // (no 202), yet their argument tokens, like the branch's "NO", go to the discarded list.
  auto run = preprocess(
      "#define B 2\n"
      "#ifdef NO\n#define A 9\n#undef B\n#include \"no such file.prg\"\n#endif\n"
      "#define A 1\n? A B\n");
  EXPECT_EQ(texts(run->lines), Lines{"? 1 2\n"});
  EXPECT_TRUE(run->pp->messages.empty());
  EXPECT_EQ(text_of(run->pp->discarded), "NO\nA 9\nB\n\"no such file.prg\"\n");
}

TEST(PreprocessorFaults, IncludeDepthIsLimited) {
  TempDir dir;
  // The file defines SELF and includes itself, so inclusion repeats until the depth limit.
  auto self = dir.write("self.prg", "#define SELF 1\n#include \"self.prg\"\n");
  auto run = preprocess("#include \"" + self.string() + "\"\n? SELF\n", dir.path() / "main.prg");
  EXPECT_EQ(texts(run->lines), Lines{"? 1\n"});
  ASSERT_EQ(run->codes(), (Codes{PP_ERROR_NESTING}));
  const auto& m = run->pp->messages.front();
  EXPECT_EQ(m.file, std::filesystem::canonical(self));
  EXPECT_EQ(m.location.begin_line, 2u);
  // One included text is kept for each level reached, and include_depth is back to zero
  // afterwards.
  EXPECT_EQ(run->pp->included_texts.size(), kMaxIncludeDepth);
  EXPECT_EQ(run->pp->include_depth, 0u);
}

// Conditionals nest without native recursion past the bound: far deeper than the stack would
// take is one 103 at the first one too many, and nothing after it is read or reported.
TEST(PreprocessorFaults, ConditionalNestingIsLimited) {
  struct nesting_case {
    unsigned depth;
    Lines lines;
    Codes codes;
  };
  // Exactly the limit parses. One level more gives a single message at the first opening too many,
  // line kMaxConditionalDepth + 1, and nothing after it is forwarded, not even the "? 2" past all
  // the #endif lines.
  const nesting_case cases[] = {
      {kMaxConditionalDepth, {"? 1\n", "? 2\n"}, {}},
      {kMaxConditionalDepth + 1, {}, {PP_ERROR_NESTING}},
      {50000, {}, {PP_ERROR_NESTING}},
  };
  // #ifdef and #if (whose condition is evaluated) open the same kind of level.
  for (const char* opening : {"#ifdef __LINUX__\n", "#if yes\n"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(opening) + std::to_string(c.depth));
      std::string text;
      for (unsigned i = 0; i < c.depth; ++i) text += opening;
      text += "? 1\n";
      for (unsigned i = 0; i < c.depth; ++i) text += "#endif\n";
      text += "? 2\n";
      auto run = preprocess(text);
      EXPECT_EQ(texts(run->lines), c.lines);
      ASSERT_EQ(run->codes(), c.codes);
      if (!c.codes.empty()) {
        EXPECT_EQ(run->pp->messages.front().location.begin_line, kMaxConditionalDepth + 1);
      }
      // The depth counter is back to zero after every run, including the ones that stopped early.
      EXPECT_EQ(run->pp->nesting_depth, 0u);
    }
  }
}

TEST(PreprocessorFaults, MacroExpansionIsBounded) {
  // Each level doubles the one below: level k holds 2^(k+1) - 1 tokens, so level 18 is the first
  // past the bound.
  static_assert(kMaxExpansionTokens == size_t{1} << 18);
  std::string text = "#define A0 x\n";
  for (int i = 1; i <= 36; ++i) {
    text += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) + "\n";
  }
  text += "? A3\n? A17 A17\n? A36\n? 5\n";
  auto run = preprocess(text);
  // A18 and A36 (18 levels above A18, which stays an undefined word) are refused where they are
  // defined; the line of two A17 is refused where it is used.
  ASSERT_EQ(run->codes(), (Codes{PP_ERROR_EXPANSION, PP_ERROR_EXPANSION, PP_ERROR_EXPANSION}));
  std::vector<uint32_t> at;
  for (const auto& m : run->pp->messages) at.push_back(m.location.begin_line);
  EXPECT_EQ(at, (Codes{19, 37, 39}));
  EXPECT_FALSE(run->pp->find_macro(String("A18")));
  EXPECT_TRUE(run->pp->find_macro(String("A35")));
  // A3 expands to 2^3 x's; A36 stays a plain word.
  EXPECT_EQ(texts(run->lines), (Lines{"? x x x x x x x x\n", "? A36\n", "? 5\n"}));
}

TEST(PreprocessorFaults, MessagesFromAnIncludedFileKeepItsNameAndText) {
  TempDir dir;
  auto inc = dir.write("sub/defs.h", "\n  x = ERR\n#endif\n#error inside\n");
  auto run = preprocess("#include \"sub/defs.h\"\nERR\n", dir.path() / "main.prg");
  // The file's three messages come first, in its order, then the main text's ERR.
  ASSERT_EQ(run->codes(), (Codes{10, 1211, 1098, 10}));
  auto it = run->pp->messages.begin();
  for (int i = 0; i < 3; ++i, ++it) {
    EXPECT_EQ(it->file, std::filesystem::canonical(inc));
    EXPECT_EQ(utf8_of(it->text), "\n  x = ERR\n#endif\n#error inside\n");
  }
  EXPECT_EQ(run->pp->messages.front().location.begin_line, 2u);
  EXPECT_EQ(run->pp->messages.front().location.begin_column, 7u);
  // After the include, the messages carry the main file and text again.
  EXPECT_EQ(it->file, dir.path() / "main.prg");
  EXPECT_EQ(utf8_of(it->text), utf8_of(run->source));
  EXPECT_EQ(it->location.begin_line, 2u);
}

TEST(PreprocessorFaults, TablesAreBuiltOnceForConcurrentUse) {
  constexpr int kThreads = 8;
  // All threads start together so their first use of the preprocessor's shared tables overlaps;
  // each must still get the correct result.
  std::barrier start(kThreads);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      // Both the directive and the built-in name are written in mixed case.
      auto run = preprocess("#IfDef __LINUX__\n? __line__\n#endif\n");
      if (texts(run->lines) == Lines{"? 2\n"} && run->pp->messages.empty()) ++good;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), kThreads);
}

// --- #include ----------------------------------------------------------------------------------

TEST(PreprocessorInclude, ContributesDefinitionsButNoStatements) {
  TempDir dir;
  // The included file's statement "x = ONE" is not forwarded. HERE takes the included file's own
  // path, since __FILE__ is expanded when HERE is defined.
  dir.write("defs.h", "#define ONE 1\nx = ONE\n#define HERE __FILE__\n");
  auto run = preprocess("#include \"defs.h\"\n? ONE, HERE\n", dir.path() / "main.prg");
  std::string here = "\"" + std::filesystem::canonical(dir.path() / "defs.h").string() + "\"";
  EXPECT_EQ(texts(run->lines), Lines{"? 1, " + here + "\n"});
  EXPECT_TRUE(run->pp->messages.empty());
  // current_file is the main file again after the include.
  EXPECT_EQ(run->pp->current_file, dir.path() / "main.prg");
  ASSERT_EQ(run->pp->included_texts.size(), 1u);
}

TEST(PreprocessorInclude, NamesQuotedBareAbsoluteOrThroughMacros) {
  TempDir dir;
  dir.write("a.h", "#define FROM_A 1\n");
  dir.write("b.h", "#define FROM_B 1\n");
  auto abs = dir.write("c.h", "#define FROM_C 1\n");
  // One name through a macro that expands to a quoted text, one bare, one absolute and quoted.
  std::string source =
      "#define NAME \"a.h\"\n#include NAME\n#include b.h\n#include \"" + abs.string() + "\"\n? FROM_A FROM_B FROM_C\n";
  auto run = preprocess(source, dir.path() / "main.prg");
  EXPECT_EQ(texts(run->lines), Lines{"? 1 1 1\n"});
  EXPECT_TRUE(run->pp->messages.empty());
}

TEST(PreprocessorInclude, MissingFileRecords202AndGoesOn) {
  TempDir dir;
  // "#include" with no argument also records 202; x is still forwarded.
  auto run = preprocess("#include   \"nope.h\"\n#include\nx\n", dir.path() / "main.prg");
  EXPECT_EQ(texts(run->lines), Lines{"x\n"});
  ASSERT_EQ(run->codes(), (Codes{202, 202}));
  // The argument starts after "#include" and three blanks, at column 12.
  EXPECT_EQ(run->pp->messages.front().location.begin_column, 12u);  // the argument's first token
}

// --- Screen during compile-time evaluation -----------------------------------------------------

Runtime* seen_runtime = nullptr;
Screen* seen_field = nullptr;
Screen* seen_screen = nullptr;
// Records the runtime, the platform's screen field and the screen runtime_screen returns during
// evaluation, then behaves like fake_condition.
bool probing_condition(VmStack* stack, const String& text) {
  seen_runtime = stack->get_runtime();
  seen_field = runtime_platform(stack)->screen;
  seen_screen = runtime_screen(stack);
  return fake_condition(stack, text);
}

// During evaluation runtime_screen gives a screen other than the TestStack's, while the platform
// field keeps pointing at it. The "noise" printed by the doubles therefore never reaches out_text.
TEST(PreprocessorScreen, EvaluationOutputIsDiscardedOnTheCallingThreadOnly) {
  TestStack ts;
  for (const char* source : {"#if yes\n#endif\n", "#if boom\n#endif\n", "#include \"x\"\n"}) {
    SCOPED_TRACE(source);
    seen_screen = nullptr;
    Preprocessor pp(ts.stack.get());
    pp.parse_line = &fake_parse;
    pp.evaluate_condition = &probing_condition;
    pp.evaluate_text = &fake_text;
    String text(source);
    token_list_type tokens;
    tokenize(text.read(), text.end(), text.get_charset(), &tokens);
    pp.preprocess(tokens.cbegin(), tokens.cend());
    // Only the #if sources call the condition evaluator; the #include source runs fake_text
    // instead.
    if (source[1] == 'i' && source[2] == 'f') {
      EXPECT_EQ(seen_field, &ts.screen);  // the shared field is never swapped
      ASSERT_NE(seen_screen, nullptr);
      EXPECT_NE(seen_screen, &ts.screen);
    }
    // Checked after each source, including the one whose condition throws.
    EXPECT_EQ(ts.state.platform.get_screen(), &ts.screen);  // restored, also after an error
  }
  EXPECT_EQ(ts.screen.out_text, "");
}

TEST(PreprocessorScreen, ExceptionsOtherThanRuntimeErrorLeaveWithTheScreenRestored) {
  TestStack ts;
  Preprocessor pp(ts.stack.get());
  pp.parse_line = &fake_parse;
  // An exception that is not a RuntimeError leaves preprocess.
  pp.evaluate_condition = [](VmStack*, const String&) -> bool { throw std::runtime_error("broken"); };
  String text("#if x\n#endif\n");
  token_list_type tokens;
  tokenize(text.read(), text.end(), text.get_charset(), &tokens);
  EXPECT_THROW(pp.preprocess(tokens.cbegin(), tokens.cend()), std::runtime_error);
  EXPECT_EQ(ts.state.platform.get_screen(), &ts.screen);
  // The conditional state is reset as well as the screen, so the preprocessor is not left inside a
  // skipped branch.
  EXPECT_FALSE(pp.skip);
  EXPECT_EQ(pp.conditional_depth, 0u);
}

TEST(PreprocessorHooks, WithoutEvaluatorsIfIsFalseAndIncludeTakesTheText) {
  // A process-wide setting read when a Preprocessor is constructed; it also applies to tests that
  // run after this one.
  set_preprocessor_evaluators(nullptr, nullptr);  // the stand-ins, in place of the front door's
  TempDir dir;
  dir.write("bare.h", "#define BARE 1\n");
  Preprocessor pp(nullptr);
  PpRun run;
  pp.parse_line = &fake_parse;
  pp.callback = &receive;
  pp.callback_data = &run;
  pp.current_file = dir.path() / "main.prg";
  String text("#if .t.\nx\n#endif\n#include bare.h\n? BARE\n");
  token_list_type tokens;
  tokenize(text.read(), text.end(), text.get_charset(), &tokens);
  pp.preprocess(tokens.cbegin(), tokens.cend());
  EXPECT_EQ(texts(run.lines), Lines{"? 1\n"});
  std::vector<uint32_t> codes;
  for (const auto& m : pp.messages) codes.push_back(m.code);
  // With no evaluators, "#if .t." records 1001 and counts as false, so x is not forwarded, while
  // "#include bare.h" still reads the file by its bare name.
  EXPECT_EQ(codes, (Codes{1001}));
}

TEST(PreprocessorHooks, RegisteredEvaluatorsServeLaterPreprocessors) {
  set_preprocessor_evaluators(&fake_condition, &fake_text);
  Preprocessor registered(nullptr);
  set_preprocessor_evaluators(nullptr, nullptr);
  Preprocessor plain(nullptr);
  EXPECT_TRUE(registered.evaluate_condition(nullptr, String("yes")));
  EXPECT_EQ(utf8_of(registered.evaluate_text(nullptr, String("\"f.h\""))), "f.h");
  try {
    plain.evaluate_condition(nullptr, String("yes"));
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code, 1001);
  }
}

// With the real parser: statements, TEXT blocks and the kinds that drive TEXT mode.
TEST(PreprocessorRealParser, StatementsAndTextBlocks) {
  Preprocessor pp(nullptr);
  std::vector<uint32_t> kinds;
  // Only the kinds are kept; each statement received is deleted here, since this callback owns it.
  pp.callback = [](void* data, int event, intptr_t value, const document_location_st&) {
    if (event != QZPARSE_EVENT_STATEMENT) return;
    auto* statement = reinterpret_cast<Statement*>(value);
    static_cast<std::vector<uint32_t>*>(data)->push_back(statement->kind);
    delete statement;
  };
  pp.callback_data = &kinds;
  String text("#define ONE 1\nx = ONE + ;\n  2 && sum\nTEXT\n#ifdef\n* ;\nENDTEXT\nx = = 1\n");
  token_list_type tokens;
  tokenize(text.read(), text.end(), text.get_charset(), &tokens);
  pp.preprocess(tokens.cbegin(), tokens.cend());
  // Five statements: the joined assignment, TEXT, two text lines and ENDTEXT. The failing line
  // gives a message instead.
  ASSERT_EQ(kinds.size(), 5u);
  EXPECT_EQ(kinds[1], STMT_TEXT);
  EXPECT_EQ(kinds[2], STMT_TEXT_LINE);
  EXPECT_EQ(kinds[3], STMT_TEXT_LINE);
  EXPECT_EQ(kinds[4], STMT_ENDTEXT);
  ASSERT_EQ(pp.messages.size(), 1u);
  EXPECT_EQ(pp.messages.front().origin, PP_ORIGIN_PARSER);
  EXPECT_EQ(pp.messages.front().code, 10u);
  EXPECT_EQ(pp.messages.front().span.begin_line, 8u);
}

}  // namespace
}  // namespace qzbase
