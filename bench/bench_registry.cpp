// Registration cost of the built-in library (a runtime made and released) and function lookups.
#include <benchmark/benchmark.h>
#include <qzbase.h>

#include "builtins/library.h"
#include "host/runtime.h"

using namespace qzbase;

// Each iteration pays for one full runtime setup and teardown over a screen that shows nothing, so
// the time per iteration is both together.
static void BM_CreateReleaseRuntime(benchmark::State& state) {
  NullScreen screen;
  for (auto _ : state) {
    Runtime* rt = CreateRuntime(&screen);
    benchmark::DoNotOptimize(rt);
    ReleaseRuntime(rt);
  }
}
BENCHMARK(BM_CreateReleaseRuntime);

// The runtime is made once, outside the timed loop, and released after it; only find_function on a
// fixed key is timed.
static void lookup(benchmark::State& state, const char* name) {
  NullScreen screen;
  Runtime* rt = CreateRuntime(&screen);
  Library* lib = RuntimeState::of(rt)->builtin_library();
  String key(name);
  for (auto _ : state) benchmark::DoNotOptimize(lib->find_function(key));
  ReleaseRuntime(rt);
}

static void BM_LookupFullName(benchmark::State& state) { lookup(state, "SUBSTR"); }
BENCHMARK(BM_LookupFullName);

// Same loop as the full name, with a short lowercase key, so the two results differ only in how
// find_function handles the key.
static void BM_LookupAbbreviation(benchmark::State& state) { lookup(state, "subs"); }
BENCHMARK(BM_LookupAbbreviation);
