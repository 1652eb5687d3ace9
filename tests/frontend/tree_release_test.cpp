// Freeing a syntax tree allocates nothing: a deep operator tree is freed while every allocation
// fails (the operator new of this binary fails on request). Freeing runs in destructors, where a
// failed allocation ends the process. AddressSanitizer and LeakSanitizer check that each node goes
// exactly once, so the test runs in the sanitizer build only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "frontend/operands.h"

#if defined(__SANITIZE_ADDRESS__)
#define QZ_FAILING_NEW 1

namespace {
// 0: allocations succeed; n > 0: the n-th allocation from now on this thread fails.
thread_local long allocations_until_failure = 0;

// Out of line, so that the compiler does not pair the new and delete below with malloc and free.
[[gnu::noinline]] void* take_bytes(std::size_t size) noexcept { return std::malloc(size != 0 ? size : 1); }
[[gnu::noinline]] void give_back(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t size) {
  if (allocations_until_failure > 0 && --allocations_until_failure == 0) throw std::bad_alloc();
  if (void* p = take_bytes(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { give_back(p); }
void operator delete[](void* p) noexcept { give_back(p); }
void operator delete(void* p, std::size_t) noexcept { give_back(p); }
void operator delete[](void* p, std::size_t) noexcept { give_back(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give_back(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give_back(p); }
#endif

namespace qzbase {
namespace {

#if defined(QZ_FAILING_NEW)
document_location_st at() { return document_location_st{}; }
Operand* leaf(long v) { return new Const<long>(at(), v); }
#endif

TEST(SyntaxTreeRelease, DeepOperatorTreesAreFreedWithoutAllocating) {
#if !defined(QZ_FAILING_NEW)
  GTEST_SKIP() << "needs the sanitizer build";
#else
  // A chain of sums 3,000 deep through parentheses, each right side products over NOT: binary and
  // unary nodes along the depth.
  Operand* root = leaf(0);
  for (long i = 1; i <= 3000; ++i) {
    Operand* right = leaf(i);
    for (long j = 0; j < 3; ++j) right = new Binary_Func_Mul(at(), leaf(j), new Unary_Func_Not(at(), right));
    root = new Binary_Func_Add(at(), new Unary_Func_Precedence(at(), root), right);
  }
  allocations_until_failure = 1;  // the first allocation made while freeing fails
  delete root;
  const bool allocated = allocations_until_failure == 0;
  allocations_until_failure = 0;
  EXPECT_FALSE(allocated);
#endif
}

}  // namespace
}  // namespace qzbase
