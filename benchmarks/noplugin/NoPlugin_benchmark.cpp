// A forwarded call in a process where no plug-in is installed, after the first call, which ran
// the searches and failed: its cost per call, and the memory a long run of such calls leaves.
// Its own program, since a process that has loaded a plug-in once keeps its logger.
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include <benchmark/benchmark.h>

#include <QzSSOServices/WebServicesManager.h>

#include "benchmarks/BenchmarkRatios.h"
#include "support/TestTree.h"

namespace {

using Quenthal::WebServices::WebServicesManager;

// An empty working directory and no host directories: nothing to find anywhere. The first call
// runs the searches, fails, and prints the queue; that is not what is measured.
class NoPluginProcess {
 public:
  static NoPluginProcess& Get() {
    static NoPluginProcess* process = new NoPluginProcess();
    return *process;
  }
  const std::string& Error() const { return mError; }

 private:
  NoPluginProcess() {
    if (chdir(mTree.Path().c_str()) != 0) {
      mError = "cannot enter the temporary working directory";
      return;
    }
    wchar_t name[64] = {};
    if (WebServicesManager().GetUserName(name, 64) != 0) mError = "a plug-in answered";
  }

  qzsso_test::TempDir mTree;
  std::string mError;
};

// Resident memory in KiB, from /proc/self/statm.
long ResidentKiB() {
  long pages = 0;
  long resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
  std::fclose(statm);
  return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

void BM_NoPluginGetUserName(benchmark::State& state) {
  if (!NoPluginProcess::Get().Error().empty()) {
    state.SkipWithError(NoPluginProcess::Get().Error().c_str());
    return;
  }
  const WebServicesManager manager;
  wchar_t name[64] = {};
  for (auto _ : state) {
    benchmark::DoNotOptimize(manager.GetUserName(name, 64));
  }
}
BENCHMARK(BM_NoPluginGetUserName);

// The given number of calls in one go; the counters give the resident memory before and the
// growth over the run. After the first thousand or so calls nothing should grow.
void BM_NoPluginMemory(benchmark::State& state) {
  if (!NoPluginProcess::Get().Error().empty()) {
    state.SkipWithError(NoPluginProcess::Get().Error().c_str());
    return;
  }
  const WebServicesManager manager;
  wchar_t name[64] = {};
  // A first stretch fills the library's bounded structures; what grows after it is a leak.
  for (int call = 0; call < 10000; ++call) benchmark::DoNotOptimize(manager.GetUserName(name, 64));
  const long before = ResidentKiB();
  for (auto _ : state) {
    for (long long call = 0; call < state.range(0); ++call) {
      benchmark::DoNotOptimize(manager.GetUserName(name, 64));
    }
  }
  const long after = ResidentKiB();
  state.counters["rss_kib"] = static_cast<double>(before);
  state.counters["rss_growth_kib"] = static_cast<double>(after - before);
}
BENCHMARK(BM_NoPluginMemory)->Arg(10000000)->Iterations(1)->Unit(benchmark::kSecond);

// The floor of a call that must look at the manager's state: one lock of a recursive mutex.
void BM_RecursiveLock(benchmark::State& state) {
  std::recursive_mutex mutex;
  for (auto _ : state) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RecursiveLock);

const bool kNoPluginOverLock = qzsso_bench::RegisterRatio("BM_NoPluginGetUserName", "BM_RecursiveLock",
                                                          "no-plug-in call over one lock (goal: call <= 200 ns)");

}  // namespace
