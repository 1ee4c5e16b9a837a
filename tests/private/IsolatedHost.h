// A host whose every platform answer points into a fresh temporary folder, with a fresh client
// manager, so that nothing installed on the machine takes part in a test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Shared/StdUtil/StdPlatformOverride.h"
#include "Shared/StdUtil/StdStringUtil.h"
#include "WebServicesCore/QzSSOServices/ClientManager/SSOClientManager.h"
#include "support/TestTree.h"

namespace qzsso_test {

inline std::wstring Wide(const std::string& text) { return Quenthal::StdUtil::StdStringUtil::Utf8ToWString(text); }

// Layout of the temporary folder:
//   host/bin/host        the host's executable (its directory is a flat main bundle)
//   programs/            where applications are looked up by identifier (empty)
//   appdata/             the user's application-support folder
//   libsupport/          the machine-wide application-support folder
//   cwd/                 the current directory during the test
class IsolatedHost {
 public:
  IsolatedHost() {
    using Quenthal::StdUtil::StdGeneralUtil::PlatformPath;
    using Quenthal::StdUtil::StdGeneralUtil::ScopedPlatformOverride;
    WriteFile(ExecutableFile(), "");
    MakeDirs(mRoot.Path("programs"));
    MakeDirs(AppData());
    MakeDirs(LibraryAppSupport());
    MakeDirs(mRoot.Path("cwd"));
    mOverrides.push_back(
        std::make_unique<ScopedPlatformOverride>(PlatformPath::kExecutableFile, Wide(ExecutableFile())));
    mOverrides.push_back(
        std::make_unique<ScopedPlatformOverride>(PlatformPath::kProgramFiles, Wide(mRoot.Path("programs"))));
    mOverrides.push_back(std::make_unique<ScopedPlatformOverride>(PlatformPath::kAppData, Wide(AppData())));
    mOverrides.push_back(
        std::make_unique<ScopedPlatformOverride>(PlatformPath::kLibraryAppSupport, Wide(LibraryAppSupport())));
    mCurrentDirectory = std::make_unique<CurrentDirectoryScope>(mRoot.Path("cwd"));
    // Whatever an earlier test located is forgotten with the manager that held it.
    SSOClientManager::Uninitialize();
  }
  ~IsolatedHost() { SSOClientManager::Uninitialize(); }
  IsolatedHost(const IsolatedHost&) = delete;
  IsolatedHost& operator=(const IsolatedHost&) = delete;

  std::string Path(const std::string& relative) const { return mRoot.Path(relative); }
  std::string ExecutableFile() const { return mRoot.Path("host/bin/host"); }
  std::string ExecutableDir() const { return mRoot.Path("host/bin"); }
  std::string AppData() const { return mRoot.Path("appdata"); }
  std::string LibraryAppSupport() const { return mRoot.Path("libsupport"); }
  // The last directory on the server application's search list.
  std::string ServerAppDir() const { return mRoot.Path("libsupport/Quenthal/QzSSO"); }

 private:
  TempDir mRoot;
  std::vector<std::unique_ptr<Quenthal::StdUtil::StdGeneralUtil::ScopedPlatformOverride>> mOverrides;
  std::unique_ptr<CurrentDirectoryScope> mCurrentDirectory;
};

}  // namespace qzsso_test
