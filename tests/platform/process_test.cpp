// Processes and argument splitting: the argvify and quote_shell_argument tables,
// the environment block, and child processes started with only standard tools (sh, sort, cat,
// true): exit statuses, signals, missing programs, captured lines in order, a child that reads
// its standard input, a full pipe against an unterminated line, the environment given to the
// child only, and the screen flushed first.
#include <qzbase.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/runtime_platform.h"

// Read by process_environment to show that a capture leaves the process's own environment as it
// was.
extern char** environ;

using namespace qzbase;

namespace {

String u8(const std::string& s) { return String(s.data(), s.size(), Charset::utf8); }
std::string str(const String& s) {
  String c = s;
  c.convert(Charset::utf8, CON_NONE, 0);
  return std::string(c.read(), c.size());
}

// Splits text as a command line with argvify, then turns each argument back into UTF-8 for
// comparing.
std::vector<std::string> split(const std::string& text) {
  std::list<String> args;
  argvify(u8(text), &args, Charset::utf8);
  std::vector<std::string> out;
  for (const String& a : args) out.push_back(str(a));
  return out;
}

using V = std::vector<std::string>;

// Records all text sent to standard output and standard error, and counts flush calls. The tests
// use it to check echoing and the flush done before a child starts.
class LinesScreen : public Screen {
 public:
  void internal_out(const String& s) override { out_text += str(s); }
  void internal_err(const String& s) override { err_text += str(s); }
  void flush() override { ++flushes; }
  std::string out_text, err_text;
  int flushes = 0;
};

// Replaces the copy with the "NAME=value" entries of the null-terminated envp.
void pass_env(Environment& environment, const char* const* envp) {
  Environment::entry_map copy;
  for (const char* const* p = envp; *p != nullptr; ++p) {
    const char* equals = std::strchr(*p, '=');
    copy.emplace(String(*p, static_cast<size_t>(equals - *p), Charset::utf8),
                 String(equals + 1, std::strlen(equals + 1), Charset::utf8));
  }
  environment.replace(std::move(copy));
}

// A runtime's platform part whose environment copy holds PATH (and what else is given).
struct ProcRuntime {
  LinesScreen screen;
  RuntimePlatform rt;
  explicit ProcRuntime(std::vector<std::string> extra = {}) {
    rt.screen = &screen;
    extra.insert(extra.begin(), "PATH=/usr/bin:/bin");
    // envp points into extra, which lives for the whole pass_env call.
    std::vector<const char*> envp;
    for (auto& e : extra) envp.push_back(e.c_str());
    envp.push_back(nullptr);
    pass_env(rt.environment, envp.data());
  }
};

std::vector<std::string> texts(const std::list<String>& lines) {
  std::vector<std::string> out;
  for (const String& l : lines) out.push_back(str(l));
  return out;
}

int error_code_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const RuntimeError& e) {
    return e.code;
  }
  return 0;
}

// The process's "NAME=value" strings in environ order, so a before and after comparison also
// catches reordering.
std::vector<std::string> process_environment() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.push_back(*e);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// argvify
// ---------------------------------------------------------------------------------------------

TEST(Argvify, PlainArguments) {
  // Blank or empty text still gives one empty argument, not an empty list.
  EXPECT_EQ(split("a b c"), (V{"a", "b", "c"}));
  EXPECT_EQ(split("   a   b\tc  "), (V{"a", "b", "c"}));
  EXPECT_EQ(split(""), (V{""}));
  EXPECT_EQ(split("   "), (V{""}));
  EXPECT_EQ(split("prog"), (V{"prog"}));
}

TEST(Argvify, ProgramName) {
  // Quotes toggle; everything inside (spaces, backslashes) is copied; text after continues.
  EXPECT_EQ(split("\"C:\\Program Files\\x.exe\" arg"), (V{"C:\\Program Files\\x.exe", "arg"}));
  EXPECT_EQ(split("a\\\"b c"), (V{"a\\b c"}));
  EXPECT_EQ(split("\"ab\"cd e"), (V{"abcd", "e"}));
  // A pair of quotes with nothing between them gives an empty program name.
  EXPECT_EQ(split("\"\" x"), (V{"", "x"}));
}

