// The private client operations that the plug-in answers.
#include <QzSSOServices/SSOClientPrivate.h>

#include "WebServicesCore/QzSSOServices/Facades/SSOFacadeInterfaces.h"

using Quenthal::SSO::ObtainSSOClientPrivate;

namespace Quenthal {
namespace SSOServices {

using Quenthal::StdUtil::RetrySchedule;
using Quenthal::WebServices::Server;
using Quenthal::WebServices::WebServicesCallback;
using Quenthal::WebServices::WebServicesConfiguration;
using Quenthal::WebServices::WebServicesUrlCode;
using Quenthal::WebServices::WebServicesPrivateCore::WebServicesEvent;

std::wstring SSOClientPrivate::GetUrl(WebServicesUrlCode code) {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->GetUrl(code) : std::wstring();
}

std::wstring SSOClientPrivate::GetUrl(std::wstring urlName) {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->GetUrl(urlName) : std::wstring();
}

std::map<std::wstring, std::wstring> SSOClientPrivate::GetUrlOverrides(Server server) {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->GetUrlOverrides(server) : std::map<std::wstring, std::wstring>();
}

int SSOClientPrivate::SetUrlOverrides(Server server, const std::map<std::wstring, std::wstring>& overrides) {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->SetUrlOverrides(server, overrides) : 0;
}

int SSOClientPrivate::ClearUrlOverrides(Server server) {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->ClearUrlOverrides(server) : 0;
}

std::wstring SSOClientPrivate::ServerToServerName(Server server) {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->ServerToServerName(server) : std::wstring();
}

Server SSOClientPrivate::ServerNameToServer(std::wstring serverName) {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->ServerNameToServer(serverName) : Quenthal::WebServices::kServerUnknown;
}

std::wstring SSOClientPrivate::Encrypt(const std::wstring& text) {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->Encrypt(text) : std::wstring();
}

void SSOClientPrivate::GetCurrentConfigurationConsumerKey(std::wstring& consumerKey, std::wstring& consumerSecret) {
  // Emptied even without the plug-in, so that a caller never mistakes old contents for an answer.
  consumerKey.clear();
  consumerSecret.clear();
  const auto clientPrivate = ObtainSSOClientPrivate();
  if (clientPrivate) clientPrivate->GetCurrentConfigurationConsumerKey(consumerKey, consumerSecret);
}

std::wstring SSOClientPrivate::GetSettingsPath() {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->GetSettingsPath() : std::wstring();
}

std::wstring SSOClientPrivate::GetLoginStateFile() {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->GetLoginStateFile() : std::wstring();
}

RetrySchedule SSOClientPrivate::GetActiveOAuth2TokenRefreshRetrySchedule() {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->GetActiveOAuth2TokenRefreshRetrySchedule() : RetrySchedule();
}

int SSOClientPrivate::SetOAuth2TokenRefreshRetrySchedule(const RetrySchedule& schedule) {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->SetOAuth2TokenRefreshRetrySchedule(schedule) : 0;
}

std::wstring SSOClientPrivate::GetLoginStateCacheFile(std::wstring name, Server server) {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->GetLoginStateCacheFile(name, server) : std::wstring();
}

std::wstring SSOClientPrivate::GetLoginStateCacheFile(std::wstring name, Server server, bool flag) {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->GetLoginStateCacheFile(name, server, flag) : std::wstring();
}

int SSOClientPrivate::RestoreLogin(bool flag) {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->RestoreLogin(flag) : 0;
}

void SSOClientPrivate::RaiseEvent(WebServicesEvent event, bool flag) {
  const auto clientPrivate = ObtainSSOClientPrivate();
  if (clientPrivate) clientPrivate->RaiseEvent(event, flag);
}

std::string SSOClientPrivate::ToJsonString(const WebServicesConfiguration* configuration) {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->ToJsonString(configuration) : std::string();
}

int SSOClientPrivate::FromJsonString(WebServicesConfiguration* configuration, const std::string& json) {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->FromJsonString(configuration, json) : 0;
}

bool SSOClientPrivate::Equals(const WebServicesConfiguration& left, const WebServicesConfiguration& right) {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->Equals(left, right) : false;
}

void SSOClientPrivate::LockLoginStateFile() {
  const auto clientPrivate = ObtainSSOClientPrivate();
  if (clientPrivate) clientPrivate->LockLoginStateFile();
}

void SSOClientPrivate::UnlockLoginStateFile() {
  const auto clientPrivate = ObtainSSOClientPrivate();
  if (clientPrivate) clientPrivate->UnlockLoginStateFile();
}

int SSOClientPrivate::Ping(std::map<std::string, std::string>& details) {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->Ping(details) : 0;
}

int SSOClientPrivate::Ping() {
  const auto clientPrivate = ObtainSSOClientPrivate();
  if (!clientPrivate) return 0;
  std::map<std::string, std::string> discardedDetails;
  return clientPrivate->Ping(discardedDetails);
}

void SSOClientPrivate::ClearEventQueue() {
  const auto clientPrivate = ObtainSSOClientPrivate();
  if (clientPrivate) clientPrivate->ClearEventQueue();
}

int SSOClientPrivate::FreezeSSOServerProcess(WebServicesCallback callback) {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->FreezeSSOServerProcess(callback) : 0;
}

std::chrono::seconds SSOClientPrivate::GetKillFrozenServerTimeout() {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return std::chrono::seconds(clientPrivate ? clientPrivate->GetKillFrozenServerTimeout() : 0);
}

int SSOClientPrivate::SetKillFrozenServerTimeout(std::chrono::seconds timeout) {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->SetKillFrozenServerTimeout(timeout.count()) : 0;
}

std::wstring SSOClientPrivate::GetLoginInfo(WebServicesCallback callback) {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->GetLoginInfo(callback) : std::wstring();
}

std::string SSOClientPrivate::GetSessionState() {
  const auto clientPrivate = ObtainSSOClientPrivate();
  return clientPrivate ? clientPrivate->GetSessionState() : std::string();
}

}  // namespace SSOServices
}  // namespace Quenthal
