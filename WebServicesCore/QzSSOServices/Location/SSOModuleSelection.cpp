// Choosing the client plug-in and the OpenSSL module across the default and the local
// version compatibility files.
#include <string>

#include "Shared/StdUtil/StdConsoleOutput.h"
#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdLookupMemo.h"
#include "Shared/StdUtil/StdStringUtil.h"
#include "WebServicesCore/QzSSOServices/Location/SSOMessageFormat.h"
#include "WebServicesCore/QzSSOServices/Location/SSOPathResolver.h"

namespace SSO = Quenthal::SSO;
namespace StdConsoleOutput = Quenthal::StdUtil::StdConsoleOutput;
namespace StdGeneralUtil = Quenthal::StdUtil::StdGeneralUtil;
namespace StdStringUtil = Quenthal::StdUtil::StdStringUtil;
using Quenthal::Log::kLogLevelError;
using Quenthal::Log::kLogLevelInfo;
using Quenthal::StdUtil::StdVersion;
using Quenthal::StdUtil::StdLookupMemo::ScopedLookupMemo;

namespace {

constexpr const wchar_t* kUsingFileMessage =
    L"Using version compatibility file, %1%, client module version %2% for %3%";
constexpr const wchar_t* kSearchingPluginMessage =
    L"Searching for compatible client plugin version for QzSSOServices version %1% in version compatibility file %2%";
constexpr const wchar_t* kFoundPluginMessage =
    L"Found compatible client plugin for QzSSOServices version %1% in version compatibility file: %2%";
constexpr const wchar_t* kNoPluginMessage =
    L"Failed to find compatible client plugin version for QzSSOServices version %1% in version compatibility file "
    L"%2%";
constexpr const wchar_t* kNoPluginFileMessage =
    L"Failed to find compatible client plugin version for QzSSOServices version %1% since version compatibility "
    L"file %2% is not found";
constexpr const wchar_t* kSearchingOverrideMessage = L"Searching for openssl override in client config file %1%";
constexpr const wchar_t* kFoundOverrideMessage = L"Found openssl override in client config file %1% and using it: %2%";
constexpr const wchar_t* kNoOverrideMessage = L"No openssl override specified in client config file %1%";
constexpr const wchar_t* kSearchingOpenSslMessage =
    L"Searching for compatible openssl version for QzSSOServices version %1% in version compatibility file %2%";
constexpr const wchar_t* kFoundOpenSslMessage =
    L"Found compatible openssl version for QzSSOServices version %1% in version compatibility file: %2%";
constexpr const wchar_t* kNoOpenSslMessage =
    L"Failed to find compatible openssl version for QzSSOServices version %1% in version compatibility file %2%";
constexpr const wchar_t* kNoOpenSslFileMessage =
    L"Failed to find compatible openssl version for QzSSOServices version %1% since version compatibility file %2% "
    L"is not found";

constexpr const char* kPluginKey = "ssoClientPlugin";
constexpr const char* kOpenSslKey = "openssl";

// The module file of an entry: its directory and file name joined, in canonical form when it
// exists. Whether it exists is the caller's business.
std::wstring ModuleFile(const std::wstring& directory, const std::wstring& fileName) {
  return StdGeneralUtil::CleanPath(StdGeneralUtil::JoinPath(directory, fileName));
}

}  // namespace

StdVersion SSOPathResolver::BundleVersion(const CompatibilityInfo& entry) const {
  // A refused Info.plist counts as absent: no version.
  if (IsRefusedPath(StdGeneralUtil::GetBundleInfoPlistFilePathInBundleFile(entry.modulePath))) {
    return StdVersion();
  }
  const std::wstring text = StdGeneralUtil::GetPlistValueFromBundle(entry.modulePath, L"CFBundleVersion");
  return StdVersion(StdStringUtil::WcharToString(text));
}

