// The plug-in's private client operations, for hosts and tools that need more than the public API.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <QzSSOServices/WebServicesConfiguration.h>
#include <QzSSOServices/WebServicesTypes.h>

namespace Quenthal {
namespace SSOServices {

// Operations sit at fixed slots; the destructor takes slots 0 and 1, and the library never calls
// the reserved slots. Each slot is called by the public operation of the same name. Durations are
// plain counts (seconds for the frozen-server timeout). A 32-bit result reaches the host as the
// plug-in gave it.
class ISSOClientPrivate {
 public:
  virtual ~ISSOClientPrivate() {}
  // slot 2: reserved
  virtual void Reserved2() = 0;
  // slot 3
  virtual std::wstring GetUrl(Quenthal::WebServices::WebServicesUrlCode code) = 0;
  // slot 4
  virtual std::wstring GetUrl(std::wstring urlName) = 0;
  // slot 5
  virtual std::map<std::wstring, std::wstring> GetUrlOverrides(Quenthal::WebServices::Server server) = 0;
  // slot 6
  virtual int SetUrlOverrides(Quenthal::WebServices::Server server,
                              const std::map<std::wstring, std::wstring>& overrides) = 0;
  // slot 7
  virtual int ClearUrlOverrides(Quenthal::WebServices::Server server) = 0;
  // slot 8
  virtual std::wstring ServerToServerName(Quenthal::WebServices::Server server) = 0;
  // slot 9
  virtual Quenthal::WebServices::Server ServerNameToServer(std::wstring serverName) = 0;
  // slot 10
  virtual std::wstring Encrypt(const std::wstring& text) = 0;
  // slot 11: both strings arrive empty
  virtual void GetCurrentConfigurationConsumerKey(std::wstring& consumerKey, std::wstring& consumerSecret) = 0;
  // slot 12
  virtual std::wstring GetSettingsPath() = 0;
  // slot 13
  virtual std::wstring GetLoginStateFile() = 0;
  // slots 14 to 16: reserved
  virtual void Reserved14() = 0;
  virtual void Reserved15() = 0;
  virtual void Reserved16() = 0;
  // slot 17
  virtual Quenthal::StdUtil::RetrySchedule GetActiveOAuth2TokenRefreshRetrySchedule() = 0;
  // slot 18
  virtual int SetOAuth2TokenRefreshRetrySchedule(const Quenthal::StdUtil::RetrySchedule& schedule) = 0;
  // slot 19
  virtual std::wstring GetLoginStateCacheFile(std::wstring name, Quenthal::WebServices::Server server) = 0;
  // slot 20
  virtual std::wstring GetLoginStateCacheFile(std::wstring name, Quenthal::WebServices::Server server, bool flag) = 0;
  // slot 21
  virtual int RestoreLogin(bool flag) = 0;
  // slot 22
  virtual void RaiseEvent(Quenthal::WebServices::WebServicesPrivateCore::WebServicesEvent event, bool flag) = 0;
  // slot 23
  virtual std::string ToJsonString(const Quenthal::WebServices::WebServicesConfiguration* configuration) = 0;
  // slot 24
  virtual int FromJsonString(Quenthal::WebServices::WebServicesConfiguration* configuration,
                             const std::string& json) = 0;
  // slot 25
  virtual bool Equals(const Quenthal::WebServices::WebServicesConfiguration& left,
                      const Quenthal::WebServices::WebServicesConfiguration& right) = 0;
  // slot 26
  virtual void LockLoginStateFile() = 0;
  // slot 27
  virtual void UnlockLoginStateFile() = 0;
  // slot 28: the plug-in may fill the map
  virtual int Ping(std::map<std::string, std::string>& details) = 0;
  // slot 29: reserved
  virtual void Reserved29() = 0;
  // slot 30
  virtual void ClearEventQueue() = 0;
  // slot 31
  virtual int FreezeSSOServerProcess(Quenthal::WebServices::WebServicesCallback callback) = 0;
  // slot 32: whole seconds
  virtual std::int64_t GetKillFrozenServerTimeout() = 0;
  // slot 33: whole seconds
  virtual int SetKillFrozenServerTimeout(std::int64_t timeoutSeconds) = 0;
  // slot 34
  virtual std::wstring GetLoginInfo(Quenthal::WebServices::WebServicesCallback callback) = 0;
  // slot 35
  virtual std::string GetSessionState() = 0;
};

}  // namespace SSOServices
}  // namespace Quenthal
