// A host's first call as a whole process, against a process that opens the same plug-in itself:
// the two run in turn, pair by pair, and the medians stand for them. Each installation is a real
// tree laid out like the sample installation; only the size of its compatibility file and the
// number of searched directories change.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <json/json.h>

#include "benchmarks/BenchmarkRatios.h"
#include "support/TestTree.h"

extern char** environ;

namespace {

constexpr const char* kHostExecutable = "qzsso-bench-host";
constexpr const char* kPluginName = "QzSSOSampleClient.so";

// The three entries of the sample installation, then older builds for an earlier library
// version, in shuffled order, spread over a few module directories as real installations do.
std::string CompatibilityFile(int entryCount) {
  std::vector<qzsso_test::CompatibilityEntry> entries{
      {kPluginName, "%SSOServerAppPluginsPath%/QzSSOSampleClient.bundle", "15.0.0.100", "15.0", "15.99"},
      {kPluginName, "%SSOServerAppPluginsPath%/QzSSOSampleClient.bundle", "14.101.2.50", "14.101", "14.199"},
      {kPluginName, "%SSOServerAppPluginsPath%/QzSSOSampleClient.bundle", "14.0.3.7", "14.0", "14.199"}};
  const char* const olderDirectories[] = {"%SSOServerAppPluginsPath%/QzSSOSampleClient.bundle",
                                          "%SSOServerAppFrameworksPath%", "%SSOServerAppResourcesPath%",
                                          "%SSOServerAppPluginsPath%/Retired.bundle"};
  const int older = entryCount - static_cast<int>(entries.size());
  for (int index = 0; index < older; ++index) {
    const int shuffled = static_cast<int>((static_cast<long long>(index) * 7919) % older);
    entries.push_back({kPluginName, olderDirectories[index % 4],
                       "13." + std::to_string(shuffled / 100) + "." + std::to_string(shuffled % 100), "13.0", "13.99"});
  }
  return qzsso_test::CompatibilityConfigJson(entries);
}

// One installation: SampleHost.app with the first-call host, SampleSSOServer.app beside it with
// the sample plug-in, and a host command line.
struct Installation {
  std::vector<std::string> arguments;
  std::string pluginPath;
};

class Installations {
 public:
  static Installations& Get() {
    static Installations* installations = new Installations();
    return *installations;
  }

  const std::string& WorkingDirectory() const { return mWorkingDirectory; }

  // extraDirectories: that many configured server search directories and as many host
  // directories, every one searched before the one that holds what is looked for.
  const Installation& Make(const std::string& name, int entryCount, int extraDirectories) {
    auto existing = mInstallations.find(name);
    if (existing != mInstallations.end()) return existing->second;
    const std::string root = mTree.Path(name);
    const std::string host = root + "/SampleHost.app";
    qzsso_test::WriteFile(host + "/Contents/Info.plist",
                          qzsso_test::InfoPlistXml({{"CFBundleExecutable", kHostExecutable},
                                                    {"CFBundleIdentifier", "com.quenthal.SampleHost"}}));
    qzsso_test::CopyExecutable(QZSSO_BENCH_FIRST_CALL_HOST, host + "/Contents/MacOS/" + kHostExecutable);

    std::string serverParent = root;
    std::string searchPaths = "%BundleDir%";
    std::string hostDirectories;
    std::string configDirectory = host + "/Contents/Resources";
    if (extraDirectories > 0) {
      searchPaths.clear();
      for (int index = 0; index < extraDirectories; ++index) {
        const std::string searchDirectory = root + "/servers/" + std::to_string(index);
        const std::string hostDirectory = root + "/host-dirs/" + std::to_string(index);
        qzsso_test::MakeDirs(searchDirectory);
        qzsso_test::MakeDirs(hostDirectory);
        searchPaths += (index > 0 ? ";" : "") + std::string("%BundleDir%/servers/") + std::to_string(index);
        hostDirectories += (index > 0 ? ";" : "") + hostDirectory;
      }
      serverParent = root + "/servers/" + std::to_string(extraDirectories - 1);
      configDirectory = root + "/host-dirs/" + std::to_string(extraDirectories - 1);
      qzsso_test::MakeDirs(host + "/Contents/Resources");
    }
    qzsso_test::WriteFile(configDirectory + "/SSOClient.config",
                          "{\"ssoServer\": {\"appName\": \"SampleSSOServer.app\", \"exeName\": \"QzSSOSampleServer\", "
                          "\"serverName\": \"Quenthal.SSO.SampleServer\", \"bundleId\": "
                          "\"com.quenthal.SampleSSOServer\", \"searchPaths\": \"" +
                              searchPaths + "\"}}");

    const std::string server = qzsso_test::MakeAppBundle(serverParent, "SampleSSOServer.app", "QzSSOSampleServer",
                                                         "com.quenthal.SampleSSOServer", "2.0.0");
    qzsso_test::MakeDirs(server + "/Contents/Frameworks");
    const std::string pluginBundle = server + "/Contents/PlugIns/QzSSOSampleClient.bundle";
    qzsso_test::WriteFile(pluginBundle + "/Info.plist",
                          qzsso_test::InfoPlistXml({{"CFBundleExecutable", kPluginName},
                                                    {"CFBundleIdentifier", "com.quenthal.QzSSOSampleClient"},
                                                    {"CFBundleVersion", "14.101.2.50"}}));
    qzsso_test::CopyExecutable(QZSSO_BENCH_SAMPLE_PLUGIN, pluginBundle + "/" + kPluginName);
    qzsso_test::WriteFile(server + "/SSOVersionCompatibility.config", CompatibilityFile(entryCount));

    Installation installation;
    installation.arguments.push_back(host + "/Contents/MacOS/" + kHostExecutable);
    if (!hostDirectories.empty()) installation.arguments.push_back(hostDirectories);
    installation.pluginPath = pluginBundle + "/" + kPluginName;
    return mInstallations.emplace(name, installation).first->second;
  }

