// The benchmark program's main: the usual console table, then each registered ratio.
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "benchmarks/BenchmarkRatios.h"

namespace qzsso_bench {

std::vector<Ratio>& Ratios() {
  static std::vector<Ratio> ratios;
  return ratios;
}

bool RegisterRatio(std::string measured, std::string reference, std::string meaning) {
  Ratios().push_back(Ratio{std::move(measured), std::move(reference), std::move(meaning)});
  return true;
}

namespace {

std::map<std::string, double>& Measurements() {
  static std::map<std::string, double> measurements;
  return measurements;
}

}  // namespace

void RecordMeasurement(const std::string& name, double nanoseconds) { Measurements()[name] = nanoseconds; }

namespace {

std::vector<std::function<void()>>& Teardowns() {
  static std::vector<std::function<void()>> teardowns;
  return teardowns;
}

}  // namespace

void AtEndOfRun(std::function<void()> teardown) { Teardowns().push_back(std::move(teardown)); }

namespace {

// Keeps the real time per iteration of every run, and prints the ratios once all benchmarks are
// done. With --benchmark_repetitions the median stands for the benchmark, which makes the ratios
// far steadier on a busy machine.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colour only on a terminal; a custom display reporter does not see --benchmark_color.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const std::string name = run.run_name.str();
      if (!median && mFromMedian.count(name) > 0) continue;
      mNanosecondsPerIteration[name] = run.GetAdjustedRealTime() *
                                       benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                                       benchmark::GetTimeUnitMultiplier(run.time_unit);
      // A time a benchmark counts itself (its process's processor time, say) can be compared too,
      // under the run's name and the counter's.
      for (const auto& counter : run.counters) {
        const std::string& counterName = counter.first;
        if (counterName.size() > 3 && counterName.compare(counterName.size() - 3, 3, "_us") == 0) {
          mNanosecondsPerIteration[name + ":" + counterName] = counter.second.value * 1000.0;
        }
      }
      if (median) mFromMedian.insert(name);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& measurement : Measurements()) mNanosecondsPerIteration[measurement.first] = measurement.second;
    bool headerPrinted = false;
    for (const Ratio& ratio : Ratios()) {
      const auto measured = mNanosecondsPerIteration.find(ratio.measured);
      const auto reference = mNanosecondsPerIteration.find(ratio.reference);
      if (measured == mNanosecondsPerIteration.end() || reference == mNanosecondsPerIteration.end()) continue;
      if (!headerPrinted) {
        std::printf("\nRatios (real time per iteration unless a counter is named, this run; medians when repeated):\n");
        headerPrinted = true;
      }
      std::printf("  %-40s / %-40s = %6.2f  (%+.1f ns)  %s\n", ratio.measured.c_str(), ratio.reference.c_str(),
                  measured->second / reference->second, measured->second - reference->second, ratio.meaning.c_str());
    }
    std::fflush(stdout);
  }

 private:
  std::map<std::string, double> mNanosecondsPerIteration;
  std::set<std::string> mFromMedian;
};

}  // namespace
}  // namespace qzsso_bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qzsso_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (auto teardown = qzsso_bench::Teardowns().rbegin(); teardown != qzsso_bench::Teardowns().rend(); ++teardown) {
    (*teardown)();
  }
  return 0;
}
