// Finds, and remembers, every file and directory the library needs outside itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QzSSOServices/WebServicesTypes.h>

#include "Shared/StdUtil/StdVersion.h"

enum ClientConfigLoadState : std::int32_t {
  NotLoaded = 0,
  Loaded = 1,
  LoadFailed = 2,
};

struct SSOClientConfig {
  struct SSOServer {
    std::wstring appName;
    std::wstring exeName;
    std::vector<std::wstring> searchPaths;  // held already expanded
    std::string processName;                // UTF-8
    std::string serverName;                 // UTF-8
    std::wstring bundleId;
    std::wstring versionCompatibilityConfigFilePath;  // a path template, not expanded
  };

  SSOServer ssoServer;
  std::wstring openSslModuleName;
  std::wstring openSslModulePath;  // a path template, not expanded
};

// One accepted entry of the version compatibility file.
struct CompatibilityInfo {
  std::wstring module;
  std::wstring modulePath;  // expanded and canonical
  Quenthal::StdUtil::StdVersion version;
  Quenthal::StdUtil::StdVersionCompatibility compatibleSsoServicesVersion;
};

// What the choice from one compatibility file made of one accepted entry. Kept only so that a
// diagnostic tool can show why a module was or was not picked; nothing in the library reads it.
struct CompatibilityVerdict {
  std::wstring file;
  std::string key;
  std::wstring module;
  std::wstring modulePath;
  std::string version;  // the entry's "version" in its text form
  std::string range;    // the entry's "compatibleSsoServicesVersion" in a readable form
  bool compatible = false;
  bool chosen = false;  // the entry that this file's choice returned
};

// Every locator runs lazily on the first request of its path and keeps what it found for the
// resolver's life. The resolver takes no lock; its owner serialises first locations. Errors of
// the JSON and file-system libraries are contained here and never reach the caller.
class SSOPathResolver {
 public:
  using LogFunction = std::function<void(std::wstring message, Quenthal::Log::LogLevel level)>;

  SSOPathResolver(const Quenthal::StdUtil::StdVersion& version, LogFunction logFunction);
  ~SSOPathResolver();

  // Path variables.
  bool ExpandPathVariables(std::wstring& path);
  bool ExpandPathVariables(std::vector<std::wstring>& paths);
  bool ExpandPathVariablesProc(std::wstring name, std::wstring& value);
  std::wstring GetPathFromPathVariable(const std::wstring& name);

  // This library's framework bundle and the directory that holds it.
  std::wstring GetSSOServicesFrameworkFilePath();
  std::wstring GetSSOServicesFrameworkPath();

  // Client config file.
  void SetDefaults(SSOClientConfig& config) const;
  bool LocateClientConfigFile();
  bool LoadClientConfigFile();
  void SetClientConfigFileOverride(std::wstring path);

  // Version compatibility file.
  bool LocateVersionCompatibilityFile();
  bool LoadVersionCompatibilityFile(std::wstring file, std::string key, std::vector<CompatibilityInfo>& entries);
  // By reference: the sort calls it some n log n times, and a copy of both entries each time cost
  // more than the comparison.
  static bool VersionGreaterThan(const CompatibilityInfo& left, const CompatibilityInfo& right);
  bool GetCompatibleVersion(const Quenthal::StdUtil::StdVersion& version, const std::vector<CompatibilityInfo>& entries,
                            CompatibilityInfo& chosen);
  bool GetCompatibleVersion(const std::wstring& file, std::string key, const Quenthal::StdUtil::StdVersion& version,
                            CompatibilityInfo& chosen);

  // Module selection.
  bool GetCompatibleVersion(std::string key, const Quenthal::StdUtil::StdVersion& version, CompatibilityInfo& chosen);
  bool LocateSSOClientPluginCompatibleVersion();
  bool LocateOpenSslModuleCompatibleVersion();
  std::wstring GetSSOClientPluginModuleName();

  // Server application.
  bool LocateSSOServerApp();
  std::wstring GetSSOServerAppExeFile();

