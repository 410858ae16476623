/*
 * Installs the library modules before any benchmark runs, and exits with 1 on unrecognized
 * arguments.
 */
#include <benchmark/benchmark.h>

#include "lua_api/LibModules.h"

int main(int argc, char** argv) {
  brindle::api::LibModules::install();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
