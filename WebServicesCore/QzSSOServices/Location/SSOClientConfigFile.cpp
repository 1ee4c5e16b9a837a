// Locating, reading and completing the client config file, and its host-set override.
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdLookupMemo.h"
#include "Shared/StdUtil/StdStringUtil.h"
#include "WebServicesCore/QzSSOServices/Location/SSOConstants.h"
#include "WebServicesCore/QzSSOServices/Location/SSOJsonFile.h"
#include "WebServicesCore/QzSSOServices/Location/SSOMessageFormat.h"
#include "WebServicesCore/QzSSOServices/Location/SSOPathResolver.h"
#include "WebServicesCore/QzSSOServices/Location/SSOScopedFlag.h"

namespace SSO = Quenthal::SSO;
namespace StdStringUtil = Quenthal::StdUtil::StdStringUtil;
using Quenthal::Log::kLogLevelError;
using Quenthal::Log::kLogLevelInfo;
using Quenthal::Log::kLogLevelWarning;
using Quenthal::StdUtil::StdLookupMemo::ScopedLookupMemo;

namespace {

constexpr const wchar_t* kFoundOverrideMessage = L"Found client config file override at %1%";
constexpr const wchar_t* kOverrideNotFoundMessage = L"Failed to find client config file override %1%";
constexpr const wchar_t* kSearchingMessage = L"Searching for client config file %1% in the following paths:\n%2%";
constexpr const wchar_t* kFoundMessage = L"Found client config file at %1%";
constexpr const wchar_t* kNotFoundMessage = L"Failed to find client config file %1% in the following paths:\n%2%";
constexpr const wchar_t* kLoadingMessage = L"Loading client config file %1%";
constexpr const wchar_t* kInvalidFormatMessage = L"Failed to load client config file %1%. Invalid file format.";
constexpr const wchar_t* kOverrideSetMessage = L"Client config file override set to %1%";
constexpr const wchar_t* kOverrideRefusedMessage =
    L"Failed to set client config file override %1% since client config file %2% is already loaded";

// The values of the file before they are stored. Reading them all first keeps the configuration
// untouched when the file holds a value of the wrong kind, which the JSON library reports by
// throwing part way through.
struct ClientConfigValues {
  std::string appName;
  std::string exeName;
  std::string processName;
  std::string serverName;
  std::string bundleId;
  std::string versionCompatibilityConfigFilePath;
  std::string searchPaths;
  std::string openSslModuleName;
  std::string openSslModulePath;
};

// Throws Json::LogicError for a root, member object or value of the wrong kind.
ClientConfigValues ReadClientConfigValues(const Json::Value& root) {
  const Json::Value& server = root["ssoServer"];
  const Json::Value& openSsl = root["openssl"];
  ClientConfigValues values;
  values.appName = server["appName"].asString();
  values.exeName = server["exeName"].asString();
  values.processName = server["processName"].asString();
  values.serverName = server["serverName"].asString();
  values.bundleId = server["bundleId"].asString();
  values.versionCompatibilityConfigFilePath = server["VersionCompatibilityConfigfilePath"].asString();
  values.searchPaths = server["searchPaths"].asString();
  values.openSslModuleName = openSsl["moduleName"].asString();
  values.openSslModulePath = openSsl["modulePath"].asString();
  return values;
}

}  // namespace

void SSOPathResolver::SetDefaults(SSOClientConfig& config) const {
  SSOClientConfig::SSOServer& server = config.ssoServer;
  if (server.appName.empty() || server.exeName.empty()) {
    server.appName = SSO::kQzSSOAppName;
    server.exeName = SSO::kQzSSOExeName;
  }
  if (server.bundleId.empty()) {
    server.bundleId = SSO::kQzSSOAppBundleId;
  }
  if (server.serverName.empty()) {
    server.serverName = SSO::kDefaultSSOServerName;
  }
  if (server.processName.empty()) {
    server.processName = server.serverName;
  }
}

