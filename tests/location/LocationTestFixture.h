// A path resolver over a temporary installation: the host application, the standard folders and
// the working directory all point into one temporary tree, and every message is recorded.
#pragma once

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/system/error_code.hpp>

#include "Shared/StdUtil/StdPlatformOverride.h"
#include "Shared/StdUtil/StdStringUtil.h"
#include "Shared/StdUtil/StdVersion.h"
#include "WebServicesCore/QzSSOServices/Location/SSOPathResolver.h"
#include "support/TestTree.h"

namespace qzsso_location_test {

using Quenthal::Log::LogLevel;
using Message = std::pair<std::wstring, LogLevel>;
using Messages = std::vector<Message>;
using PlatformPath = Quenthal::StdUtil::StdGeneralUtil::PlatformPath;
using ScopedPlatformOverride = Quenthal::StdUtil::StdGeneralUtil::ScopedPlatformOverride;

constexpr LogLevel kError = Quenthal::Log::kLogLevelError;
constexpr LogLevel kWarning = Quenthal::Log::kLogLevelWarning;
constexpr LogLevel kInfo = Quenthal::Log::kLogLevelInfo;

inline std::wstring W(const std::string& text) { return Quenthal::StdUtil::StdStringUtil::Utf8ToWString(text); }

// The text the resolver shows for a file-system query that failed with the error number.
inline std::wstring QueryFailure(const std::string& path, int errorNumber) {
  return L"Failed to query " + W(path) + L". Error: " +
         W(boost::system::error_code(errorNumber, boost::system::system_category()).message());
}

inline std::string MakeDir(const std::string& path) {
  qzsso_test::MakeDirs(path);
  return path;
}

class LocationTest : public ::testing::Test {
 protected:
  // Layout of the tree:
  //   host/Host.app/Contents/MacOS/Host   the running executable, inside the host's main bundle
  //   LibrarySupport/, Applications/, AppData/   the standard folders
  //   cwd/                                 the working directory
  LocationTest()
      : mExecutableOverride(PlatformPath::kExecutableFile, W(Path("host/Host.app/Contents/MacOS/Host"))),
        mLibrarySupportOverride(PlatformPath::kLibraryAppSupport, W(MakeDir(Path("LibrarySupport")))),
        mProgramFilesOverride(PlatformPath::kProgramFiles, W(MakeDir(Path("Applications")))),
        mAppDataOverride(PlatformPath::kAppData, W(MakeDir(Path("AppData")))),
        mWorkingDirectory(MakeDir(Path("cwd"))) {
    qzsso_test::WriteFile(Path("host/Host.app/Contents/MacOS/Host"), "#!/bin/sh\n");
    MakeDir(Path("host/Host.app/Contents/Resources"));
  }

  std::string Path(const std::string& relative) const { return mTree.Path(relative); }

  std::string ExeDir() const { return Path("host/Host.app/Contents/MacOS"); }
  std::string BundleDir() const { return Path("host"); }
  std::string HostResources() const { return Path("host/Host.app/Contents/Resources"); }
  std::string HostHelpers() const { return Path("host/Host.app/Contents/Helpers"); }
  std::string HostFrameworks() const { return Path("host/Host.app/Contents/Frameworks"); }
  std::string AppSupportFolder() const { return Path("LibrarySupport/Quenthal/QzSSO"); }

  // The directories of the client config search as logged, with the host's search directories.
  std::wstring ClientConfigSearchList(const std::vector<std::string>& supportPaths = {}) const {
    std::wstring list = W(BundleDir()) + L"\n" + W(ExeDir()) +
                        L"\n%SSOServicesModulePath%\n%SSOServicesFrameworkPath%\n" + W(HostResources());
    for (const std::string& supportPath : supportPaths) list += L"\n" + W(supportPath);
    return list + L"\n%SSOServicesFrameworkResourcesPath%";
  }

  // What a client config search that finds nothing logs.
  Messages NoClientConfigMessages() const {
    return {{L"Searching for client config file SSOClient.config in the following paths:\n" + ClientConfigSearchList(),
             kInfo},
            {L"Failed to find client config file SSOClient.config in the following paths:\n" + ClientConfigSearchList(),
             kWarning}};
  }

  // The directories of the server application search as logged.
  std::wstring ServerAppSearchList(const std::vector<std::string>& searchPaths = {}) const {
    std::wstring list = L"%SSOServicesModulePath%\n%SSOServicesFrameworkPath%\n" + W(ExeDir());
    for (const std::string& searchPath : searchPaths) list += L"\n" + W(searchPath);
    return list + L"\n" + W(HostHelpers()) + L"\n" + W(AppSupportFolder());
  }

  Messages ServerAppNotFoundMessages(const std::vector<std::string>& searchPaths = {}) const {
    return {{L"Searching for SSO server app QzSSO-v2.app in the following paths:\n" + ServerAppSearchList(searchPaths),
             kInfo},
            {L"Failed to find SSO server app QzSSO-v2.app in search paths. Searching for the app using bundle id "
             L"com.quenthal.QzSSO-v2.",
             kInfo},
            {L"Failed to find SSO server app QzSSO-v2.app in the following paths or using bundle id "
             L"com.quenthal.QzSSO-v2:\n" +
                 ServerAppSearchList(searchPaths),
             kError}};
  }

  Messages ServerAppFoundMessages(const std::string& app, const std::string& executable,
                                  const std::vector<std::string>& searchPaths = {}) const {
    return {{L"Searching for SSO server app QzSSO-v2.app in the following paths:\n" + ServerAppSearchList(searchPaths),
             kInfo},
            {L"Found SSO server app at " + W(app) + L" and executable at " + W(executable), kInfo}};
  }

  // Installs the server application in a folder; returns its bundle path.
  std::string InstallServerApp(const std::string& folder) const {
    return qzsso_test::MakeAppBundle(folder, "QzSSO-v2.app", "QzSSO-v2", "com.quenthal.QzSSO-v2", "14.101.1");
  }

  static Messages Concat(std::initializer_list<Messages> parts) {
    Messages all;
    for (const Messages& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }

  Messages TakeMessages() { return std::exchange(mMessages, Messages()); }

  qzsso_test::TempDir mTree;
  ScopedPlatformOverride mExecutableOverride;
  ScopedPlatformOverride mLibrarySupportOverride;
  ScopedPlatformOverride mProgramFilesOverride;
  ScopedPlatformOverride mAppDataOverride;
  qzsso_test::CurrentDirectoryScope mWorkingDirectory;
  Messages mMessages;
  SSOPathResolver mResolver{Quenthal::StdUtil::StdVersion("14.101.1.1801"),
                            [this](std::wstring message, LogLevel level) { mMessages.emplace_back(message, level); }};
};

}  // namespace qzsso_location_test
