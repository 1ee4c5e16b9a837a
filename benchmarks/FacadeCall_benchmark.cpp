// What a forwarded call through the public API costs over the plug-in's own work: the facade
// through the real shared library, against direct calls on the same plug-in's interfaces.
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
#include "facades/recording/Recorder.h"
#include "support/TestTree.h"

namespace {

using Quenthal::SSOServices::ISSOClient;
using Quenthal::SSOServices::ISSOClientFactory;
using Quenthal::WebServices::WebServicesManager;

using EntryPoint = std::shared_ptr<ISSOClientFactory> (*)();

// The recording plug-in installed in a temporary tree and loaded by the library, as a host sees
// it; plus the plug-in's own factory and client, reached through its entry point as the library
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
  Recorder& Records() { return *mRecorder; }

 private:
  LoadedPlugin() {
    const std::string appDirectory = mTree.Path("apps");
    const std::string configDirectory = mTree.Path("config");
    const std::string plugin = QZSSO_RECORDING_PLUGIN_PATH;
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

    WebServicesManager::SetSupportFileSearchPaths(recording::Wide(configDirectory).c_str());
    WebServicesManager().IsLoggedIn();  // the process's first request loads the plug-in
    void* handle = dlopen(plugin.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
      mError = "the library did not load the recording plug-in from " + plugin;
      return;
    }
    void* recorder = dlsym(handle, QZSSO_TEST_RECORDER_SYMBOL);
    void* entryPoint = dlsym(handle, "_Z19GetSSOClientFactoryv");
    if (recorder == nullptr || entryPoint == nullptr) {
      mError = "the recording plug-in lacks its recorder or its entry point";
      return;
    }
    mRecorder = reinterpret_cast<QzSSOTestRecorderFunction>(recorder)();
    mFactory = reinterpret_cast<EntryPoint>(entryPoint)();
    if (!mFactory) {
      mError = "the recording plug-in's entry point gave no factory";
      return;
    }
    mClient = mFactory->GetSSOClient();
    if (!mClient) mError = "the recording plug-in offers no client";
  }

  qzsso_test::TempDir mTree;
  std::string mError;
  Recorder* mRecorder = nullptr;
  std::shared_ptr<ISSOClientFactory> mFactory;
  std::shared_ptr<ISSOClient> mClient;
};

// The plug-in records every call it gets; forgetting them now and then, outside the timing,
// keeps its memory and the cost of recording the same in every benchmark. The count is kept here:
// the state's own count does not advance inside the loop.
class RecordClearer {
 public:
  RecordClearer(benchmark::State& state, Recorder& recorder) : mState(state), mRecorder(recorder) {}
  void AfterCall() {
    if (++mCalls % kCallsBetweenClears != 0) return;
    mState.PauseTiming();
    mRecorder.Clear();
    mState.ResumeTiming();
  }

 private:
  static constexpr long long kCallsBetweenClears = 4096;
  benchmark::State& mState;
  Recorder& mRecorder;
  long long mCalls = 0;
};

LoadedPlugin* PluginOrSkip(benchmark::State& state) {
  LoadedPlugin& plugin = LoadedPlugin::Get();
  if (!plugin.Error().empty()) {
    state.SkipWithError(plugin.Error().c_str());
    return nullptr;
  }
  return &plugin;
}

// The plug-in's own work: one virtual call on the client.
void BM_DirectIsLoggedIn(benchmark::State& state) {
  LoadedPlugin* plugin = PluginOrSkip(state);
  if (plugin == nullptr) return;
  ISSOClient& client = plugin->Client();
  RecordClearer clearer(state, plugin->Records());
  for (auto _ : state) {
    benchmark::DoNotOptimize(client.IsLoggedIn());
    clearer.AfterCall();
  }
}
BENCHMARK(BM_DirectIsLoggedIn);

// What a facade call may cost: one lock, one factory call (which hands out one shared-pointer
// copy), then the plug-in's own work.
void BM_LockFactoryCallIsLoggedIn(benchmark::State& state) {
  LoadedPlugin* plugin = PluginOrSkip(state);
  if (plugin == nullptr) return;
  ISSOClientFactory& factory = plugin->Factory();
  RecordClearer clearer(state, plugin->Records());
  std::recursive_mutex mutex;
  for (auto _ : state) {
    std::shared_ptr<ISSOClient> client;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex);
      client = factory.GetSSOClient();
    }
    benchmark::DoNotOptimize(client->IsLoggedIn());
    clearer.AfterCall();
  }
}
BENCHMARK(BM_LockFactoryCallIsLoggedIn);

// The same call through the public API of the shared library.
void BM_FacadeIsLoggedIn(benchmark::State& state) {
  LoadedPlugin* plugin = PluginOrSkip(state);
  if (plugin == nullptr) return;
  const WebServicesManager manager;
  RecordClearer clearer(state, plugin->Records());
  for (auto _ : state) {
    benchmark::DoNotOptimize(manager.IsLoggedIn());
    clearer.AfterCall();
  }
}
BENCHMARK(BM_FacadeIsLoggedIn);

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

const bool kFacadeOverBudget = qzsso_bench::RegisterRatio("BM_FacadeIsLoggedIn", "BM_LockFactoryCallIsLoggedIn",
                                                          "facade over one lock + factory call + call (about 1)");
const bool kFacadeOverDirect =
    qzsso_bench::RegisterRatio("BM_FacadeIsLoggedIn", "BM_DirectIsLoggedIn", "facade over the plug-in's own call");
const bool kBudgetOverDirect = qzsso_bench::RegisterRatio("BM_LockFactoryCallIsLoggedIn", "BM_DirectIsLoggedIn",
                                                          "the budget over the plug-in's own call");

}  // namespace
