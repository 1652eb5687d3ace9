// Virtual machine: symbol lookups and variable lookups.
#include <benchmark/benchmark.h>

#include <qzbase.h>

#include <memory>
#include <string>
#include <vector>

#include "vm/program.h"
#include "vm/runtime_vm.h"
#include "vm/symtable.h"
#include "vm/vm_stack.h"

namespace {

using namespace qzbase;

// A symbol table holding the predefined names and 5000 more.
Symtable& filled_table() {
  // Allocated once, in a static initializer, and never deleted. Every benchmark in this file
  // shares it, the multi-threaded one included.
  static Symtable* table = [] {
    auto* t = new Symtable();
    // Adds the names variable_0 to variable_4999.
    for (int i = 0; i < 5000; ++i) t->symbolize(("variable_" + std::to_string(i)).c_str());
    return t;
  }();
  return *table;
}

void BM_SymbolizeExistingChars(benchmark::State& state) {
  Symtable& t = filled_table();
  // "Variable_2500" differs only in case from the stored "variable_2500". ThreadRange(1, 8) runs
  // with 1, 2, 4 and 8 threads sharing the table, and UseRealTime reports wall-clock time.
  for (auto _ : state) benchmark::DoNotOptimize(t.symbolize("Variable_2500"));
}
BENCHMARK(BM_SymbolizeExistingChars)->ThreadRange(1, 8)->UseRealTime();

void BM_SymbolizeExistingString(benchmark::State& state) {
  Symtable& t = filled_table();
  String name("CUSTOMER_NAME");
  // The name is symbolized once before the loop, so the loop only times lookups of an existing
  // name.
  t.symbolize(name);
  for (auto _ : state) benchmark::DoNotOptimize(t.symbolize(name));
}
BENCHMARK(BM_SymbolizeExistingString);

void BM_SymbolizeExistingNonAscii(benchmark::State& state) {
  Symtable& t = filled_table();
  String name("größe_des_kunden");
  t.symbolize(name);
  for (auto _ : state) benchmark::DoNotOptimize(t.symbolize(name));
}
BENCHMARK(BM_SymbolizeExistingNonAscii);

void BM_SymbolizePredefined(benchmark::State& state) {
  Symtable& t = filled_table();
  for (auto _ : state) benchmark::DoNotOptimize(t.symbolize("this"));
}
BENCHMARK(BM_SymbolizePredefined);

void BM_Resolve(benchmark::State& state) {
  Symtable& t = filled_table();
  // The id is taken before the loop, so only resolve is timed.
  symbol_id_type id = t.symbolize("variable_100");
  for (auto _ : state) benchmark::DoNotOptimize(t.resolve(id));
}
BENCHMARK(BM_Resolve);

// The VM knows a runtime only as the key of its attached state: a bare handle does.
struct BareRuntime : Runtime {};

// A stack on a runtime, a frame of a program with 16 compiled locals, 16 PRIVATEs bound in the
// memory-variable map and 16 LOCALs in the frame's own map.
struct StackFixture {
  StackFixture() {
    // The fixture owns the VM state, and attaching it to runtime lets the VmStack built on that
    // runtime reach it.
    own = std::make_unique<RuntimeVmState>();
    own->platform.screen = &screen;
    attach_runtime_vm(&runtime, own.get());
    state = own.get();
    stack = std::make_unique<VmStack>(&runtime, 65536, 8192);
    local_offset_map offsets;
    // Maps local_0 to local_15 onto offsets 1 to 16; offset 0 is not used.
    for (int i = 0; i < 16; ++i) offsets[sym("local_" + std::to_string(i))] = i + 1;
    program = std::make_unique<Program>(String("P"), nullptr, 0, 0, offsets, nullptr, nullptr);
    // The frame is entered before the declarations below, so the names are bound within it.
    stack->enter_frame(&frame, program.get(), 0, false);
    for (int i = 0; i < 16; ++i) {
      stack->declare_local_offset(i + 1, sym("local_" + std::to_string(i)));
      Memvar* m;
      // Each private_i is allocated through the stack and given the integer i.
      stack->alloc_undefined_memvar(sym("private_" + std::to_string(i)), &m);
      m->value.set_integer(i);
      stack->declare_local(sym("named_" + std::to_string(i)));
    }
  }
  // Teardown runs in reverse order: the frame ends, the stack is destroyed, and only then is the
  // state detached from the runtime the stack was built on.
  ~StackFixture() {
    stack->end_frame(&frame);
    stack.reset();
    if (own) detach_runtime_vm(&runtime);
  }
  // Names go through the attached state's symbol table, so the ids match the ones the stack uses.
  symbol_id_type sym(const std::string& name) { return state->symtable.symbolize(name.c_str()); }

  NullScreen screen;
  BareRuntime runtime;
  std::unique_ptr<RuntimeVmState> own;
  RuntimeVmState* state = nullptr;
  std::unique_ptr<VmStack> stack;
  std::unique_ptr<Program> program;
  VmFrame frame{};
};

void BM_MemvarLookupCompiledLocal(benchmark::State& state) {
  StackFixture f;
  symbol_id_type s = f.sym("local_7");
  // get_memvar writes the found variable into m. Its return value goes to DoNotOptimize.
  Memvar* m;
  for (auto _ : state) benchmark::DoNotOptimize(f.stack->get_memvar(s, &m));
}
BENCHMARK(BM_MemvarLookupCompiledLocal);

void BM_MemvarLookupPrivate(benchmark::State& state) {
  StackFixture f;
  symbol_id_type s = f.sym("private_7");
  Memvar* m;
  for (auto _ : state) benchmark::DoNotOptimize(f.stack->get_memvar(s, &m));
}
BENCHMARK(BM_MemvarLookupPrivate);

void BM_MemvarLookupFrameLocal(benchmark::State& state) {
  StackFixture f;
  symbol_id_type s = f.sym("named_7");
  Memvar* m;
  for (auto _ : state) benchmark::DoNotOptimize(f.stack->get_memvar(s, &m));
}
BENCHMARK(BM_MemvarLookupFrameLocal);

void BM_MemvarLookupMissing(benchmark::State& state) {
  StackFixture f;
  // "nowhere" is symbolized but never bound, so this times the lookup that finds nothing.
  symbol_id_type s = f.sym("nowhere");
  Memvar* m;
  for (auto _ : state) benchmark::DoNotOptimize(f.stack->get_memvar(s, &m));
}
BENCHMARK(BM_MemvarLookupMissing);

void BM_AssignToUnboundNameAndFrameEnd(benchmark::State& state) {
  StackFixture f;
  symbol_id_type s = f.sym("fresh");
  for (auto _ : state) {
    // Each iteration enters and ends its own inner frame on top of the fixture's frame, so "fresh"
    // is allocated anew each time and the stack is back at the same depth for the next iteration.
    VmFrame inner;
    f.stack->enter_frame(&inner, f.program.get(), 0, false);
    Memvar* m;
    f.stack->alloc_undefined_memvar(s, &m);
    m->value.set_integer(1);
    f.stack->end_frame(&inner);
  }
}
BENCHMARK(BM_AssignToUnboundNameAndFrameEnd);

}  // namespace
