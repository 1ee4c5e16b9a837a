// Operations for hosts and tools that need more than the public web-services interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <QzSSOServices/QzSSOServicesExport.h>
#include <QzSSOServices/WebServicesTypes.h>

namespace Quenthal {
namespace WebServices {
class WebServicesConfiguration;
}  // namespace WebServices

namespace SSOServices {

// Static operations only. The local half answers from the library itself: where the located
// pieces are (each found on its first request and then remembered; an empty text means "not
// found"), path-variable expansion and the log file's location; it never loads the plug-in
// merely to answer. The forwarding half passes each call to the plug-in (loading it on the first
// request in the process) and returns a neutral value when the plug-in is not available: 0,
// false, an empty text, map or list, or nothing. Out-arguments and buffers are then left
// untouched, except that GetCurrentConfigurationConsumerKey always empties its strings first.
// Exceptions the plug-in raises reach the caller.
class QZSSO_API SSOClientPrivate {
 public:
  SSOClientPrivate() = delete;

  // ---- Local paths ----

  // The SSO server application bundle.
  static std::wstring GetSSOServerAppPath();
  // Directories of the server application bundle; empty while the application is not found.
  static std::wstring GetSSOServerAppExeDirPath();
  static std::wstring GetSSOServerAppContentsPath();
  static std::wstring GetSSOServerAppFrameworksPath();
  static std::wstring GetSSOServerAppPluginsPath();
  static std::wstring GetSSOServerAppResourcesPath();
  // The chosen client plug-in module and OpenSSL module.
  static std::wstring GetSSOClientPluginModule();
  static std::wstring GetOpenSslModule();
  // The client config file; when none is found, the bare file name that is then read relative to
  // the current directory.
  static std::wstring GetSSOClientConfigFile();
  // The override as set, without locating anything.
  static std::wstring GetSSOClientConfigFileOverride();
  // Honoured only before the client config file has been loaded; ignored (and logged) afterwards.
  static void SetSSOClientConfigFileOverride(std::wstring path);
  // Expands "%Name%" references in place, then makes the path canonical when it exists.
  // Always true.
  static bool ExpandPathVariables(std::wstring& path);
  // The directory of the loaded shared library with exactly that file name; empty when none is.
  static std::wstring GetModuleDirPath(const std::wstring& moduleFileName);
  // '<user application support>/Quenthal/Web Services/Log/WebServices.log'; nothing is created.
  static std::wstring GetLogFile();

  // ---- Forwarded to the plug-in's private client operations ----

  static std::wstring GetUrl(Quenthal::WebServices::WebServicesUrlCode code);
  static std::wstring GetUrl(std::wstring urlName);
  static std::map<std::wstring, std::wstring> GetUrlOverrides(Quenthal::WebServices::Server server);
  static int SetUrlOverrides(Quenthal::WebServices::Server server,
                             const std::map<std::wstring, std::wstring>& overrides);
  static int ClearUrlOverrides(Quenthal::WebServices::Server server);
  static std::wstring ServerToServerName(Quenthal::WebServices::Server server);
  // kServerUnknown (-1) without the plug-in.
  static Quenthal::WebServices::Server ServerNameToServer(std::wstring serverName);
  static std::wstring Encrypt(const std::wstring& text);
  static void GetCurrentConfigurationConsumerKey(std::wstring& consumerKey, std::wstring& consumerSecret);
  static std::wstring GetSettingsPath();
  static std::wstring GetLoginStateFile();
  // A schedule whose fields are all zero without the plug-in.
  static Quenthal::StdUtil::RetrySchedule GetActiveOAuth2TokenRefreshRetrySchedule();
  static int SetOAuth2TokenRefreshRetrySchedule(const Quenthal::StdUtil::RetrySchedule& schedule);
  static std::wstring GetLoginStateCacheFile(std::wstring name, Quenthal::WebServices::Server server);
  static std::wstring GetLoginStateCacheFile(std::wstring name, Quenthal::WebServices::Server server, bool flag);
  static int RestoreLogin(bool flag);
  static void RaiseEvent(Quenthal::WebServices::WebServicesPrivateCore::WebServicesEvent event, bool flag);
  static std::string ToJsonString(const Quenthal::WebServices::WebServicesConfiguration* configuration);
  static int FromJsonString(Quenthal::WebServices::WebServicesConfiguration* configuration, const std::string& json);
  static bool Equals(const Quenthal::WebServices::WebServicesConfiguration& left,
                     const Quenthal::WebServices::WebServicesConfiguration& right);
  static void LockLoginStateFile();
  static void UnlockLoginStateFile();
  // The plug-in may fill the map.
  static int Ping(std::map<std::string, std::string>& details);
  // The same plug-in operation; what it reports is discarded.
  static int Ping();
  static void ClearEventQueue();
  static int FreezeSSOServerProcess(Quenthal::WebServices::WebServicesCallback callback);
  static std::chrono::seconds GetKillFrozenServerTimeout();
  static int SetKillFrozenServerTimeout(std::chrono::seconds timeout);
  static std::wstring GetLoginInfo(Quenthal::WebServices::WebServicesCallback callback);
  static std::string GetSessionState();

  // ---- Forwarded to the plug-in's server manager ----

  // The plug-in fills the UTF-8 buffer; its result is returned as it is.
  static int GetSSOServerName(char* buffer, int capacity);
  static int GetSSOEventServerName(char* buffer, int capacity);
  static bool StartSSOServerProcess(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout,
                                    std::int64_t& processId);
  static bool GetSSOServerProcessArguments(std::vector<std::string>& arguments);
  static void SetSSOServerProcessArguments(const std::vector<std::string>& arguments);

  // ---- Forwarded to the plug-in module ----

  // At most 256 characters; empty when the plug-in reports none.
  static std::wstring GetProductName();
  static void SetProductName(const std::wstring& productName);
};

}  // namespace SSOServices
}  // namespace Quenthal