TEST(Argvify, FurtherArguments) {
  EXPECT_EQ(split("p \"a b\""), (V{"p", "a b"}));
  EXPECT_EQ(split("p a\\\"b"), (V{"p", "a\"b"}));
  EXPECT_EQ(split("p a\\\\\"b c\""), (V{"p", "a\\b c"}));
  EXPECT_EQ(split("p a\\\\b"), (V{"p", "a\\\\b"}));
  EXPECT_EQ(split("p a\\"), (V{"p", "a\\"}));
  EXPECT_EQ(split("p a\\\\\\\"b"), (V{"p", "a\\\"b"}));  // three backslashes and a quote
  EXPECT_EQ(split("p \"a\"b \"c\""), (V{"p", "ab", "c"}));
  EXPECT_EQ(split("p \"\""), (V{"p", ""}));
  // An unclosed quote runs to the end of the text without an error.
  EXPECT_EQ(split("p \"unclosed arg"), (V{"p", "unclosed arg"}));
  EXPECT_EQ(split("p \"ends\\\\"), (V{"p", "ends\\\\"}));
}

// Inside quotes, a doubled quote gives one literal quote ("a""b" becomes a"b), and \" gives a
// quote too; a backslash before another character stays.
TEST(Argvify, InsideQuotes) {
  EXPECT_EQ(split("p \"a\"\"b\""), (V{"p", "a\"b"}));
  EXPECT_EQ(split("p \"a\\\"b\""), (V{"p", "a\"b"}));
  EXPECT_EQ(split("p \"a\\\\\"b"), (V{"p", "a\\b"}));
  EXPECT_EQ(split("p \"x\\y\""), (V{"p", "x\\y"}));
}

// The text and the charset passed are both UTF-16LE; each of the three arguments must keep that
// charset, and non-ASCII characters must pass through whole.
TEST(Argvify, KeepsTheCharsetAndNonAsciiText) {
  String text = u8("p \"gr\xC3\xBC\xC3\x9F e\" \xE2\x82\xAC");
  text.convert(Charset::utf16le, CON_NONE, 0);
  std::list<String> args;
  argvify(text, &args, Charset::utf16le);
  ASSERT_EQ(args.size(), 3u);
  for (const String& a : args) EXPECT_EQ(a.get_charset(), Charset::utf16le);
  EXPECT_EQ(texts(args), (V{"p", "gr\xC3\xBC\xC3\x9F e", "\xE2\x82\xAC"}));
}

// Which characters separate: a tab or space starts a separator that takes the horizontal
// blanks after it (a no-break space among them); a no-break space alone, a line end and any
// other character belong to the argument.
TEST(Argvify, BlankRuns) {
  struct Case {
    const char* text;
    V want;
  } cases[] = {
      {"p\ta\t\tb", {"p", "a", "b"}},
      {"p \xC2\xA0"
       "a",
       {"p", "a"}},
      {"p\xC2\xA0"
       "a b",
       {"p\xC2\xA0"
        "a",
        "b"}},
      {"p a\xC2\xA0 \xE3\x80\x80"
       "b",
       {"p", "a\xC2\xA0", "b"}},
      {"p a\nb c\r\nd", {"p", "a\nb", "c\r\nd"}},
      {"p \"a\t\xC2\xA0"
       "b\"",
       {"p",
        "a\t\xC2\xA0"
        "b"}},
      {"\"gr\xC3\xBC\xC3\x9F\"x 0x1F_\xC3\xA9\\\"q", {"gr\xC3\xBC\xC3\x9Fx", "0x1F_\xC3\xA9\"q"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split(c.text), c.want) << c.text;
}

// argvifylin gives a C array ending in nullptr, to be released with freeargv, which also takes
// nullptr.
TEST(Argvify, ArgvifylinBuildsATerminatedArray) {
  char** argv = nullptr;
  argvifylin(u8("sort -r \"a b\""), &argv);
  ASSERT_NE(argv, nullptr);
  EXPECT_STREQ(argv[0], "sort");
  EXPECT_STREQ(argv[1], "-r");
  EXPECT_STREQ(argv[2], "a b");
  EXPECT_EQ(argv[3], nullptr);
  freeargv(argv);
  freeargv(nullptr);
}

// ---------------------------------------------------------------------------------------------
// quote_shell_argument
// ---------------------------------------------------------------------------------------------

TEST(QuoteShellArgument, Table) {
  // Every result is wrapped in quotes. Each quote inside gets a backslash, and a run of
  // backslashes is doubled only when a quote follows it, including the closing one. So "a\"
  // becomes "a\\", while "a\b" keeps a single backslash.
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"a\"b", "\"a\\\"b\""},
      {"a\\", "\"a\\\\\""},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"a\\b", "\"a\\b\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},  // two backslashes + quote -> five + quote
      {"\\\\", "\"\\\\\\\\\""},
  };
  for (const Row& r : rows) EXPECT_EQ(str(quote_shell_argument(u8(r.in))), r.out) << r.in;
}