bool SSOPathResolver::LocateClientConfigFile() {
  const ScopedLookupMemo memo;
  if (!mClientConfigFile.empty()) {
    return true;
  }
  if (!mClientConfigFileOverride.empty()) {
    mClientConfigFile = mClientConfigFileOverride;
    if (QueryPathExists(mClientConfigFileOverride)) {
      Log(SSO::FormatMessage(kFoundOverrideMessage, mClientConfigFileOverride), kLogLevelInfo);
    } else {
      Log(SSO::FormatMessage(kOverrideNotFoundMessage, mClientConfigFileOverride), kLogLevelError);
    }
    return true;
  }

  std::vector<std::wstring> searchPaths{L"%BundleDir%", L"%ExePath%", L"%SSOServicesModulePath%",
                                        L"%SSOServicesFrameworkPath%", L"%BundleResources%"};
  searchPaths.insert(searchPaths.end(), mSupportFileSearchPaths.begin(), mSupportFileSearchPaths.end());
  searchPaths.push_back(L"%SSOServicesFrameworkResourcesPath%");
  ExpandPathVariables(searchPaths);

  const std::wstring fileName = SSO::kSSOClientConfigFileName;
  const std::wstring searched = StdStringUtil::Join(searchPaths, L"\n");
  Log(SSO::FormatMessage(kSearchingMessage, fileName, searched), kLogLevelInfo);

  std::wstring found;
  if (QuerySearchFile(fileName, searchPaths, found)) {
    mClientConfigFile = found;
    Log(SSO::FormatMessage(kFoundMessage, found), kLogLevelInfo);
    return true;
  }
  // The bare name makes the load look in the current working directory, and keeps the search
  // from running again.
  mClientConfigFile = fileName;
  Log(SSO::FormatMessage(kNotFoundMessage, fileName, searched), kLogLevelWarning);
  return false;
}

bool SSOPathResolver::LoadClientConfigFile() {
  const ScopedLookupMemo memo;
  if (mClientConfigLoadState != NotLoaded) {
    return mClientConfigLoadState == Loaded;
  }
  // Set before any work, so that a nested or repeated call during this attempt returns at once.
  mClientConfigLoadState = LoadFailed;
  if (mClientConfigFile.empty()) {
    LocateClientConfigFile();
  }
  const std::wstring path = mClientConfigFile;

  if (QueryTrustedPath(path)) {
    Log(SSO::FormatMessage(kLoadingMessage, path), kLogLevelInfo);
    Json::Value root;
    bool readable = SSO::ReadJsonFile(path, root);
    ClientConfigValues values;
    if (readable) {
      try {
        values = ReadClientConfigValues(root);
      } catch (const Json::Exception&) {
        readable = false;
      }
    }
    if (!readable) {
      Log(SSO::FormatMessage(kInvalidFormatMessage, path), kLogLevelError);
    } else {
      SSOClientConfig::SSOServer& server = mClientConfig.ssoServer;
      server.appName = StdStringUtil::Utf8ToWString(values.appName);
      server.exeName = StdStringUtil::Utf8ToWString(values.exeName);
      server.processName = values.processName;
      server.serverName = values.serverName;
      server.bundleId = StdStringUtil::Utf8ToWString(values.bundleId);
      server.versionCompatibilityConfigFilePath =
          StdStringUtil::Utf8ToWString(values.versionCompatibilityConfigFilePath);
      // Decoded as one text before it is split: a piece that is not UTF-8 would otherwise read as
      // an empty entry, which stands for the current directory.
      const std::wstring searchPaths = StdStringUtil::Utf8ToWString(values.searchPaths);
      if (!searchPaths.empty()) {
        std::vector<std::wstring> pieces = StdStringUtil::Split(searchPaths, L";", true);
        // Server-application variables stay unexpanded here, whoever reads the file first: the
        // server search expands this list before it tries any directory, so they could only
        // name that search's own result, and a search started now would run on a half-read
        // configuration.
        {
          const SSO::ScopedFlag locating(mLocatingSSOServerApp);
          ExpandPathVariables(pieces);
        }
        server.searchPaths = std::move(pieces);
      }
      mClientConfig.openSslModuleName = StdStringUtil::Utf8ToWString(values.openSslModuleName);
      mClientConfig.openSslModulePath = StdStringUtil::Utf8ToWString(values.openSslModulePath);
      mClientConfigLoadState = Loaded;
    }
  }

  SetDefaults(mClientConfig);
  return mClientConfigLoadState == Loaded;
}

void SSOPathResolver::SetClientConfigFileOverride(std::wstring path) {
  if (mClientConfigLoadState == NotLoaded) {
    mClientConfigFile.clear();
    Log(SSO::FormatMessage(kOverrideSetMessage, path), kLogLevelInfo);
    mClientConfigFileOverride = std::move(path);
    return;
  }
  Log(SSO::FormatMessage(kOverrideRefusedMessage, path, mClientConfigFile), kLogLevelError);
}
