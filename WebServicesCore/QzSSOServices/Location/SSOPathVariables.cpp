// The resolver's path variables and the expansion of path templates with them.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <cwchar>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdLookupMemo.h"
#include "Shared/StdUtil/StdStringUtil.h"
#include "WebServicesCore/QzSSOServices/Location/SSOConstants.h"
#include "WebServicesCore/QzSSOServices/Location/SSOPathResolver.h"

namespace StdGeneralUtil = Quenthal::StdUtil::StdGeneralUtil;
namespace StdStringUtil = Quenthal::StdUtil::StdStringUtil;
using Quenthal::StdUtil::StdLookupMemo::ScopedLookupMemo;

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

// Names are kept as written, and a host can expand texts of its own: past this many names the
// values are worked out afresh instead of kept, so that no caller can make the table grow.
constexpr std::size_t kMaxRememberedNames = 64;

template <typename Lookup>
std::wstring Remembered(std::unordered_map<std::wstring, std::wstring>& values, const std::wstring& name,
                        Lookup lookup) {
  const auto known = values.find(name);
  if (known != values.end()) return known->second;
  if (values.size() >= kMaxRememberedNames) return lookup();
  return values.emplace(name, lookup()).first->second;
}

}  // namespace

bool SSOPathResolver::ExpandPathVariables(std::wstring& path) {
  const ScopedLookupMemo memo;
  StdGeneralUtil::ExpandVariables(
      path, [this](std::wstring name, std::wstring& value) { return ExpandPathVariablesProc(std::move(name), value); });
  path = StdGeneralUtil::CleanPath(path);
  return true;
}

bool SSOPathResolver::ExpandPathVariables(std::vector<std::wstring>& paths) {
  const ScopedLookupMemo memo;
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
      ++mServerAppSearchesFromVariables;
      LocateSSOServerApp();
    }
    if (mSSOServerAppPath.empty()) return std::wstring();
    if (mServerAppVariablesPath != mSSOServerAppPath) {
      mServerAppVariableValues.clear();
      mServerAppVariablesPath = mSSOServerAppPath;
    }
    return Remembered(mServerAppVariableValues, name, [&] { return variable.derive(mSSOServerAppPath); });
  }
  return Remembered(mVariableValues, name, [&] { return OtherVariableValue(name); });
}

std::wstring SSOPathResolver::OtherVariableValue(const std::wstring& name) {
  std::wstring value;
  if (NameIs(name, L"SSOServicesModulePath")) {
    value = StdGeneralUtil::ParentPath(StdGeneralUtil::GetModuleRealFilePath(Quenthal::SSO::kQzSSOServicesModuleName));
  } else if (NameIs(name, L"SSOServicesFrameworkPath")) {
    value = GetSSOServicesFrameworkPath();
  } else if (NameIs(name, L"SSOServicesFrameworkResourcesPath")) {
    const std::wstring framework = GetSSOServicesFrameworkFilePath();
    value = framework.empty() ? std::wstring() : StdGeneralUtil::GetBundleResourcesDirPathInBundleFile(framework);
  } else {
    value = StdGeneralUtil::GetPathFromPathVariable(name);
  }
  return value;
}
