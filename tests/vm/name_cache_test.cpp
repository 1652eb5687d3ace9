// name_cache_test.cpp - the interpreter's cache of plain name reads must not outlive the
// operation it was filled for: a new operation built at the same address reads its own name; and
// the name reads of one stretch of code never share an entry, wherever they are allocated.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <set>
#include <vector>

#include "interp_support.h"
#include "vm/interpreter.h"

namespace qzbase::testing_vm {
namespace {

class NameCache : public InterpTest {
 public:
  // Runs one read-by-name operation built in place at the same address every time.
  int read(symbol_id_type symbol, Variant* out) {
    auto* op = new (storage) VmOpReadByName(symbol);
    VmOpReturnValue ret;
    const VmOp* code[] = {op, &ret, nullptr};
    code_position ip = code;
    int error = 0;
    try {
      vm_execute_opcode(stack.get(), ip, out);
    } catch (const RuntimeError& e) {
      error = e.code;
    }
    op->~VmOpReadByName();
    return error;
  }

  alignas(VmOpReadByName) unsigned char storage[sizeof(VmOpReadByName)];
};

TEST_F(NameCache, AnOperationAtTheAddressOfAFreedOneReadsItsOwnName) {
  Memvar* x = nullptr;
  stack->alloc_undefined_memvar(sym("x"), &x);
  x->value.set_integer(20);
  Variant value;
  ASSERT_EQ(read(sym("x"), &value), 0);
  EXPECT_EQ(as_int(value), 20);
  value.release(stack.get());
  // Same address, same table, no binding changed: only the name differs.
  EXPECT_EQ(read(sym("undefined_name"), &value), 12);
  value.release(stack.get());
}

// Each entry holds one operation: two name reads of a loop on one entry would evict each other
// on every pass. Operations made one after another, other operations between them, take
// neighbouring entries, whichever addresses the allocator hands out.
TEST(NameCacheEntries, NameReadsMadeInARowTakeDistinctEntries) {
  std::vector<std::unique_ptr<VmOp>> ops;
  std::set<size_t> entries;
  for (size_t i = 0; i < name_cache_size; ++i) {
    VmOp* read = nullptr;
    switch (i % 4) {
      case 0:
        read = new VmOpReadByName(7);
        break;
      case 1:
        read = new VmOpReadFileObjectOrMemvarByName(7);
        break;
      case 2:
        read = new VmOpReadArrayItemByName(7, 1);
        break;
      default:
        read = new VmOpWriteArrayByName(7, 1);
        break;
    }
    ops.emplace_back(read);
    ops.emplace_back(new VmOpBinaryAdd);  // no name read: takes no entry number
    ops.emplace_back(new VmOpReadMemvarByName(7));
    entries.insert(read->cache_slot & (name_cache_size - 1));
  }
  EXPECT_EQ(entries.size(), name_cache_size);
}

}  // namespace
}  // namespace qzbase::testing_vm