// Quoting and then splitting as a further argument must give back the sample. This ties the
// quoting rules to argvify's rules for arguments after the program name.
TEST(QuoteShellArgument, RoundTripsThroughArgvify) {
  const char* samples[] = {"plain", "with space", "q\"uote", "back\\", "back\\\\\"q", "\\\"\\\\", "", "tab\there"};
  for (const char* s : samples) {
    std::string quoted = str(quote_shell_argument(u8(s)));
    EXPECT_EQ(split("p " + quoted), (V{"p", s})) << quoted;
  }
}

// 8189 bytes plus two quotes makes 8191, the most accepted; 8190 would make 8192 and fails with
// error 11. 5000 quotes grow to 10002 bytes, so the limit applies to the quoted result.
TEST(QuoteShellArgument, LimitIs8191Bytes) {
  EXPECT_EQ(quote_shell_argument(u8(std::string(8189, 'x'))).size(), 8191u);
  EXPECT_EQ(error_code_of([] { quote_shell_argument(u8(std::string(8190, 'x'))); }), 11);
  EXPECT_EQ(error_code_of([] { quote_shell_argument(u8(std::string(5000, '"'))); }), 11);
}

// ---------------------------------------------------------------------------------------------
// create_envp
// ---------------------------------------------------------------------------------------------

TEST(CreateEnvp, BlockInNameOrder) {
  Environment rt;
  const char* envp[] = {"B=2", "A=1", "C=", nullptr};
  pass_env(rt, envp);
  char* block = nullptr;
  size_t size = create_envp(&rt, Charset::utf8, &block);
  std::string expected("A=1\0B=2\0C=\0\0", 12);
  EXPECT_EQ(std::string(block, size), expected);
  delete[] block;

  // For UTF-16LE the block is the same text, zeros included, in that encoding.
  size = create_envp(&rt, Charset::utf16le, &block);
  String u = u8(std::string("A=1\0B=2\0C=\0\0", 12));
  u.convert(Charset::utf16le, CON_NONE, 0);
  EXPECT_EQ(std::string(block, size), std::string(u.read(), u.size()));
  delete[] block;

  // An empty environment still gives a block of one zero byte. The block is the caller's to
  // release with delete[].
  Environment empty;
  size = create_envp(&empty, Charset::utf8, &block);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(block[0], 0);
  delete[] block;
}

// ---------------------------------------------------------------------------------------------
// run_console_command
// ---------------------------------------------------------------------------------------------

TEST(RunConsoleCommand, ExitStatuses) {
  ProcRuntime p;
  EXPECT_EQ(run_console_command(&p.rt, &p.screen, u8("true")), 0);
  EXPECT_EQ(run_console_command(&p.rt, &p.screen, u8("sh -c \"exit 3\"")), 3);
  EXPECT_EQ(run_console_command(&p.rt, &p.screen, u8("sh -c \"kill -KILL $$\"")), 1);
  EXPECT_EQ(error_code_of([&] { run_console_command(&p.rt, &p.screen, u8("qz-no-such-program-xyz")); }), 1);
  EXPECT_EQ(error_code_of([&] { run_console_command(&p.rt, &p.screen, u8("/nonexistent/dir/prog")); }), 1);
  EXPECT_EQ(error_code_of([&] { run_console_command(&p.rt, &p.screen, u8("")); }), 1);
  EXPECT_EQ(error_code_of([&] { run_console_command(&p.rt, &p.screen, u8("sh -c \"exit 127\"")); }), 1);
  EXPECT_GE(p.screen.flushes, 1);  // flushed before each start
}

TEST(RunConsoleCommand, ProgramIsFoundAlongTheCopysPath) {
  // No PATH in the copy: execvp's default /bin:/usr/bin.
  LinesScreen screen;
  RuntimePlatform rt;
  rt.screen = &screen;
  EXPECT_EQ(run_console_command(&rt, &screen, u8("true")), 0);
  // A PATH that holds no such program: not found, whatever the process PATH says.
  const char* envp[] = {"PATH=/nonexistent", nullptr};
  pass_env(rt.environment, envp);
  EXPECT_EQ(error_code_of([&] { run_console_command(&rt, &screen, u8("true")); }), 1);
  // A path with a slash is run directly, without a PATH search.
  EXPECT_EQ(run_console_command(&rt, &screen, u8("/bin/sh -c true")), 0);
}

