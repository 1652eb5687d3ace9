// bench_main.cpp - the main of the benchmark programs that have none of their own: fills the
// library's hook slots first, since many benchmarks use its layers without a Runtime.
#include <benchmark/benchmark.h>

#include "host/runtime_hooks.h"

int main(int argc, char** argv) {
  qzbase::install_runtime_hooks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
