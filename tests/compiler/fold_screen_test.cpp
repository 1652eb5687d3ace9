// Compile-time runs silence only their own thread: another thread writing through the shared
// screen at the same time loses nothing.
#include <gtest/gtest.h>
#include <qzbase.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "capture_screen.h"
#include "expression_support.h"
#include "host/runtime.h"

namespace qzbase::testing_compiler {
namespace {

using testing_screen::CapturingScreen;

// A writer thread prints 5000 numbered lines through the runtime's screen while this thread keeps
// folding "1 + 2 * 3" at compile time.
TEST(CompileTimeScreen, AnotherThreadsOutputArrivesCompleteWhileFolding) {
  CapturingScreen screen;
  RuntimeState* runtime = RuntimeState::of(CreateRuntime(&screen));
  {
    // The stack and the writer live in this block, so both are gone before ReleaseRuntime.
    VmStack stack(runtime, 256, 64);
    std::atomic<bool> writing{true};
    constexpr int kLines = 5000;
    std::thread writer([&] {
      for (int i = 0; i < kLines; ++i) runtime->get_screen()->outendl(String(std::to_string(i).c_str()));
      writing = false;
    });
    String source("1 + 2 * 3");
    token_list_type tokens;
    tokenize(source.read(), source.end(), source.get_charset(), &tokens);
    int folds = 0;
    // Folding continues until the writer finishes and at least 50 folds are done, so the folds
    // overlap the writing.
    while (writing || folds < 50) {
      // Each fold parses afresh from the same tokens, because compiletime_compact_constexpr works
      // on the operand.
      std::unique_ptr<Operand> op(parse_expression_tokens(tokens.cbegin(), tokens.cend()));
      ASSERT_NE(op, nullptr);
      Compiler compiler(&stack, COMPILE_KIND_PROGRAM);
      compiler_type_info_st type;
      compiletime_compact_constexpr(op.get(), &compiler.collection, compiler, &type);
      ASSERT_TRUE(compiler.messages.empty());
      ++folds;
    }
    writer.join();
    // After folding, the screen is still the CapturingScreen, and it holds every line in order.
    EXPECT_EQ(runtime->get_screen(), &screen);
    std::string expected;
    for (int i = 0; i < kLines; ++i) expected += std::to_string(i) + "\n";
    EXPECT_EQ(screen.text(), expected);
  }
  ReleaseRuntime(runtime);
}

}  // namespace
}  // namespace qzbase::testing_compiler
