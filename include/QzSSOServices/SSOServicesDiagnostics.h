// What the library itself read and decided while locating and loading its plug-in, for support tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QzSSOServices/QzSSOServicesExport.h>
#include <QzSSOServices/WebServicesTypes.h>

namespace Quenthal {
namespace SSOServices {

// Static operations only. Nothing here locates, loads or changes anything: a snapshot copies the
// state of the process-wide client manager (creating an empty one when there is none yet), and
// the message observer records copies of the library's messages while they go wherever they
// would go anyway (the plug-in's logger, the start-up queue, the console).
class QZSSO_API SSOServicesDiagnostics {
 public:
  SSOServicesDiagnostics() = delete;

  enum class LoadState : std::int32_t {
    kNotAttempted = 0,
    kLoaded = 1,
    kFailed = 2,  // also while an attempt is under way
  };

  struct Message {
    std::wstring text;
    Quenthal::Log::LogLevel level = Quenthal::Log::kLogLevelInfo;
  };

  // One entry of a version compatibility file as a choice looked at it: the entries of the latest
  // reading of each file for each list key, in the order of those readings, newest first within one.
  struct CompatibilityEntry {
    std::wstring file;
    std::string key;  // "ssoClientPlugin" or "openssl"
    std::wstring module;
    std::wstring modulePath;  // expanded and canonical
    std::string version;
    std::string range;  // the entry's "compatibleSsoServicesVersion" in a readable form
    bool compatible = false;
    bool chosen = false;  // the entry that this file's choice returned
  };

  // The file whose entry a list key's choice finally took.
  struct CompatibilityChoice {
    std::string key;
    std::wstring file;
  };

  // The client configuration after reading and defaults.
  struct ClientSettings {
    std::wstring appName;
    std::wstring exeName;
    std::vector<std::wstring> searchPaths;  // expanded
    std::string processName;
    std::string serverName;
    std::wstring bundleId;
    std::wstring versionCompatibilityConfigFilePath;
    std::wstring openSslModuleName;
    std::wstring openSslModulePath;
  };

  // Every path is empty while the library has not located it; see each field.
  struct Snapshot {
    std::string libraryVersion;
    std::wstring libraryFile;                          // the loaded image of this library
    std::vector<std::wstring> supportFileSearchPaths;  // as the last load attempt copied them
    std::wstring clientConfigFileOverride;
    std::wstring clientConfigFile;  // after a failed search, the bare file name
    LoadState clientConfigLoadState = LoadState::kNotAttempted;
    ClientSettings clientSettings;  // meaningful once a load has been attempted
    std::wstring ssoServerAppPath;
    std::wstring ssoServerAppExeFile;       // empty too when the bundle names no executable
    std::wstring versionCompatibilityFile;  // after a failed search, the bare file name
    std::wstring localVersionCompatibilityFile;
    std::vector<CompatibilityEntry> compatibilityEntries;
    std::vector<CompatibilityChoice> compatibilityChoices;
    std::wstring ssoClientPluginModule;
    std::wstring openSslModule;  // chosen only once someone asked for it
    LoadState pluginLoadState = LoadState::kNotAttempted;
  };

  static Snapshot GetSnapshot();

  // Starts recording every message the library logs from now on, emptying what an earlier
  // observation recorded. The record has no bound: observe for the length of a diagnosis.
  static void StartObservingMessages();
  static void StopObservingMessages();
  // The messages recorded so far, in the order they were logged.
  static std::vector<Message> GetObservedMessages();
};

}  // namespace SSOServices
}  // namespace Quenthal
