// What a forwarded call through the public API costs over the plug-in's own work: the facade
// through the real shared library, against direct calls on the same plug-in's interfaces, from one
// thread and from eight. The plug-in is the sample plug-in, whose factory hands out shared
// interfaces without a lock of its own, as a real plug-in's would.
#include <dlfcn.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>

#include <benchmark/benchmark.h>

#include <QzSSOServices/ISSOClient.h>
#include <QzSSOServices/ISSOClientFactory.h>
#include <QzSSOServices/WebServicesManager.h>

#include "benchmarks/BenchmarkRatios.h"
#include "support/TestTree.h"

namespace {

using Quenthal::SSOServices::ISSOClient;
using Quenthal::SSOServices::ISSOClientFactory;
using Quenthal::WebServices::WebServicesManager;

using EntryPoint = std::shared_ptr<ISSOClientFactory> (*)();

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The sample plug-in installed in a temporary tree and loaded by the library, as a host sees it;
// plus the plug-in's own factory and client, reached through its entry point as the library
// reaches them. Set up once for the process, on first use.
class LoadedPlugin {
 public:
  static LoadedPlugin& Get() {
    static LoadedPlugin* plugin = new LoadedPlugin();
    return *plugin;
  }

  // Empty when the library could not load the plug-in.
  const std::string& Error() const { return mError; }
  ISSOClientFactory& Factory() { return *mFactory; }
  ISSOClient& Client() { return *mClient; }

 private:
  LoadedPlugin() {
    const std::string appDirectory = mTree.Path("apps");
    const std::string configDirectory = mTree.Path("config");
    const std::string plugin = QZSSO_BENCH_SAMPLE_PLUGIN;
    // The server application that names the plug-in, and the client configuration leading to it.
    const std::string bundle =
        qzsso_test::MakeAppBundle(appDirectory, "QzSSO-v2.app", "QzSSO-v2", "com.quenthal.QzSSO-v2");
    qzsso_test::WriteFile(
        bundle + "/SSOVersionCompatibility.config",
        qzsso_test::CompatibilityConfigJson({{boost::filesystem::path(plugin).filename().string(),
                                              boost::filesystem::path(plugin).parent_path().string(), "1.0.0"}}));
    qzsso_test::WriteFile(configDirectory + "/SSOClient.config",
                          "{\"ssoServer\": {\"searchPaths\": \"" + appDirectory + "\"}}");
    // An empty working directory, so that no configuration lying beside the program is found.
    qzsso_test::MakeDirs(mTree.Path("cwd"));
    if (chdir(mTree.Path("cwd").c_str()) != 0) {
      mError = "cannot enter the temporary working directory";
      return;
    }

    WebServicesManager::SetSupportFileSearchPaths(Wide(configDirectory).c_str());
    WebServicesManager().IsLoggedIn();  // the process's first request loads the plug-in
    void* handle = dlopen(plugin.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
      mError = "the library did not load the sample plug-in from " + plugin;
      return;
    }
    void* entryPoint = dlsym(handle, "_Z19GetSSOClientFactoryv");
    if (entryPoint == nullptr) {
      mError = "the sample plug-in lacks its entry point";
      return;
    }
    mFactory = reinterpret_cast<EntryPoint>(entryPoint)();
    if (!mFactory) {
      mError = "the sample plug-in's entry point gave no factory";
      return;
    }
    mClient = mFactory->GetSSOClient();
    if (!mClient) mError = "the sample plug-in offers no client";
  }