 private:
  Installations() {
    mWorkingDirectory = mTree.Path("cwd");
    qzsso_test::MakeDirs(mWorkingDirectory);
  }

  qzsso_test::TempDir mTree;
  std::string mWorkingDirectory;
  std::map<std::string, Installation> mInstallations;
};

// Runs the program to its end in an empty working directory, its output thrown away; returns its
// wall time in seconds, or a negative value when it did not exit with 0.
double RunProcess(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, Installations::Get().WorkingDirectory().c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(end - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One pair per iteration, in alternating order so that neither always runs on a warmer machine.
// The table shows the host's time; the direct process's median and the median of the pairs'
// ratios are counters, and both medians go to the ratios at the end.
void RunColdStartPairs(benchmark::State& state, const std::string& name, int entryCount, int extraDirectories) {
  const Installation& installation = Installations::Get().Make(name, entryCount, extraDirectories);
  const std::vector<std::string> direct{QZSSO_BENCH_DIRECT_PLUGIN_HOST, installation.pluginPath};
  std::vector<double> hostTimes;
  std::vector<double> directTimes;
  std::vector<double> pairRatios;
  bool hostFirst = true;
  for (auto _ : state) {
    double hostTime = 0;
    double directTime = 0;
    if (hostFirst) {
      hostTime = RunProcess(installation.arguments);
      directTime = RunProcess(direct);
    } else {
      directTime = RunProcess(direct);
      hostTime = RunProcess(installation.arguments);
    }
    hostFirst = !hostFirst;
    if (hostTime < 0 || directTime < 0) {
      state.SkipWithError(hostTime < 0 ? "the host did not reach the plug-in" : "the direct host failed");
      return;
    }
    state.SetIterationTime(hostTime);
    hostTimes.push_back(hostTime);
    directTimes.push_back(directTime);
    pairRatios.push_back(hostTime / directTime);
  }
  state.counters["direct_ms"] = Median(directTimes) * 1e3;
  state.counters["pair_ratio"] = Median(pairRatios);
  qzsso_bench::RecordMeasurement("cold " + name + " (median)", Median(hostTimes) * 1e9);
  qzsso_bench::RecordMeasurement("cold direct, paired with " + name, Median(directTimes) * 1e9);
}

// What a host pays for linking the library: a program that links it against one that does not,
// in pairs like the first calls.
void BM_LoadLibraryOnly(benchmark::State& state) {
  const std::vector<std::string> linking{QZSSO_BENCH_LINK_ONLY_HOST};
  const std::vector<std::string> empty{QZSSO_BENCH_EMPTY_HOST};
  std::vector<double> linkingTimes;
  std::vector<double> emptyTimes;
  bool linkingFirst = true;
  for (auto _ : state) {
    const double first = RunProcess(linkingFirst ? linking : empty);
    const double second = RunProcess(linkingFirst ? empty : linking);
    const double linkingTime = linkingFirst ? first : second;
    const double emptyTime = linkingFirst ? second : first;
    linkingFirst = !linkingFirst;
    if (linkingTime < 0 || emptyTime < 0) {
      state.SkipWithError("a host failed");
      return;
    }
    state.SetIterationTime(linkingTime);
    linkingTimes.push_back(linkingTime);
    emptyTimes.push_back(emptyTime);
  }
  state.counters["empty_ms"] = Median(emptyTimes) * 1e3;
  qzsso_bench::RecordMeasurement("process linking the library (median)", Median(linkingTimes) * 1e9);
  qzsso_bench::RecordMeasurement("empty C++ process (median)", Median(emptyTimes) * 1e9);
}
BENCHMARK(BM_LoadLibraryOnly)->Iterations(41)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ColdStartSample(benchmark::State& state) { RunColdStartPairs(state, "entries-3", 3, 0); }
void BM_ColdStartEntries100(benchmark::State& state) { RunColdStartPairs(state, "entries-100", 100, 0); }
void BM_ColdStartEntries1000(benchmark::State& state) { RunColdStartPairs(state, "entries-1000", 1000, 0); }
void BM_ColdStartEntries10000(benchmark::State& state) { RunColdStartPairs(state, "entries-10000", 10000, 0); }
void BM_ColdStartDirectories50(benchmark::State& state) { RunColdStartPairs(state, "directories-50", 3, 50); }

BENCHMARK(BM_ColdStartSample)->Iterations(31)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdStartEntries100)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdStartEntries1000)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdStartEntries10000)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdStartDirectories50)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor under a large compatibility file: the JSON library's reader in the mode the library
// uses (comments allowed) parsing the same text and freeing the tree, in this process.
void BM_CompatibilityFileJsonParse(benchmark::State& state) {
  const std::string text = CompatibilityFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Json::Value root;
    Json::Reader reader;
    benchmark::DoNotOptimize(reader.parse(text, root, false));
  }
}
BENCHMARK(BM_CompatibilityFileJsonParse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

const bool kSampleOverDirect =
    qzsso_bench::RegisterRatio("cold entries-3 (median)", "cold direct, paired with entries-3",
                               "sample host's first call over opening the plug-in itself (goal <= 1.2)");
const bool k100Over3 = qzsso_bench::RegisterRatio("cold entries-100 (median)", "cold entries-3 (median)",
                                                  "first call, 100 compatibility entries over 3");
const bool k1000Over3 = qzsso_bench::RegisterRatio("cold entries-1000 (median)", "cold entries-3 (median)",
                                                   "first call, 1,000 compatibility entries over 3 (goal <= 2)");
const bool k10000Over1000 =
    qzsso_bench::RegisterRatio("cold entries-10000 (median)", "cold entries-1000 (median)",
                               "10,000 entries over 1,000 (n log n: about 13; goal: 10,000 entries under 50 ms)");
const bool kLoadOverEmpty =
    qzsso_bench::RegisterRatio("process linking the library (median)", "empty C++ process (median)",
                               "what loading the library costs a host that makes no call");
const bool k1000OverParse =
    qzsso_bench::RegisterRatio("cold entries-1000 (median)", "BM_CompatibilityFileJsonParse/1000",
                               "first call with 1,000 entries over parsing that file alone");
const bool k10000OverParse =
    qzsso_bench::RegisterRatio("cold entries-10000 (median)", "BM_CompatibilityFileJsonParse/10000",
                               "first call with 10,000 entries over parsing that file alone");
const bool kDirectoriesOverNone =
    qzsso_bench::RegisterRatio("cold directories-50 (median)", "cold entries-3 (median)",
                               "50 server search paths + 50 host directories over none (goal <= 1.2)");

}  // namespace
