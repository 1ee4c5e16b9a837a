// Installs the recording plug-in for facade tests in a temporary tree, and reaches its recorder.
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Shared/StdUtil/StdPlatformOverride.h"
#include "WebServicesCore/QzSSOServices/ClientManager/SSOClientManager.h"
#include "facades/recording/Recorder.h"
#include "support/TestTree.h"

namespace qzsso_test {

inline std::wstring Widen(const std::string& path) { return recording::Wide(path); }

// The files an installation consists of: the server application in the maker's
// application-support folder, carrying the version compatibility file that names the plug-in.
//   <root>/Quenthal/QzSSO/QzSSO-v2.app/SSOVersionCompatibility.config
// Returns the application bundle's path.
inline std::string InstallServerAppWithPlugin(const std::string& appParent, const std::string& pluginPath) {
  const boost::filesystem::path plugin(pluginPath);
  const std::string bundle = MakeAppBundle(appParent, "QzSSO-v2.app", "QzSSO-v2", "com.quenthal.QzSSO-v2");
  WriteFile(bundle + "/SSOVersionCompatibility.config",
            CompatibilityConfigJson({{plugin.filename().string(), plugin.parent_path().string(), "1.0.0"}}));
  return bundle;
}

// While alive, the platform's folders point into an empty temporary tree and the working
// directory is another empty folder, so that nothing outside the test is found. With a plug-in
// path, the tree holds an installation of that plug-in.
//
// The client manager is dropped on entry and on exit: the next facade call creates a fresh one,
// which searches this installation (the plug-in module itself stays loaded for the process).
class FacadeInstallation {
 public:
  explicit FacadeInstallation(const std::string& pluginPath = "")
      : mWorkingDirectory(mCwd.Path()),
        mLibraryAppSupport(Quenthal::StdUtil::StdGeneralUtil::PlatformPath::kLibraryAppSupport,
                           Widen(mRoot.Path("LibraryAppSupport"))),
        mAppData(Quenthal::StdUtil::StdGeneralUtil::PlatformPath::kAppData, Widen(mRoot.Path("AppData"))),
        mProgramFiles(Quenthal::StdUtil::StdGeneralUtil::PlatformPath::kProgramFiles,
                      Widen(mRoot.Path("ProgramFiles"))) {
    MakeDirs(mRoot.Path("LibraryAppSupport"));
    MakeDirs(mRoot.Path("AppData"));
    MakeDirs(mRoot.Path("ProgramFiles"));
    if (!pluginPath.empty()) InstallServerAppWithPlugin(mRoot.Path("LibraryAppSupport/Quenthal/QzSSO"), pluginPath);
    SSOClientManager::Uninitialize();
  }
  ~FacadeInstallation() { SSOClientManager::Uninitialize(); }
  FacadeInstallation(const FacadeInstallation&) = delete;
  FacadeInstallation& operator=(const FacadeInstallation&) = delete;

  // A folder of the tree for a test's own files.
  std::string Path(const std::string& relative) const { return mRoot.Path(relative); }

 private:
  TempDir mRoot;
  TempDir mCwd;
  CurrentDirectoryScope mWorkingDirectory;
  Quenthal::StdUtil::StdGeneralUtil::ScopedPlatformOverride mLibraryAppSupport;
  Quenthal::StdUtil::StdGeneralUtil::ScopedPlatformOverride mAppData;
  Quenthal::StdUtil::StdGeneralUtil::ScopedPlatformOverride mProgramFiles;
};

// The plug-in's recorder. With load false it is found only when the plug-in is already in the
// process (the library loaded it); null otherwise. With load true the plug-in is opened first,
// so that a test can script it before the library loads it: the library's own dlopen then gets
// the same module.
inline Recorder* RecorderOf(const std::string& pluginPath, bool load) {
  void* handle = dlopen(pluginPath.c_str(), RTLD_NOW | (load ? 0 : RTLD_NOLOAD));
  if (handle == nullptr) return nullptr;
  void* symbol = dlsym(handle, QZSSO_TEST_RECORDER_SYMBOL);
  if (symbol == nullptr) throw std::runtime_error("the recording plug-in exports no recorder");
  // The plug-in stays loaded for the process anyway; closing our reference keeps counts honest.
  dlclose(handle);
  return reinterpret_cast<QzSSOTestRecorderFunction>(symbol)();
}

// The calls recorded for one interface, in order.
inline std::vector<RecordedCall> CallsTo(Recorder& recorder, const std::string& interfaceName) {
  std::vector<RecordedCall> calls = recorder.Calls();
  calls.erase(std::remove_if(calls.begin(), calls.end(),
                             [&](const RecordedCall& call) { return call.interfaceName != interfaceName; }),
              calls.end());
  return calls;
}

// How many times the library ran the plug-in's entry point, i.e. started a load.
inline int EntryPointCalls(Recorder& recorder) {
  return static_cast<int>(CallsTo(recorder, "GetSSOClientFactory").size());
}

}  // namespace qzsso_test