TEST(RunConsoleCommand, ScriptWithoutInterpreterLineRunsUnderSh) {
  // A temporary directory for the script, removed on scope exit even when an assertion returns
  // early.
  struct Dir {
    std::string path = (std::filesystem::temp_directory_path() / "qz_proc_test_XXXXXX").native();
    Dir() {
      if (mkdtemp(path.data()) == nullptr) throw std::runtime_error("mkdtemp");
    }
    ~Dir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } dir;
  std::string script = dir.path + "/noshebang";
  FILE* f = fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("exit 7\n", f);
  fclose(f);
  chmod(script.c_str(), 0755);
  ProcRuntime p;
  // The script has no "#!" line, yet its exit status 7 comes back, so it ran under sh.
  EXPECT_EQ(run_console_command(&p.rt, &p.screen, u8(script)), 7);
  // Not executable: the program does not start.
  chmod(script.c_str(), 0644);
  EXPECT_EQ(error_code_of([&] { run_console_command(&p.rt, &p.screen, u8(script)); }), 1);
}

// ---------------------------------------------------------------------------------------------
// run_capture_console_command
// ---------------------------------------------------------------------------------------------

TEST(RunCapture, CollectsStdoutAndStderrLines) {
  ProcRuntime p;
  std::list<String> lines;
  int rc = run_capture_console_command(&p.rt, &p.screen, u8("sh -c \"echo one; echo two >&2\""), &lines, 4, nullptr);
  EXPECT_EQ(rc, 0);
  auto got = texts(lines);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE((got == V{"one", "two"}) || (got == V{"two", "one"}));
  EXPECT_EQ(p.screen.out_text, "");  // flag 4: no echo
}

