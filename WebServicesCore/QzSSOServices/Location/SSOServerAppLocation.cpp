// Locating the SSO server application along its search list or by its bundle identifier.
#include <string>
#include <vector>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdLookupMemo.h"
#include "Shared/StdUtil/StdStringUtil.h"
#include "WebServicesCore/QzSSOServices/Location/SSOMessageFormat.h"
#include "WebServicesCore/QzSSOServices/Location/SSOPathResolver.h"
#include "WebServicesCore/QzSSOServices/Location/SSOScopedFlag.h"

namespace SSO = Quenthal::SSO;
namespace StdGeneralUtil = Quenthal::StdUtil::StdGeneralUtil;
namespace StdStringUtil = Quenthal::StdUtil::StdStringUtil;
using Quenthal::Log::kLogLevelError;
using Quenthal::Log::kLogLevelInfo;
using Quenthal::StdUtil::StdLookupMemo::ScopedLookupMemo;

namespace {

constexpr const wchar_t* kSearchingMessage = L"Searching for SSO server app %1% in the following paths:\n%2%";
constexpr const wchar_t* kFoundMessage = L"Found SSO server app at %1% and executable at %2%";
constexpr const wchar_t* kTryingBundleIdMessage =
    L"Failed to find SSO server app %1% in search paths. Searching for the app using bundle id %2%.";
constexpr const wchar_t* kNotFoundMessage =
    L"Failed to find SSO server app %1% in the following paths or using bundle id %2%:\n%3%";

}  // namespace

bool SSOPathResolver::LocateSSOServerApp() {
  const ScopedLookupMemo memo;
  if (!mSSOServerAppPath.empty()) {
    return true;
  }
  // While this runs, the server-application variables stay unexpanded (GetPathFromPathVariable),
  // also in "searchPaths" when the configuration is read below.
  const SSO::ScopedFlag locating(mLocatingSSOServerApp);
  if (mClientConfigLoadState == NotLoaded) {
    LoadClientConfigFile();
  }
  const SSOClientConfig::SSOServer& server = mClientConfig.ssoServer;

  std::vector<std::wstring> searchPaths{L"%SSOServicesModulePath%", L"%SSOServicesFrameworkPath%", L"%ExePath%"};
  searchPaths.insert(searchPaths.end(), server.searchPaths.begin(), server.searchPaths.end());
  searchPaths.push_back(L"%BundleHelpers%");
  searchPaths.push_back(L"%LibraryAppSupport%/Quenthal/QzSSO");
  ExpandPathVariables(searchPaths);

  const std::wstring searched = StdStringUtil::Join(searchPaths, L"\n");
  Log(SSO::FormatMessage(kSearchingMessage, server.appName, searched), kLogLevelInfo);
  if (server.appName.empty()) {
    return false;
  }

  std::wstring found;
  if (QuerySearchFile(server.appName, searchPaths, found, &SSOPathResolver::QueryTrustedServerApp)) {
    mSSOServerAppPath = found;
    Log(SSO::FormatMessage(kFoundMessage, mSSOServerAppPath, GetSSOServerAppExeFile()), kLogLevelInfo);
    return true;
  }
  Log(SSO::FormatMessage(kTryingBundleIdMessage, server.appName, server.bundleId), kLogLevelInfo);

  if (!server.bundleId.empty()) {
    const std::wstring registered = StdGeneralUtil::GetBundleFile(server.bundleId);
    if (!registered.empty() && QueryTrustedServerApp(registered)) {
      mSSOServerAppPath = registered;
      Log(SSO::FormatMessage(kFoundMessage, mSSOServerAppPath, GetSSOServerAppExeFile()), kLogLevelInfo);
      return true;
    }
  }
  Log(SSO::FormatMessage(kNotFoundMessage, server.appName, server.bundleId, searched), kLogLevelError);
  return false;
}

std::wstring SSOPathResolver::GetSSOServerAppExeFile() {
  const ScopedLookupMemo memo;
  if (mSSOServerAppPath.empty()) {
    LocateSSOServerApp();
  }
  if (mSSOServerAppPath.empty()) {
    return std::wstring();
  }
  return StdGeneralUtil::GetBundleExecutableFilePathInBundleFile(mSSOServerAppPath);
}