  qzsso_test::TempDir mTree;
  std::string mError;
  std::shared_ptr<ISSOClientFactory> mFactory;
  std::shared_ptr<ISSOClient> mClient;
};

LoadedPlugin* PluginOrSkip(benchmark::State& state) {
  LoadedPlugin& plugin = LoadedPlugin::Get();
  if (!plugin.Error().empty()) {
    state.SkipWithError(plugin.Error().c_str());
    return nullptr;
  }
  return &plugin;
}

// Stands for the manager's lock in the yardstick: one process-wide recursive mutex, as the
// library's, shared by all threads of a run.
std::recursive_mutex& BudgetMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// The plug-in's own work: one virtual call on the client.
void BM_DirectIsLoggedIn(benchmark::State& state) {
  LoadedPlugin* plugin = PluginOrSkip(state);
  if (plugin == nullptr) return;
  ISSOClient& client = plugin->Client();
  for (auto _ : state) {
    benchmark::DoNotOptimize(client.IsLoggedIn());
  }
}
BENCHMARK(BM_DirectIsLoggedIn);

// What a facade call may cost: one lock, one factory call (which hands out one shared-pointer
// copy), then the plug-in's own work.
void BM_LockFactoryCallIsLoggedIn(benchmark::State& state) {
  LoadedPlugin* plugin = PluginOrSkip(state);
  if (plugin == nullptr) return;
  ISSOClientFactory& factory = plugin->Factory();
  for (auto _ : state) {
    std::shared_ptr<ISSOClient> client;
    {
      std::lock_guard<std::recursive_mutex> lock(BudgetMutex());
      client = factory.GetSSOClient();
    }
    benchmark::DoNotOptimize(client->IsLoggedIn());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LockFactoryCallIsLoggedIn)->UseRealTime()->Threads(1)->Threads(8);

// The same call through the public API of the shared library.
void BM_FacadeIsLoggedIn(benchmark::State& state) {
  LoadedPlugin* plugin = PluginOrSkip(state);
  if (plugin == nullptr) return;
  const WebServicesManager manager;
  for (auto _ : state) {
    benchmark::DoNotOptimize(manager.IsLoggedIn());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FacadeIsLoggedIn)->UseRealTime()->Threads(1)->Threads(8);

// A call that writes into the host's buffer and takes the plug-in's own lock: the yardstick.
void BM_LockFactoryCallGetUserName(benchmark::State& state) {
  LoadedPlugin* plugin = PluginOrSkip(state);
  if (plugin == nullptr) return;
  ISSOClientFactory& factory = plugin->Factory();
  wchar_t name[64] = {};
  for (auto _ : state) {
    std::shared_ptr<ISSOClient> client;
    {
      std::lock_guard<std::recursive_mutex> lock(BudgetMutex());
      client = factory.GetSSOClient();
    }
    benchmark::DoNotOptimize(client->GetUserName(name, 64));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LockFactoryCallGetUserName)->UseRealTime()->Threads(1)->Threads(8);

// The same through the public API.
void BM_FacadeGetUserName(benchmark::State& state) {
  LoadedPlugin* plugin = PluginOrSkip(state);
  if (plugin == nullptr) return;
  const WebServicesManager manager;
  wchar_t name[64] = {};
  for (auto _ : state) {
    benchmark::DoNotOptimize(manager.GetUserName(name, 64));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FacadeGetUserName)->UseRealTime()->Threads(1)->Threads(8);

// The bare bookkeeping of the budget, without the plug-in: a lock and a shared-pointer copy.
void BM_LockAndSharedPtrCopy(benchmark::State& state) {
  std::recursive_mutex mutex;
  const std::shared_ptr<int> shared = std::make_shared<int>(1);
  for (auto _ : state) {
    std::shared_ptr<int> copy;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex);
      copy = shared;
    }
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_LockAndSharedPtrCopy);

// Multi-threaded runs report real time over all threads' calls: the inverse of the aggregate
// rate, so that a ratio below 1 between 8 threads and 1 means more calls per second in all.
const bool kFacadeOverBudget = qzsso_bench::RegisterRatio("BM_FacadeIsLoggedIn/real_time/threads:1",
                                                          "BM_LockFactoryCallIsLoggedIn/real_time/threads:1",
                                                          "facade over one lock + factory call + call (goal <= 1.2)");
const bool kFacadeOverDirect = qzsso_bench::RegisterRatio("BM_FacadeIsLoggedIn/real_time/threads:1",
                                                          "BM_DirectIsLoggedIn", "facade over the plug-in's own call");
const bool kBudgetOverDirect =
    qzsso_bench::RegisterRatio("BM_LockFactoryCallIsLoggedIn/real_time/threads:1", "BM_DirectIsLoggedIn",
                               "the budget over the plug-in's own call");
const bool kUserNameOverBudget = qzsso_bench::RegisterRatio(
    "BM_FacadeGetUserName/real_time/threads:1", "BM_LockFactoryCallGetUserName/real_time/threads:1",
    "GetUserName: facade over lock + factory call + call (goal <= 1.2)");
const bool kUserNameThreads =
    qzsso_bench::RegisterRatio("BM_FacadeGetUserName/real_time/threads:8", "BM_FacadeGetUserName/real_time/threads:1",
                               "GetUserName, 8 threads over 1, time per call in all (1/x: aggregate speed-up)");
const bool kUserName8OverBudget = qzsso_bench::RegisterRatio(
    "BM_FacadeGetUserName/real_time/threads:8", "BM_LockFactoryCallGetUserName/real_time/threads:8",
    "GetUserName from 8 threads: facade over lock + factory call + call");
const bool kIsLoggedInThreads =
    qzsso_bench::RegisterRatio("BM_FacadeIsLoggedIn/real_time/threads:8", "BM_FacadeIsLoggedIn/real_time/threads:1",
                               "IsLoggedIn, 8 threads over 1, time per call in all");
const bool kIsLoggedIn8OverBudget = qzsso_bench::RegisterRatio(
    "BM_FacadeIsLoggedIn/real_time/threads:8", "BM_LockFactoryCallIsLoggedIn/real_time/threads:8",
    "IsLoggedIn from 8 threads: facade over lock + factory call + call");

}  // namespace
