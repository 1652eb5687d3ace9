// What a host sees through the public header alone: built without the library's internal
// definitions and linked against the shared library, so it reaches only what qzbase.h declares
// and the library exports.
#include <gtest/gtest.h>
#include <pthread.h>
#include <qzbase.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#ifdef QZ_INTERNAL_BUILD
#error "the public header test must see qzbase.h as a host does"
#endif

namespace qzbase {
namespace {

TEST(PublicHeader, CreateObjectOfAnUnknownClassIs1733) {
  Screen* screen = CreateScreen(0);
  Runtime* runtime = CreateRuntime(screen);
  VmStack* stack = nullptr;
  ASSERT_EQ(GetMainStack(runtime, &stack), 0);
  int code = 0;
  std::string detail;
  try {
    ObjectPointer p = CreateObject(stack, String("NoSuchClassAnywhere"), nullptr, 0);
  } catch (const RuntimeError& e) {
    code = e.code;
    detail = e.detail.u8str();
  }
  EXPECT_EQ(code, 1733);
  EXPECT_EQ(detail, "NoSuchClassAnywhere");
  ObjectPointer custom = CreateObject(stack, String("custom"), nullptr, 0);
  EXPECT_NE(custom.get(), nullptr);
  custom.release(stack);
  ReleaseRuntime(runtime);
  ReleaseScreen(screen);
}

// The library may carry a standard library of its own beside the host's: what it throws is still
// caught by the host's handlers for its own type, for a standard base class and for anything.
TEST(PublicHeader, HostCatchesWhatTheLibraryThrows) {
  String text("ab");
  std::string what;
  try {
    text.resize(1000);
  } catch (const std::runtime_error& e) {
    what = e.what();
  }
  EXPECT_EQ(what, "string resize heap overflow");
  bool caught_as_exception = false;
  try {
    text.resize(1000);
  } catch (const std::exception&) {
    caught_as_exception = true;
  }
  EXPECT_TRUE(caught_as_exception);
  bool caught_own_type = false;
  try {
    throw_assert_failed();
  } catch (const assert_failed_exception&) {
    caught_own_type = true;
  }
  EXPECT_TRUE(caught_own_type);
  bool caught_any = false;
  try {
    throw_assert_failed();
  } catch (...) {
    caught_any = true;
  }
  EXPECT_TRUE(caught_any);
  EXPECT_EQ(text.u8str(), "ab");
}

// A thread of the host's with no handler anywhere on its stack: an exception from the library
// ends the process in the handler install_terminate_handler set.
void* throw_from_library(void*) { throw_assert_failed(); }

TEST(PublicHeaderDeathTest, UncaughtLibraryExceptionEndsInTheInstalledHandler) {
  EXPECT_EXIT(
      {
        install_terminate_handler();
        pthread_t thread;
        if (pthread_create(&thread, nullptr, throw_from_library, nullptr) == 0) pthread_join(thread, nullptr);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGABRT),
      "^Program is being terminated qzbase::assert_failed_exception\n"
      "terminate called after throwing an instance of 'qzbase::assert_failed_exception'\n");
}

}  // namespace
}  // namespace qzbase