// The sleeps put time between writes to the two streams, so lines must arrive in the order
// written. Without flag 4 every line, standard error included, is echoed to the screen's output
// with a newline.
TEST(RunCapture, LinesOfBothStreamsInTheOrderWritten) {
  ProcRuntime p;
  std::list<String> lines;
  int rc = run_capture_console_command(
      &p.rt, &p.screen, u8("sh -c \"echo a; echo b; sleep 0.2; echo c >&2; sleep 0.2; echo d; sleep 0.2; echo e >&2\""),
      &lines, 0, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(texts(lines), (V{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(p.screen.out_text, "a\nb\nc\nd\ne\n");  // echoed without flag 4
}

// Flag 1 drops empty lines, and mode 3 keeps only the last non-empty one. Only the third call
// echoes, since the others pass flag 4, and its echo "a\n\nb\n" shows that empty lines are echoed
// even when they are not kept.
TEST(RunCapture, FlagsSkipEmptyAndKeepLast) {
  ProcRuntime p;
  std::list<String> lines;
  const char* cmd = "sh -c \"printf 'a\\n\\nb\\n'\"";
  run_capture_console_command(&p.rt, &p.screen, u8(cmd), &lines, 4, nullptr);
  EXPECT_EQ(texts(lines), (V{"a", "", "b"}));
  lines.clear();
  run_capture_console_command(&p.rt, &p.screen, u8(cmd), &lines, 1 | 4, nullptr);
  EXPECT_EQ(texts(lines), (V{"a", "b"}));
  lines.clear();
  run_capture_console_command(&p.rt, &p.screen, u8(cmd), &lines, 3, nullptr);  // SYSTEM's mode
  EXPECT_EQ(texts(lines), (V{"b"}));
  EXPECT_EQ(p.screen.out_text, "a\n\nb\n");
}

// CR LF ends a line like LF. A lone CR on the unterminated last line stays, and that line is still
// captured.
TEST(RunCapture, CrLfAndUnterminatedLastLine) {
  ProcRuntime p;
  std::list<String> lines;
  run_capture_console_command(&p.rt, &p.screen, u8("sh -c \"printf 'x\\r\\ny\\r'\""), &lines, 4, nullptr);
  EXPECT_EQ(texts(lines), (V{"x", "y\r"}));
}

// Lines add up across calls, so the list is checked only after the first call.
TEST(RunCapture, ExitStatusSignalAndMissingProgram) {
  ProcRuntime p;
  std::list<String> lines;
  EXPECT_EQ(run_capture_console_command(&p.rt, &p.screen, u8("sh -c \"echo x; exit 3\""), &lines, 4, nullptr), 3);
  EXPECT_EQ(texts(lines), (V{"x"}));
  EXPECT_EQ(run_capture_console_command(&p.rt, &p.screen, u8("sh -c \"kill -KILL $$\""), &lines, 4, nullptr), 1);
  EXPECT_EQ(error_code_of([&] {
              run_capture_console_command(&p.rt, &p.screen, u8("qz-no-such-program-xyz"), &lines, 4, nullptr);
            }),
            1);
}

// sort and cat read standard input until it ends. The calls finish within 30 seconds only if the
// child's input reaches its end at once, rather than staying open.
TEST(RunCapture, ChildReadingStdinSeesItsEnd) {
  ProcRuntime p;
  std::list<String> lines;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(run_capture_console_command(&p.rt, &p.screen, u8("sort"), &lines, 4, nullptr), 0);
  EXPECT_EQ(run_capture_console_command(&p.rt, &p.screen, u8("cat"), &lines, 4, nullptr), 0);
  EXPECT_TRUE(lines.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
}

// Standard error fills its pipe while standard output holds an unterminated "partial". Unless both
// pipes are read at once, the child blocks. The stdout line ends as "partial done" when the child
// exits, so there are 2000 + 1 lines.
TEST(RunCapture, FullStderrAfterUnterminatedStdoutLineDoesNotDeadlock) {
  ProcRuntime p;
  std::list<String> lines;
  // 200 KB on standard error (more than a pipe holds) after a line without its end on standard
  // output.
  const char* cmd =
      "sh -c \"printf partial; i=0; while [ $i -lt 2000 ]; do "
      "echo 0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789 >&2; "
      "i=$((i+1)); done; printf ' done'\"";
  int rc = run_capture_console_command(&p.rt, &p.screen, u8(cmd), &lines, 4, nullptr);
  EXPECT_EQ(rc, 0);
  auto got = texts(lines);
  ASSERT_EQ(got.size(), 2001u);
  size_t errs = 0;
  bool partial = false;
  for (auto& l : got) {
    if (l == "partial done")
      partial = true;
    else if (l.size() == 100)
      ++errs;
  }
  EXPECT_TRUE(partial);
  EXPECT_EQ(errs, 2000u);
}

// 3000 iterations give 6000 lines. The mixing between the two streams is not checked, but each
// stream's own order is.
TEST(RunCapture, LargeOutputOnBothStreams) {
  ProcRuntime p;
  std::list<String> lines;
  const char* cmd = "sh -c \"i=0; while [ $i -lt 3000 ]; do echo out$i; echo err$i >&2; i=$((i+1)); done\"";
  EXPECT_EQ(run_capture_console_command(&p.rt, &p.screen, u8(cmd), &lines, 4, nullptr), 0);
  ASSERT_EQ(lines.size(), 6000u);
  // Each stream keeps its own order.
  int next_out = 0, next_err = 0;
  for (auto& l : texts(lines)) {
    if (l.rfind("out", 0) == 0) {
      EXPECT_EQ(l, "out" + std::to_string(next_out++));
    } else {
      EXPECT_EQ(l, "err" + std::to_string(next_err++));
    }
  }
}

// The last argument sets the charset of the output. Lines are split on two-byte units, and a CR LF
// pair is removed as a whole.
TEST(RunCapture, DecodesInTheGivenCharset) {
  ProcRuntime p;
  std::list<String> lines;
  // UTF-16LE output: "hi" CR LF "yo" LF, written as bytes by printf.
  const char* cmd = "sh -c \"printf 'h\\000i\\000\\r\\000\\n\\000y\\000o\\000\\n\\000'\"";
  run_capture_console_command(&p.rt, &p.screen, u8(cmd), &lines, 4, Charset::utf16le);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines.front().get_charset(), Charset::utf16le);
  EXPECT_EQ(texts(lines), (V{"hi", "yo"}));
  // A byte 0x0A inside a UTF-16 character is not a line end.
  lines.clear();
  run_capture_console_command(&p.rt, &p.screen, u8("sh -c \"printf '\\n\\001\\n\\000'\""), &lines, 4, Charset::utf16le);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines.front().size(), 2u);  // U+010A, the LF cut
}

// The child sees only the copy: QZ_PROCESS_ONLY, set in this process alone, reads empty in the
// child, and HOME comes from the copy. The process environment must be the same afterwards.
TEST(RunCapture, ChildGetsTheCopyAndTheProcessEnvironmentStays) {
  setenv("QZ_PROCESS_ONLY", "parent", 1);
  auto before = process_environment();
  ProcRuntime p({"QZ_FOO=from the copy", "HOME=/qz-home"});
  std::list<String> lines;
  run_capture_console_command(&p.rt, &p.screen, u8("sh -c \"echo \\\"$QZ_FOO|$QZ_PROCESS_ONLY|$HOME\\\"\""), &lines, 4,
                              nullptr);
  EXPECT_EQ(texts(lines), (V{"from the copy||/qz-home"}));
  EXPECT_EQ(process_environment(), before);
  EXPECT_STREQ(getenv("QZ_PROCESS_ONLY"), "parent");
  unsetenv("QZ_PROCESS_ONLY");
}

namespace {

// The pipe descriptors of this process.
std::set<int> pipe_fds() {
  std::set<int> out;
  for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(e.path(), ec);
    if (!ec && target.native().rfind("pipe:", 0) == 0) out.insert(std::stoi(e.path().filename().native()));
  }
  return out;
}

}  // namespace

// The slow capture runs in another thread, and after 300 ms its pipes are open. Pipes present
// before the test are left out, so only the capture's own pipes are checked for FD_CLOEXEC. The
// quick capture must end well inside the slow child's 5 seconds.
TEST(RunCapture, PipesAreCloseOnExecAndConcurrentRunsWork) {
  // A child started by another thread must never inherit a capture's pipe (it would hold the
  // capture open until it ends): every pipe a capture holds is close-on-exec.
  ProcRuntime p;
  std::set<int> before = pipe_fds();
  auto t0 = std::chrono::steady_clock::now();
  std::thread slow([&] {
    std::list<String> lines;
    run_capture_console_command(&p.rt, &p.screen, u8("sh -c \"sleep 5\""), &lines, 4, nullptr);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  size_t checked = 0;
  for (int fd : pipe_fds()) {
    if (before.count(fd)) continue;
    int flags = fcntl(fd, F_GETFD);
    if (flags < 0) continue;  // closed meanwhile
    EXPECT_TRUE(flags & FD_CLOEXEC) << "fd " << fd;
    ++checked;
  }
  EXPECT_GE(checked, 2u);  // the read ends of the running capture
  std::list<String> lines;
  run_capture_console_command(&p.rt, &p.screen, u8("sh -c \"echo quick\""), &lines, 4, nullptr);
  // Well before the slow child ends, even on a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(4000));
  EXPECT_EQ(texts(lines), (V{"quick"}));
  slow.join();
}

// Exactly one flush per capture call.
TEST(RunCapture, ScreenIsFlushedBeforeTheChildStarts) {
  ProcRuntime p;
  std::list<String> lines;
  int before = p.screen.flushes;
  run_capture_console_command(&p.rt, &p.screen, u8("true"), &lines, 4, nullptr);
  EXPECT_EQ(p.screen.flushes, before + 1);
}

// Twenty rounds of successful and failing captures must leave the descriptor count where it
// started. The directory iterator's own descriptor is counted both times, so it cancels out.
TEST(RunCapture, NoDescriptorLeaks) {
  ProcRuntime p;
  auto count_fds = [] {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      (void)e;
      ++n;
    }
    return n;
  };
  size_t before = count_fds();
  std::list<String> lines;
  for (int i = 0; i < 20; ++i) {
    run_capture_console_command(&p.rt, &p.screen, u8("sh -c \"echo x; echo y >&2\""), &lines, 4, nullptr);
    try {
      run_capture_console_command(&p.rt, &p.screen, u8("qz-no-such-program-xyz"), &lines, 4, nullptr);
    } catch (const RuntimeError&) {
    }
  }
  EXPECT_EQ(count_fds(), before);
}

namespace {

// The first line echoed to standard output throws error 1001.
class ThrowingScreen : public Screen {
 public:
  void internal_out(const String&) override { throw RuntimeError(1001); }
  void internal_err(const String&) override {}
};

}  // namespace

// Flags 0 echo "x", which makes the screen throw. The call must pass on error 1001 within 10
// seconds although the child sleeps for 30, so it cannot be waiting for the child to end by
// itself.
TEST(RunCapture, ExceptionFromTheScreenReapsTheChild) {
  ThrowingScreen screen;
  RuntimePlatform rt;
  rt.screen = &screen;
  std::list<String> lines;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(error_code_of([&] {
              run_capture_console_command(&rt, &screen, u8("sh -c \"echo x; sleep 30\""), &lines, 0, nullptr);
            }),
            1001);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}
