// The shell in-process: RunQzsh on passed arguments, with the console input taken from a string
// and the output captured.
#include <gtest/gtest.h>
#include <qzbase.h>

#include <fcntl.h>
#include <unicode/uloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "../../shell/exit_status.h"
#include "vm/vm_stack.h"
#include "host/runtime.h"

namespace qzbase {
namespace {

// The console screen (it reads std::cin) with its output kept instead of written.
class CaptureConsole : public ConsoleScreen {
 public:
  // Both streams go into strings instead of the console, so tests can compare exact output, and
  // error reports land in err apart from normal output.
  void internal_out(const String& text) override { out += text.u8str(); }
  void internal_err(const String& text) override { err += text.u8str(); }
  std::string out;
  std::string err;
};

// Built from the current directory at call time, so inside ShellScriptTest it names the temporary
// script folder that SetUp made current.
std::string prompt() { return "qz " + std::filesystem::current_path().string() + "> "; }

class ShellTest : public ::testing::Test {
 protected:
  // The original std::cin buffer is saved before any run() replaces it, so TearDown can put it
  // back; the runtime prints through screen_, so all shell output is captured.
  void SetUp() override {
    saved_cin_ = std::cin.rdbuf();
    runtime_ = RuntimeState::of(CreateRuntime(&screen_));
  }
  // std::cin.clear() drops the end-of-file state left by reading a test's input to its end, so
  // later tests start with a usable stream.
  void TearDown() override {
    ReleaseRuntime(runtime_);
    std::cin.rdbuf(saved_cin_);
    std::cin.clear();
  }