bool SSOPathResolver::GetCompatibleVersion(std::string key, const StdVersion& version, CompatibilityInfo& chosen) {
  const ScopedLookupMemo memo;
  if (mVersionCompatibilityFile.empty()) {
    LocateVersionCompatibilityFile();
  }
  const std::wstring defaultFile = mVersionCompatibilityFile;
  CompatibilityInfo defaultEntry;
  if (!GetCompatibleVersion(defaultFile, key, version, defaultEntry)) {
    return false;
  }
  CompatibilityInfo localEntry;
  if (!GetCompatibleVersion(mLocalVersionCompatibilityFile, key, version, localEntry)) {
    chosen = defaultEntry;
    mCompatibilityChoiceFiles[key] = defaultFile;
    return true;
  }

  const StdVersion defaultBundleVersion = BundleVersion(defaultEntry);
  const StdVersion localBundleVersion = BundleVersion(localEntry);
  StdVersion chosenBundleVersion;
  std::wstring chosenFile;
  if (defaultBundleVersion.Compare(localBundleVersion, -1) > 0) {
    StdConsoleOutput::WriteConsoleLine("Using default version compatibility file");
    StdConsoleOutput::WriteConsoleLine("Client module version:" + defaultBundleVersion.ToString());
    chosen = defaultEntry;
    chosenBundleVersion = defaultBundleVersion;
    chosenFile = defaultFile;
  } else {
    // The local copy wins ties: the host ships it to pin the module it was built with.
    StdConsoleOutput::WriteConsoleLine("Using local version compatibility file");
    StdConsoleOutput::WriteConsoleLine("Client module version:" + localBundleVersion.ToString());
    mVersionCompatibilityFile = mLocalVersionCompatibilityFile;
    chosen = localEntry;
    chosenBundleVersion = localBundleVersion;
    chosenFile = mLocalVersionCompatibilityFile;
  }
  mCompatibilityChoiceFiles[key] = chosenFile;
  Log(SSO::FormatMessage(kUsingFileMessage, chosenFile, StdStringUtil::CharToWString(chosenBundleVersion.ToString()),
                         StdStringUtil::CharToWString(key)),
      kLogLevelInfo);
  return true;
}

bool SSOPathResolver::LocateSSOClientPluginCompatibleVersion() {
  const ScopedLookupMemo memo;
  if (!mSSOClientPluginModule.empty()) {
    return true;
  }
  return ChooseCompatibleModule(kPluginKey,
                                {kSearchingPluginMessage, kFoundPluginMessage, kNoPluginMessage, kNoPluginFileMessage},
                                mSSOClientPluginModule);
}

bool SSOPathResolver::LocateOpenSslModuleCompatibleVersion() {
  const ScopedLookupMemo memo;
  if (!mOpenSslModule.empty()) {
    return true;
  }
  if (mClientConfigLoadState == NotLoaded) {
    LoadClientConfigFile();
  }
  // Only a configuration read from a file can name an override.
  if (mClientConfigLoadState == Loaded) {
    if (mClientConfigFile.empty()) {
      LocateClientConfigFile();
    }
    Log(SSO::FormatMessage(kSearchingOverrideMessage, mClientConfigFile), kLogLevelInfo);
    if (!mClientConfig.openSslModuleName.empty() && !mClientConfig.openSslModulePath.empty()) {
      std::wstring overrideModule = ModuleFile(mClientConfig.openSslModulePath, mClientConfig.openSslModuleName);
      ExpandPathVariables(overrideModule);
      // A refused override is passed over for the compatibility files' choice, as if unnamed.
      if (!IsRefusedPath(overrideModule)) {
        mOpenSslModule = overrideModule;
        Log(SSO::FormatMessage(kFoundOverrideMessage, mClientConfigFile, mOpenSslModule), kLogLevelInfo);
        return true;
      }
    } else {
      Log(SSO::FormatMessage(kNoOverrideMessage, mClientConfigFile), kLogLevelInfo);
    }
  }

  return ChooseCompatibleModule(
      kOpenSslKey, {kSearchingOpenSslMessage, kFoundOpenSslMessage, kNoOpenSslMessage, kNoOpenSslFileMessage},
      mOpenSslModule);
}

bool SSOPathResolver::ChooseCompatibleModule(const std::string& key, const ModuleChoiceMessages& messages,
                                             std::wstring& moduleField) {
  if (mVersionCompatibilityFile.empty()) {
    LocateVersionCompatibilityFile();
  }
  const std::wstring versionText = StdStringUtil::CharToWString(mVersion.ToString());
  Log(SSO::FormatMessage(messages.searching, versionText, mVersionCompatibilityFile), kLogLevelInfo);

  CompatibilityInfo chosen;
  if (GetCompatibleVersion(key, mVersion, chosen)) {
    // A module that is not there is chosen all the same, as it always was: its load reports it.
    const std::wstring module = ModuleFile(chosen.modulePath, chosen.module);
    if (IsRefusedPath(module)) {
      return false;
    }
    moduleField = module;
    Log(SSO::FormatMessage(messages.found, versionText, moduleField), kLogLevelInfo);
    return true;
  }
  const wchar_t* failure = QueryTrustedPath(mVersionCompatibilityFile) ? messages.noEntry : messages.noFile;
  Log(SSO::FormatMessage(failure, versionText, mVersionCompatibilityFile), kLogLevelError);
  return false;
}

std::wstring SSOPathResolver::GetSSOClientPluginModuleName() {
  if (mSSOClientPluginModule.empty()) {
    LocateSSOClientPluginCompatibleVersion();
  }
  return mSSOClientPluginModule.empty() ? std::wstring() : StdGeneralUtil::LastPathElement(mSSOClientPluginModule);
}