  std::vector<std::wstring> mSupportFileSearchPaths;
  LogFunction mLogFunction;
  Quenthal::StdUtil::StdVersion mVersion;
  std::wstring mVersionCompatibilityFile;
  std::wstring mLocalVersionCompatibilityFile;
  std::wstring mSSOServerAppPath;
  std::wstring mClientConfigFileOverride;
  std::wstring mClientConfigFile;
  std::wstring mSSOClientPluginModule;
  std::wstring mOpenSslModule;
  SSOClientConfig mClientConfig;
  ClientConfigLoadState mClientConfigLoadState = NotLoaded;

  // Diagnostics: every entry that the latest file-level choice of each file and key looked at,
  // and, per list key, the compatibility file that supplied the last successful choice.
  std::vector<CompatibilityVerdict> mCompatibilityVerdicts;
  std::map<std::string, std::wstring> mCompatibilityChoiceFiles;

 protected:
  void Log(const std::wstring& message, Quenthal::Log::LogLevel level) const;

  // File-system queries whose failures (other than absence) are logged and count as "nothing
  // there", so that no file-system error leaves the resolver.
  bool QueryPathExists(const std::wstring& path) const;
  // Whether something is at the path that another user could have put there, or anything on the
  // way to it (StdFileTrust::CheckFile). Such a path is logged, once for the resolver's life,
  // and counts as absent; a path where nothing is, is not refused and not logged.
  bool IsRefusedPath(const std::wstring& path) const;
  // QueryPathExists, and not IsRefusedPath.
  bool QueryTrustedPath(const std::wstring& path) const;
  // QueryTrustedPath for a server application bundle, and no refusal of its Info.plist or its
  // executable: the plist names the executable, which is started.
  bool QueryTrustedServerApp(const std::wstring& bundlePath) const;
  using PathAcceptance = bool (SSOPathResolver::*)(const std::wstring& path) const;
  // Like StdGeneralUtil::SearchFile, except that a directory that cannot be queried is logged and
  // passed over, and that so is a find that accept refuses: the search goes on with the next one.
  bool QuerySearchFile(const std::wstring& fileName, const std::vector<std::wstring>& directories, std::wstring& found,
                       PathAcceptance accept = &SSOPathResolver::QueryTrustedPath) const;

 private:
  // The message templates of one module choice: searching, found, no compatible entry, no file.
  struct ModuleChoiceMessages {
    const wchar_t* searching;
    const wchar_t* found;
    const wchar_t* noEntry;
    const wchar_t* noFile;
  };
  // The CFBundleVersion of the entry's module bundle; none when its Info.plist is refused.
  Quenthal::StdUtil::StdVersion BundleVersion(const CompatibilityInfo& entry) const;
  // Chooses the module of one list key into moduleField; logs the search and its outcome.
  bool ChooseCompatibleModule(const std::string& key, const ModuleChoiceMessages& messages, std::wstring& moduleField);

  // The paths whose refusal has been logged.
  mutable std::set<std::wstring> mRefusedPaths;

  // Set while the server application search expands its own list, so that server-application
  // variables met there stay unexpanded instead of starting the search again.
  bool mLocatingSSOServerApp = false;

  // The value of a variable that is not the server application's.
  std::wstring OtherVariableValue(const std::wstring& name);

  // Values of the variables, worked out once for the resolver's life: the host's executable and
  // bundle, the standard folders and this library's file do not change while a manager lives.
  // The server application's are kept only once it has been found, for the path it was found
  // at; until then every reference looks for it again, as it must. Keyed by the name as written,
  // and filled like the located paths: the owner serialises the expansions.
  std::unordered_map<std::wstring, std::wstring> mVariableValues;
  std::unordered_map<std::wstring, std::wstring> mServerAppVariableValues;
  std::wstring mServerAppVariablesPath;
  // Counts the server application searches that expansions started, so that one reading of a
  // file can tell whether expanding a template ran one (and then must not reuse the result).
  unsigned long mServerAppSearchesFromVariables = 0;
};