  // Runs the shell on the arguments (without the program name) with input as the console input.
  int run(const std::vector<std::string>& args, const std::string& input = "") {
    // Both the string stream and std::cin are cleared: without that, the end-of-file flag from the
    // previous run() would make the next shell see no input at once.
    input_.str(input);
    input_.clear();
    std::cin.rdbuf(input_.rdbuf());
    std::cin.clear();
    // argv[0] is the program name; the pointers point into args, which lives until RunQzsh
    // returns.
    std::vector<const char*> argv{"qzsh"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    runtime_->pass_arguments(static_cast<int>(argv.size()), argv.data());
    return RunQzsh(runtime_);
  }

  // What follows the banner.
  std::string after_banner() const {
    // Finds the first blank line after "(ENG)" and returns the text behind it; if either search
    // fails, find yields npos and the result is empty.
    size_t end = screen_.out.find("\n\n", screen_.out.find("(ENG)"));
    return end == std::string::npos ? std::string() : screen_.out.substr(end + 2);
  }

  // screen_ is declared before runtime_ and outlives it, because the runtime is released in
  // TearDown.
  CaptureConsole screen_;
  RuntimeState* runtime_ = nullptr;
  std::istringstream input_;
  std::streambuf* saved_cin_ = nullptr;
};

// With no input the shell prints the banner, one prompt and then ends, so the output is exactly
// banner plus prompt.
TEST_F(ShellTest, NoArgumentsPrintsTheBannerAndOnePromptAndEndsWithTheInput) {
  EXPECT_EQ(run({}), 0);
  const std::string& out = screen_.out;
  // rfind(x, 0) == 0 is a prefix test: the output starts with this text.
  ASSERT_EQ(out.rfind("\n  (DEU) ", 0), 0u) << out;
  size_t eng = out.find("\n\n  (ENG) ");
  ASSERT_NE(eng, std::string::npos) << out;
  // Cutting the one trailing prompt leaves the banner, which must end in a blank line.
  std::string banner = out.substr(0, out.size() - prompt().size());
  ASSERT_GE(banner.size(), 2u);
  EXPECT_EQ(banner.substr(banner.size() - 2), "\n\n");
  // Every line of the banner that has text is indented by two blanks.
  std::istringstream lines(banner);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) {
      EXPECT_EQ(line.rfind("  ", 0), 0u) << line;
    }
  }
  EXPECT_EQ(after_banner(), prompt());
  EXPECT_EQ(screen_.err, "");
}

TEST_F(ShellTest, SysinfoPrintsFiveLinesAndRunsNothing) {
  EXPECT_EQ(run({"--sysinfo", "no_such_script.prg", "x"}), 0);
  // The codepage line is read from the runtime itself, so the test does not depend on the default
  // codepage; the script and argument after --sysinfo are never run.
  std::string expected = std::string("VERSION: 0.9.2700\nARCH: x86_64\nLOCALE: en_US\nCODEPAGE: ") +
                         runtime_->vm().codepage->name() + "\nOS: LINUX\n";
  EXPECT_EQ(screen_.out, expected);
  EXPECT_EQ(screen_.err, "");
}

// The locale line names the whole language and country codes, three-letter languages too.
TEST_F(ShellTest, SysinfoNamesTheLocaleInFull) {
  struct Case {
    const char* locale;
    const char* line;
  };
  const Case cases[] = {
      {"haw_US", "LOCALE: haw_US"},
      {"de_DE", "LOCALE: de_DE"},
      {"de", "LOCALE: de_"},
      {"es_419", "LOCALE: es_419"},
  };
  // uloc_setDefault changes the locale for the whole process, so the default is saved here and set
  // back after the cases.
  const std::string saved = uloc_getDefault();
  for (const Case& c : cases) {
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(c.locale, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << c.locale;
    screen_.out.clear();
    EXPECT_EQ(CollectPrintSysinfo(runtime_), 0);
    std::istringstream lines(screen_.out);
    std::string line;
    // After three getline calls, line holds the third line, the LOCALE one; for "de" with no
    // country the name still ends in an underscore.
    for (int i = 0; i < 3; ++i) std::getline(lines, line);
    EXPECT_EQ(line, c.line) << c.locale;
  }
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault(saved.c_str(), &status);
}

TEST_F(ShellTest, CodepageOptions) {
  struct Case {
    const char* value;
    int result;
    const char* err;
  };
  // Non-numbers, zero, negatives and values beyond 32 bits are all refused with status 1.
  const Case cases[] = {
      {"no-such-codepage", 1, "--codepage not supported"},
      {"0", 1, "--codepage not supported"},
      {"-1252", 1, "--codepage not supported"},
      {"4294968548", 1, "--codepage not supported"},  // 1252 + 2^32 must not wrap to 1252
      {"1252", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    screen_.out.clear();
    screen_.err.clear();
    // Kept so a refused value can be shown to leave the codepage as it was.
    const Charset* before = runtime_->vm().codepage;
    EXPECT_EQ(run({"--codepage", c.value}), c.result);
    EXPECT_EQ(screen_.err, c.err);
    if (c.result == 1) {
      EXPECT_EQ(runtime_->vm().codepage, before);
      EXPECT_EQ(screen_.out, "");  // no banner, no shell
    } else {
      // With an accepted value the shell then runs on empty input: banner, then one prompt.
      EXPECT_EQ(GetCharsetCPID(runtime_->vm().codepage), 1252u);
      EXPECT_EQ(after_banner(), prompt());
    }
  }
}

// Unknown console charsets are refused, as --codepage refuses them.
TEST_F(ShellTest, UnknownConsoleCharsetsAreRefused) {
  // Captured before any run; refused options must leave both console charsets unchanged. The third
  // case shows a bad --cstdout is refused even next to a valid --cstdin.
  const Charset* out = screen_.output_charset();
  const Charset* in = screen_.input_charset();
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"--cstdout", "no-such-charset"}, "--cstdout not supported"},
      {{"--cstdin", "no-such-charset"}, "--cstdin not supported"},
      {{"--cstdout", "no-such-charset", "--cstdin", "utf-8"}, "--cstdout not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    screen_.out.clear();
    screen_.err.clear();
    EXPECT_EQ(run(c.args), 1);
    EXPECT_EQ(screen_.err, c.err);
    EXPECT_EQ(screen_.out, "");  // no banner, no shell
    EXPECT_EQ(screen_.output_charset(), out);
  }
  EXPECT_EQ(screen_.input_charset(), in);
}

// These options print through std::cout and std::cerr, not the screen, so both streams are
// redirected around run() and restored before the checks.
TEST_F(ShellTest, HelpVersionAndCommandLineErrorsReturnTheirStatus) {
  struct Case {
    std::vector<std::string> args;
    int result;
    const char* printed;
  };
  const Case cases[] = {
      {{"--version"}, 0, "0.9.2700 (x86_64)"},
      {{"--help"}, 0, "Script-Name and Arguments."},
      {{"--codepage"}, 1, "--codepage"},  // a value option without its value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::ostringstream out, err;
    std::streambuf* saved_out = std::cout.rdbuf(out.rdbuf());
    std::streambuf* saved_err = std::cerr.rdbuf(err.rdbuf());
    int result = run(c.args);
    std::cout.rdbuf(saved_out);
    std::cerr.rdbuf(saved_err);
    EXPECT_EQ(result, c.result);
    // Searching the two streams together leaves open which one the text goes to.
    EXPECT_NE((out.str() + err.str()).find(c.printed), std::string::npos) << out.str() << err.str();
    EXPECT_EQ(screen_.out, "");  // nothing else ran
  }
}

// Without --assert the ASSERT line runs nothing, so only two prompts follow the banner; with it
// the failure is printed and the next line still runs.
TEST_F(ShellTest, AssertOptionMakesAssertLinesRun) {
  EXPECT_EQ(run({}, "ASSERT 1 = 2\n"), 0);
  EXPECT_FALSE(runtime_->vm().asserts);
  EXPECT_EQ(after_banner(), prompt() + prompt());
  screen_.out.clear();
  EXPECT_EQ(run({"--assert"}, "ASSERT 1 = 2\n? 1\n"), 0);
  EXPECT_TRUE(runtime_->vm().asserts);
  EXPECT_EQ(after_banner(), prompt() + "ASSERT FAILED: 1 = 2\n" + prompt() + "1\n" + prompt());
}

// Two empty lines give two more prompts after the first, three in all, then end of input.
TEST_F(ShellTest, EmptyLinesOnlyRepeatThePrompt) {
  EXPECT_EQ(run({}, "\n\n"), 0);
  EXPECT_EQ(after_banner(), prompt() + prompt() + prompt());
  EXPECT_EQ(screen_.err, "");
}

// Each line's output follows its own prompt; several values print on one line separated by a
// blank.
TEST_F(ShellTest, LinesRunUntilTheEndOfInput) {
  EXPECT_EQ(run({}, "? 1 + 2\n? \"a\", 7\n"), 0);
  EXPECT_EQ(after_banner(), prompt() + "3\n" + prompt() + "a 7\n" + prompt());
}

// The last line runs although it has no line end, and no further prompt follows it.
TEST_F(ShellTest, LastLineWithoutLineEndStillRuns) {
  EXPECT_EQ(run({}, "? 5"), 0);
  EXPECT_EQ(after_banner(), prompt() + "5\n");
}

// QUIT ends the loop at once, so "? 1" never runs and only the first prompt is printed.
TEST_F(ShellTest, QuitEndsTheLoop) {
  EXPECT_EQ(run({}, "QUIT\n? 1\n"), 0);
  EXPECT_EQ(after_banner(), prompt());
  EXPECT_EQ(screen_.err, "");
}

// CANCEL at the prompt prints nothing; the loop prompts again and reads the next line.
TEST_F(ShellTest, CancelAtThePromptGoesOnReading) {
  EXPECT_EQ(run({}, "CANCEL\n? 2\nCANCEL\n? 3\n"), 0);
  EXPECT_EQ(after_banner(), prompt() + prompt() + "2\n" + prompt() + prompt() + "3\n" + prompt());
}

// The error report goes to err, and the loop still runs the next line.
TEST_F(ShellTest, ErrorsAtThePromptArePrintedAndTheLoopGoesOn) {
  EXPECT_EQ(run({}, "? no_such_variable\n? 4\n"), 0);
  EXPECT_NE(screen_.err.find("Variable 'NO_SUCH_VARIABLE' is not found."), std::string::npos) << screen_.err;
  std::string after = after_banner();
  EXPECT_NE(after.find(prompt() + "4\n" + prompt()), std::string::npos) << after;
}

// Examples: 256 has low byte 0, so it becomes 1; 1001 - 3*256 = 233; 9010 - 35*256 = 50.
TEST(ShellExitStatus, IsTheLowByteButNeverZeroForAnError) {
  struct Case {
    int result;
    int status;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {12, 12}, {255, 255}, {256, 1}, {257, 1}, {512, 1}, {1001, 233}, {9010, 50}};
  for (const Case& c : cases) EXPECT_EQ(qzsh::exit_status(c.result), c.status) << c.result;
}

// A script folder for the tests that run a program file.
class ShellScriptTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The process id in the folder name keeps test processes running at once out of each other's
    // folders; scripts are then written and run by relative name.
    dir_ = std::filesystem::temp_directory_path() / ("qz_shell_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  // The old working directory is restored before the folder is removed, then the base TearDown
  // runs.
  void TearDown() override {
    std::filesystem::current_path(saved_cwd_);
    std::filesystem::remove_all(dir_);
    ShellTest::TearDown();
  }
  // The temporary ofstream is closed at the end of the statement, so the file is complete before
  // the shell reads it.
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

  std::filesystem::path dir_;
  std::filesystem::path saved_cwd_;
};

TEST_F(ShellScriptTest, EveryArgumentArrives) {
  write("args.prg",
        "LPARAMETERS argc, argv\n"
        "? argc\n"
        "FOR i = 1 TO argc\n"
        "  ?? argv[i] + \"|\"\n"
        "ENDFOR\n");
  std::vector<std::string> args{"args.prg"};
  std::string expected = "21\nargs.prg|";
  for (int i = 1; i <= 20; ++i) {
    args.push_back("a" + std::to_string(i));
    expected += "a" + std::to_string(i) + "|";
  }
  EXPECT_EQ(run(args), 0);
  EXPECT_EQ(screen_.out, expected);
  EXPECT_EQ(screen_.err, "");
}

// CANCEL deep inside a line leaves nothing behind on the main stack, and the loop reads on.
TEST_F(ShellScriptTest, CancelInsideACallPopsTheMainStack) {
  write("procs.prg", "FUNCTION stop(n)\n  CANCEL\nENDFUNC\n");
  // The stack top is taken before the run; the same value afterwards shows CANCEL inside stop(3)
  // unwound the pending operands 1 and 2 and the call.
  Memvar* top = runtime_->get_main_stack()->sp;
  EXPECT_EQ(run({}, "SET PROCEDURE TO procs.prg\n? 1, 2, stop(3)\n? \"next\"\n"), 0);
  EXPECT_EQ(runtime_->get_main_stack()->sp, top);
  // SET PROCEDURE prints nothing and the cancelled line prints nothing, not even 1 or 2; only
  // "next" follows.
  EXPECT_EQ(after_banner(), prompt() + prompt() + prompt() + "next\n" + prompt());
  EXPECT_EQ(screen_.err, "");
}

// is_interactive reflects the last run's options; a script run prints no banner, and this script
// prints nothing.
TEST_F(ShellScriptTest, ScriptsAreInteractiveOnlyWithTheOption) {
  write("quiet.prg", "x = 1\n");
  EXPECT_EQ(run({"quiet.prg"}), 0);
  EXPECT_FALSE(screen_.is_interactive());
  EXPECT_EQ(run({"--interactive", "quiet.prg"}), 0);
  EXPECT_TRUE(screen_.is_interactive());
  EXPECT_EQ(screen_.out, "");  // no banner with a script
}

// Ignore on a FOR whose limit fails goes on: the body runs once with the counter set, ENDFOR
// then fails to add the empty step (107), and Ignore leaves the loop.
TEST_F(ShellScriptTest, IgnoreOnAFailingForLimitGoesOnWithoutEndingTheProcess) {
  // The two "i" lines answer two questions: error 12 on the limit, then 107 at ENDFOR.
  write("for_limit.prg", "FOR i = 1 TO no_such_limit\n  ? \"body\", i\nENDFOR\n? \"after\"\n");
  EXPECT_EQ(run({"--interactive", "for_limit.prg"}, "i\ni\n"), 0);
  const std::string question = "Cancel[c], Ignore(i), Retry(r): \n";
  EXPECT_EQ(screen_.out, question + "body 1\n" + question + "after\n");
  EXPECT_NE(screen_.err.find("(Runtime error) 12 - Variable 'NO_SUCH_LIMIT' is not found."), std::string::npos);
  EXPECT_NE(screen_.err.find("(Runtime error) 107 - "), std::string::npos);
}

// An error that no CATCH takes is reported at the statement that raised it, not at its TRY, and
// each FINALLY runs once on the error's way out.
TEST_F(ShellScriptTest, AnErrorNoCatchTakesIsReportedWhereItWasRaised) {
  struct case_st {
    const char* name;
    const char* program;
    const char* out;
    const char* location;  // of the report's second line
  };
  const case_st cases[] = {
      {"when_false", "TRY\n  x = 1\n  ERROR 1098, \"raised\"\nCATCH TO e WHEN .F.\n  ? \"never\"\nENDTRY\n", "",
       "line 3, column 3, program when_false"},
      {"when_declines",
       "TRY\n  ERROR 1098, \"raised\"\nCATCH TO e WHEN e.ErrorNo = 12\n  ? \"never\"\nFINALLY\n  ? \"finally\"\n"
       "ENDTRY\n",
       "finally\n", "line 2, column 3, program when_declines"},
      {"only_finally", "? \"start\"\nTRY\n  ERROR 1098, \"raised\"\nFINALLY\n  ? \"finally\"\nENDTRY\n? \"never\"\n",
       "start\nfinally\n", "line 3, column 3, program only_finally"},
      {"nested",
       "TRY\n  TRY\n    ERROR 1098, \"raised\"\n  CATCH TO e WHEN e.ErrorNo = 12\n  FINALLY\n    ? \"inner\"\n"
       "  ENDTRY\nCATCH TO e WHEN e.ErrorNo = 13\nFINALLY\n  ? \"outer\"\nENDTRY\n",
       "inner\nouter\n", "line 3, column 5, program nested"},
      {"called",
       "TRY\n  raiser()\nCATCH TO e WHEN .F.\nFINALLY\n  ? \"finally\"\nENDTRY\n"
       "FUNCTION raiser\n  LOCAL n\n  n = 1\n  n = n + \"a\"\nENDFUNC\n",
       "finally\n", "line 10, column 3, program raiser"},
      // A THROW no handler takes, and an error in a CATCH body.
      {"throw", "TRY\n  THROW 5\nCATCH TO e WHEN .F.\nFINALLY\n  ? \"finally\"\nENDTRY\n", "finally\n",
       "line 2, column 3, program throw"},
      {"catch_body",
       "TRY\n  ERROR 1098, \"first\"\nCATCH TO e\n  ? \"caught\"\n  ERROR 1098, \"second\"\nFINALLY\n"
       "  ? \"finally\"\nENDTRY\n",
       "caught\nfinally\n", "line 5, column 3, program catch_body"},
  };
  // Each case gets its own file, since the reported program name comes from the file name.
  for (const case_st& c : cases) {
    SCOPED_TRACE(c.name);
    screen_.out.clear();
    screen_.err.clear();
    const std::string file = std::string(c.name) + ".prg";
    write(file, c.program);
    // An error no CATCH takes ends the script with a nonzero status.
    EXPECT_NE(run({file}), 0);
    EXPECT_EQ(screen_.out, c.out);
    // head is the report's first paragraph; starting 2 characters past ", line " skips ", " and
    // leaves "line N, column M, program NAME".
    const std::string head = screen_.err.substr(0, screen_.err.find("\n\n"));
    EXPECT_EQ(head.substr(head.find(", line ") + 2), c.location) << screen_.err;
  }
}

// Ignore and Retry act at the failing statement inside the TRY (a called function's, too), and
// the FINALLY statements run once afterwards.
TEST_F(ShellScriptTest, IgnoreAndRetryOfAnErrorNoCatchTakesActWhereItWasRaised) {
  const std::string question = "Cancel[c], Ignore(i), Retry(r): \n";
  // After Ignore the statement behind the ERROR runs, then FINALLY, then the code after ENDTRY.
  write("ignore.prg",
        "TRY\n  ? \"before\"\n  ERROR 1098, \"raised\"\n  ? \"next statement\"\nCATCH TO e WHEN .F.\n"
        "  ? \"never\"\nFINALLY\n  ? \"finally\"\nENDTRY\n? \"end\"\n");
  EXPECT_EQ(run({"--interactive", "ignore.prg"}, "i\n"), 0);
  EXPECT_EQ(screen_.out, "before\n" + question + "next statement\nfinally\nend\n");
  EXPECT_NE(screen_.err.find(", line 3, column 3, program ignore\n"), std::string::npos) << screen_.err;

  screen_.out.clear();
  screen_.err.clear();
  // The failing statement succeeds the second time it runs.
  write("retry.prg",
        "PRIVATE n\nn = 0\nTRY\n  ? \"result\", fails()\nFINALLY\n  ? \"finally\", n\nENDTRY\n"
        "FUNCTION fails\n  LOCAL x\n  x = bump() + IIF(n < 2, \"a\", 1)\n  RETURN x\nENDFUNC\n"
        "FUNCTION bump\n  n = n + 1\n  RETURN n\nENDFUNC\n");
  // First call: bump sets n to 1, n < 2 picks "a", and 1 + "a" fails. Retry reruns the statement:
  // bump sets n to 2, IIF picks 1, x = 3. So "result 3" and "finally 2", with one question only.
  EXPECT_EQ(run({"--interactive", "retry.prg"}, "r\n"), 0);
  EXPECT_EQ(screen_.out, question + "result 3\nfinally 2\n");
  EXPECT_NE(screen_.err.find(", line 10, column 7, program fails\n"), std::string::npos) << screen_.err;
}

// Puts fd as the process's standard input for the scope (the console still reads std::cin).
class StandardInputFd {
 public:
  // dup keeps the real standard input and dup2 puts fd in its place; the destructor restores and
  // closes it, and copying is disabled so it is closed once.
  explicit StandardInputFd(int fd) : saved_(::dup(STDIN_FILENO)) { ::dup2(fd, STDIN_FILENO); }
  ~StandardInputFd() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  StandardInputFd(const StandardInputFd&) = delete;
  StandardInputFd& operator=(const StandardInputFd&) = delete;

