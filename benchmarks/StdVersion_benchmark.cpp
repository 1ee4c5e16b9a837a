// Comparing dotted version numbers, as the compatibility checks do for every candidate plug-in.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "Shared/StdUtil/StdVersion.h"
#include "benchmarks/BenchmarkRatios.h"

namespace {

using Quenthal::StdUtil::StdVersion;

// The argument is the number of leading components compared; 0 compares all.
void BM_StdVersionCompare(benchmark::State& state) {
  const StdVersion left("14.101.1.1801");
  const StdVersion right("14.101.1.1802");
  const std::int32_t count = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(left.Compare(right, count));
  }
}
BENCHMARK(BM_StdVersionCompare)->Arg(0)->Arg(2);

// Components of different lengths and a missing tail, the uneven case.
void BM_StdVersionCompareUneven(benchmark::State& state) {
  const StdVersion left("9.5");
  const StdVersion right("10.0.0.12345");
  for (auto _ : state) {
    benchmark::DoNotOptimize(left.Compare(right, 0));
  }
}
BENCHMARK(BM_StdVersionCompareUneven);

// Parsing is what a comparison of texts pays on top.
void BM_StdVersionParse(benchmark::State& state) {
  for (auto _ : state) {
    StdVersion version;
    benchmark::DoNotOptimize(version.Parse("14.101.1.1801"));
    benchmark::DoNotOptimize(version.mComponents.data());
  }
}
BENCHMARK(BM_StdVersionParse);

const bool kParseOverCompare =
    qzsso_bench::RegisterRatio("BM_StdVersionParse", "BM_StdVersionCompare/0", "parsing over comparing all components");

}  // namespace
