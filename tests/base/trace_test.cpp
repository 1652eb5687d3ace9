// The per-thread call trace and the crash handlers.
#include <qzbase.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <thread>

using namespace qzbase;

namespace {

// Three traced levels, as library functions are.
__attribute__((noinline)) void traced_leaf(bool fail) {
  // The frame pushed here is named after this function and leaves the chain when its scope ends,
  // also when the throw below unwinds through it.
  QZ_TRACE;
  if (fail) throw RuntimeError(11);
}

__attribute__((noinline)) void traced_middle(bool fail) {
  QZ_TRACE;
  traced_leaf(fail);
}

// Returns whether the catcher's own frame is the head again after the unwind.
__attribute__((noinline)) bool traced_catcher() {
  QZ_TRACE;
  // The catcher's own frame is taken before the call, so the check after the catch has something
  // to compare the head against.
  const trace_frame_st* mine = trace_head;
  try {
    traced_middle(true);
  } catch (const RuntimeError&) {
  }
  // After the unwind, the frames of traced_middle and traced_leaf must be gone and this frame must
  // be the head again; a null head also fails.
  return mine != nullptr && trace_head == mine;
}

__attribute__((noinline)) void traced_crash() {
  QZ_TRACE;
  // Raised with this function's frame as the only one on the chain, so the handler has exactly one
  // traced line to print.
  std::raise(SIGSEGV);
}

// Never cleared; being volatile, it must be read on every call, so the recursion cannot be proved
// endless and dropped.
volatile bool keep_going = true;

// Recurses until the native stack runs out.
__attribute__((noinline)) int run_stack_out(int n) {
  // 512 bytes a level make the stack run out after fewer calls; volatile keeps the array in the
  // frame.
  volatile char pad[512];
  pad[0] = static_cast<char>(n);
  if (!keep_going) return pad[0];
  // Using pad[0] after the call keeps it from being a tail call that would reuse the frame instead
  // of growing the stack.
  return run_stack_out(n + 1) + pad[0];
}

__attribute__((noinline)) void traced_abort() {
  QZ_TRACE;
  std::raise(SIGABRT);
}

TEST(CallTrace, PushAndPopRestoreTheHead) {
  // Test bodies carry no trace frame of their own, so the chain starts empty.
  EXPECT_EQ(trace_head, nullptr);
  {
    QZ_TRACE;
    ASSERT_NE(trace_head, nullptr);
    // QZ_TRACE names the frame after the enclosing function, here the test's TestBody.
    EXPECT_NE(std::string(trace_head->name).find("TestBody"), std::string::npos);
    trace_frame_st manual;
    trace_push(manual, "int qzbase::manual()");
    EXPECT_EQ(trace_head, &manual);
    EXPECT_STREQ(manual.name, "int qzbase::manual()");
    trace_pop(manual);
  }
  // Leaving the scope popped the QZ_TRACE frame, so the head is null again.
  EXPECT_EQ(trace_head, nullptr);
}

TEST(CallTrace, HeadIsTheCatchersFrameAfterAnException) {
  EXPECT_TRUE(traced_catcher());
  EXPECT_EQ(trace_head, nullptr);
}

TEST(CallTrace, EachThreadHasItsOwnChain) {
  QZ_TRACE;
  const trace_frame_st* outer = trace_head;
  // A non-null start value makes the check fail if the thread never stored into seen.
  const trace_frame_st* seen = reinterpret_cast<const trace_frame_st*>(1);
  // The new thread reads its own trace_head, which starts null whatever this thread has pushed.
  std::thread t([&] { seen = trace_head; });
  t.join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(trace_head, outer);
}

TEST(CrashHandlersDeathTest, SegvPrintsTheChainNewestFirstAndExitsWithTheSignal) {
  // The report is the header, then one line for each traced frame, newest first; only traced_crash
  // is traced here, and the child exits with the signal number as its code.
  EXPECT_EXIT(
      {
        std::signal(SIGSEGV, sig_SEGV_handler);
        traced_crash();
      },
      ::testing::ExitedWithCode(SIGSEGV), "^Program abnormally terminated after SIGSEGV\n[^\n]*traced_crash\\(\\)\n$");
}

// The native stack run out: the handler, on the alternate signal stack as the shell installs it,
// still reports.
TEST(CrashHandlersDeathTest, ARunOutStackIsReportedFromTheAlternateSignalStack) {
  // The recursion overflows the native stack, so the handler can only run on the alternate stack;
  // only the header line is checked.
  EXPECT_EXIT(
      {
        static char alternate_memory[256 * 1024];
        stack_t alternate = {};
        alternate.ss_sp = alternate_memory;
        alternate.ss_size = sizeof alternate_memory;
        sigaltstack(&alternate, nullptr);
        struct sigaction action = {};
        action.sa_handler = sig_SEGV_handler;
        action.sa_flags = SA_ONSTACK;
        sigaction(SIGSEGV, &action, nullptr);
        run_stack_out(0);
      },
      ::testing::ExitedWithCode(SIGSEGV), "^Program abnormally terminated after SIGSEGV\n");
}

TEST(CrashHandlersDeathTest, SegvWithoutTracedFunctionsPrintsOnlyTheFirstLine) {
  // Raised on a new thread whose chain is empty, so nothing follows the header.
  EXPECT_EXIT(
      {
        std::signal(SIGSEGV, sig_SEGV_handler);
        std::thread([] { std::raise(SIGSEGV); }).join();
      },
      ::testing::ExitedWithCode(SIGSEGV), "^Program abnormally terminated after SIGSEGV\n$");
}

void chained_handler(int signal) {
  std::fprintf(stderr, "chained %d\n", signal);
  std::fflush(stderr);
  // Ending with 42 shows the chained handler ran, after the report was printed.
  _exit(42);
}

TEST(CrashHandlersDeathTest, AbrtChainsToThePreviousHandler) {
  // Setting old_sig_ABRT_handler by hand does what install_signal_handler does for a plain
  // previous handler; the report comes first, then the previous handler gets the signal number, 6
  // for SIGABRT on Linux.
  EXPECT_EXIT(
      {
        old_sig_ABRT_handler = chained_handler;
        std::signal(SIGABRT, sig_ABRT_handler);
        traced_abort();
      },
      ::testing::ExitedWithCode(42),
      "^Program abnormally terminated after SIGABRT\n[^\n]*traced_abort[^\n]*\n(.*\n)*chained 6\n");
}

TEST(CrashHandlersDeathTest, TerminateWithoutException) {
  // No exception is active, so the handler reports that and exits with 1.
  EXPECT_EXIT(terminate_handler(), ::testing::ExitedWithCode(1), "^Program is being terminated without exception\n$");
}

TEST(CrashHandlersDeathTest, TerminateReportsTheException) {
  EXPECT_EXIT(
      {
        std::set_terminate(terminate_handler);
        try {
          // terminate_handler, called inside the catch, finds the active exception and prints its
          // what() text after "with".
          throw std::runtime_error("boom");
        } catch (...) {
          terminate_handler();
        }
      },
      ::testing::ExitedWithCode(1), "^Program is being terminated with boom\n$");
  EXPECT_EXIT(
      {
        try {
          // An assertion failure is reported by its type name, without "with".
          throw_assert_failed();
        } catch (...) {
          terminate_handler();
        }
      },
      ::testing::ExitedWithCode(1), "^Program is being terminated qzbase::assert_failed_exception\n$");
  EXPECT_EXIT(
      {
        try {
          // A thrown int is no std::exception and carries no text, so it is reported as unknown.
          throw 7;
        } catch (...) {
          terminate_handler();
        }
      },
      ::testing::ExitedWithCode(1), "^Program is being terminated with unknown exception\n$");
}

}  // namespace