 private:
  int saved_;
};

// The error report asks its question only on a terminal or with the option: commands piped into
// the shell are run, not read as answers.
TEST_F(ShellScriptTest, TheLoopAsksOnlyOnATerminal) {
  write("fails.prg", "? \"in fails\"\nx = no_such_variable\n? \"after\"\n");
  // /dev/null as standard input is no terminal, so the error is reported with a stack trace but no
  // question; "after" never prints and the loop goes on to "next".
  const int null_fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(null_fd, 0);
  {
    StandardInputFd piped(null_fd);
    EXPECT_EQ(run({}, "DO fails\n? \"next\"\n"), 0);
    EXPECT_FALSE(screen_.is_interactive());
    EXPECT_EQ(after_banner(), prompt() + "in fails\n" + prompt() + "next\n" + prompt());
    EXPECT_NE(screen_.err.find("(Stack trace)\n #001 in "), std::string::npos) << screen_.err;
    // --interactive turns on the questions even though standard input is still not a terminal.
    EXPECT_EQ(run({"--interactive"}), 0);
    EXPECT_TRUE(screen_.is_interactive());
  }
  ::close(null_fd);

  // A pseudo-terminal: its slave side, opened by ptsname, becomes standard input so the shell sees
  // a terminal; O_NOCTTY keeps it from becoming the controlling terminal.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  {
    StandardInputFd typed(terminal);
    screen_.out.clear();
    // On a terminal the question is asked; the answer "i" goes on after the failing line.
    EXPECT_EQ(run({}, "DO fails\ni\n"), 0);
    EXPECT_TRUE(screen_.is_interactive());
    EXPECT_EQ(after_banner(), prompt() + "in fails\nCancel[c], Ignore(i), Retry(r): \nafter\n" + prompt());
  }
  ::close(terminal);
  ::close(master);
}

// The script stops at the failing line, so "? 2" never runs, and its status is the error number
// 12.
TEST_F(ShellScriptTest, ScriptEndingInAnErrorReturnsItsNumber) {
  write("fails.prg", "? 1\nx = no_such_variable\n? 2\n");
  EXPECT_EQ(run({"fails.prg"}), 12);
  EXPECT_EQ(screen_.out, "1\n");
  EXPECT_NE(screen_.err.find("(Runtime error)"), std::string::npos) << screen_.err;
}

TEST_F(ShellScriptTest, MissingScriptReturnsTheErrorNumber) {
  EXPECT_NE(run({"no_such_script.prg"}), 0);
  EXPECT_NE(screen_.err, "");
}

}  // namespace
}  // namespace qzbase
