// The resolver's path variables and the expansion of path templates with them.
#include <string>
#include <utility>
#include <vector>

#include <cwchar>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdStringUtil.h"
#include "WebServicesCore/QzSSOServices/Location/SSOConstants.h"
#include "WebServicesCore/QzSSOServices/Location/SSOPathResolver.h"

namespace StdGeneralUtil = Quenthal::StdUtil::StdGeneralUtil;
namespace StdStringUtil = Quenthal::StdUtil::StdStringUtil;

namespace {

std::wstring ServerAppBundle(const std::wstring& serverAppPath) { return serverAppPath; }

// Variables whose values are taken from the located server application.
struct ServerAppVariable {
  const wchar_t* name;
  std::wstring (*derive)(const std::wstring& serverAppPath);
};

const ServerAppVariable kServerAppVariables[] = {
    {L"SSOServerAppPath", ServerAppBundle},
    {L"SSOServerAppExeDirPath", StdGeneralUtil::GetBundleExecutableDirPathInBundleFile},
    {L"SSOServerAppExeFile", StdGeneralUtil::GetBundleExecutableFilePathInBundleFile},
    {L"SSOServerAppContentsPath", StdGeneralUtil::GetBundleContentsDirPathInBundleFile},
    {L"SSOServerAppFrameworksPath", StdGeneralUtil::GetBundleFrameworksDirPathInBundleFile},
    {L"SSOServerAppPluginsPath", StdGeneralUtil::GetBundlePluginsDirPathInBundleFile},
    {L"SSOServerAppResourcesPath", StdGeneralUtil::GetBundleResourcesDirPathInBundleFile},
};

// wcscasecmp, as the general variables compare: the same folding whatever the global C++ locale.
bool NameIs(const std::wstring& name, const wchar_t* variable) {
  return name.find(L'\0') == std::wstring::npos && wcscasecmp(name.c_str(), variable) == 0;
}

}  // namespace

bool SSOPathResolver::ExpandPathVariables(std::wstring& path) {
  StdGeneralUtil::ExpandVariables(
      path, [this](std::wstring name, std::wstring& value) { return ExpandPathVariablesProc(std::move(name), value); });
  path = StdGeneralUtil::CleanPath(path);
  return true;
}

bool SSOPathResolver::ExpandPathVariables(std::vector<std::wstring>& paths) {
  StdGeneralUtil::ExpandPathVariables(paths, [this](std::wstring name, std::wstring& value) {
    return ExpandPathVariablesProc(std::move(name), value);
  });
  StdStringUtil::RemoveDuplicates(paths, false);
  return true;
}

bool SSOPathResolver::ExpandPathVariablesProc(std::wstring name, std::wstring& value) {
  value = GetPathFromPathVariable(name);
  return !value.empty();
}

std::wstring SSOPathResolver::GetPathFromPathVariable(const std::wstring& name) {
  for (const ServerAppVariable& variable : kServerAppVariables) {
    if (!NameIs(name, variable.name)) {
      continue;
    }
    // The server application's own search expands its list with this resolver; locating from
    // inside it would start that search again before any directory had been tried.
    if (mSSOServerAppPath.empty() && !mLocatingSSOServerApp) {
      LocateSSOServerApp();
    }
    return mSSOServerAppPath.empty() ? std::wstring() : variable.derive(mSSOServerAppPath);
  }
  if (NameIs(name, L"SSOServicesModulePath")) {
    return StdGeneralUtil::ParentPath(StdGeneralUtil::GetModuleRealFilePath(Quenthal::SSO::kQzSSOServicesModuleName));
  }
  if (NameIs(name, L"SSOServicesFrameworkPath")) {
    return GetSSOServicesFrameworkPath();
  }
  if (NameIs(name, L"SSOServicesFrameworkResourcesPath")) {
    const std::wstring framework = GetSSOServicesFrameworkFilePath();
    return framework.empty() ? std::wstring() : StdGeneralUtil::GetBundleResourcesDirPathInBundleFile(framework);
  }
  return StdGeneralUtil::GetPathFromPathVariable(name);
}
