// The web services manager's operations with plain arguments, each forwarded to the plug-in.
#include <QzSSOServices/WebServicesManager.h>

#include <memory>

#include "WebServicesCore/QzSSOServices/Facades/SSOFacadeInterfaces.h"

using Quenthal::SSO::ObtainSSOClient;

using Quenthal::SSOServices::ISSOClient;

namespace Quenthal {
namespace WebServices {

// Each operation returns its neutral value, and leaves every buffer and out-argument as it was,
// when the plug-in offers no client.

int WebServicesManager::GetCachePath(wchar_t* buffer, int capacity) const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetCachePath(buffer, capacity) : 0;
}

int WebServicesManager::GetServiceEntitlement(const wchar_t* service) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetServiceEntitlement(service) : 2;
}

int WebServicesManager::GetServiceEntitlement(const wchar_t* service, wchar_t*& details) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetServiceEntitlement(service, details) : 2;
}

int WebServicesManager::GetServiceEntitlementEx(const wchar_t* service, wchar_t*& details) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetServiceEntitlementEx(service, details) : 0;
}

int WebServicesManager::GetServiceEntitlementEx(wchar_t*& details) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetServiceEntitlementEx(details) : 0;
}

int WebServicesManager::GetLoginStateFile(wchar_t* buffer, int capacity) const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetLoginStateFile(buffer, capacity) : 0;
}

int WebServicesManager::GetUserName(wchar_t* buffer, int capacity) const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetUserName(buffer, capacity) : 0;
}

int WebServicesManager::GetLoginUserName(wchar_t* buffer, int capacity) const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetLoginUserName(buffer, capacity) : 0;
}

int WebServicesManager::GetUserId(wchar_t* buffer, int capacity) const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetUserId(buffer, capacity) : 0;
}

int WebServicesManager::GetUserEmail(wchar_t* buffer, int capacity) const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetUserEmail(buffer, capacity) : 0;
}

int WebServicesManager::GetUserFirstName(wchar_t* buffer, int capacity) const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetUserFirstName(buffer, capacity) : 0;
}

int WebServicesManager::GetUserLastName(wchar_t* buffer, int capacity) const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetUserLastName(buffer, capacity) : 0;
}

int WebServicesManager::GetUserInfo(wchar_t*& userInfo) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetUserInfo(userInfo) : 0;
}

bool WebServicesManager::IsTokenAvailable() const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->IsTokenAvailable() : false;
}

int WebServicesManager::GetAccessToken(wchar_t* buffer, int capacity) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetAccessToken(buffer, capacity) : 0;
}

int WebServicesManager::GetAccessToken(wchar_t* buffer, int capacity, bool refresh) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetAccessToken(buffer, capacity, refresh) : 0;
}

bool WebServicesManager::IsCacheEnabled(CacheType cacheType) const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->IsCacheEnabled(cacheType) : false;
}

void WebServicesManager::EnableCache(CacheType cacheType, bool enable) {
  if (std::shared_ptr<ISSOClient> client = ObtainSSOClient()) client->EnableCache(cacheType, enable);
}

bool WebServicesManager::IsCacheAvailable(CacheType cacheType) const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->IsCacheAvailable(cacheType) : false;
}

void WebServicesManager::InvalidateCache(CacheType cacheType) {
  if (std::shared_ptr<ISSOClient> client = ObtainSSOClient()) client->InvalidateCache(cacheType);
}

int WebServicesManager::GetLoginCookie(unsigned char*& cookie) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetLoginCookie(cookie) : 0;
}

bool WebServicesManager::IsLoggedIn() const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->IsLoggedIn() : false;
}

int WebServicesManager::GetTokenExpiryDate() const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetTokenExpiryDate() : 0;
}

bool WebServicesManager::IsTokenExpired() const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->IsTokenExpired() : false;
}

int WebServicesManager::GetLoginExpiryDate() const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetLoginExpiryDate() : 0;
}

bool WebServicesManager::IsLoginExpired() const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->IsLoginExpired() : false;
}

bool WebServicesManager::IsLoginValid() const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->IsLoginValid() : false;
}

int WebServicesManager::RefreshToken(bool force) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->RefreshToken(force) : 0;
}

wchar_t* WebServicesManager::SignRequest(const wchar_t* url, const RequestParam* params, int paramCount,
                                         HttpMethod method, ParsingMode parsingMode, const wchar_t* body,
                                         const wchar_t* contentType, WebServicesCallback callback) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->SignRequest(url, params, paramCount, method, parsingMode, body, contentType, callback)
                : nullptr;
}

wchar_t* WebServicesManager::SignUrlForBrowser(const wchar_t* url, bool includeToken, WebServicesCallback callback) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->SignUrlForBrowser(url, includeToken, callback) : nullptr;
}

Server WebServicesManager::GetServer() const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetServer() : kServerProduction;
}

int WebServicesManager::SetServer(Server server) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->SetServer(server) : 0;
}

int WebServicesManager::GetUrl(WebServicesUrlCode code, wchar_t* buffer, int capacity) const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetUrl(code, buffer, capacity) : 0;
}

int WebServicesManager::InitiateLogin(wchar_t* buffer, int capacity) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->InitiateLogin(buffer, capacity) : 0;
}

int WebServicesManager::InitiateLogin(wchar_t* buffer, int capacity, LoginError& error, int& detail) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->InitiateLogin(buffer, capacity, error, detail) : 0;
}

int WebServicesManager::InitiateLogin(const wchar_t* request, int requestLength, wchar_t* buffer, int capacity,
                                      LoginError& error, int& detail) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->InitiateLogin(request, requestLength, buffer, capacity, error, detail) : 0;
}

int WebServicesManager::CompleteLogin() {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->CompleteLogin() : 0;
}

int WebServicesManager::RestoreLogin() {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->RestoreLogin() : 0;
}

int WebServicesManager::Logout() {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->Logout() : 0;
}

void WebServicesManager::AddObserver(IWebServicesObserver* observer) {
  if (std::shared_ptr<ISSOClient> client = ObtainSSOClient()) client->AddObserver(observer);
}

void WebServicesManager::RemoveObserver(IWebServicesObserver* observer) {
  if (std::shared_ptr<ISSOClient> client = ObtainSSOClient()) client->RemoveObserver(observer);
}

int WebServicesManager::GetProxyAuthenticationDialogText(wchar_t* title, int titleCapacity, wchar_t* message,
                                                         int messageCapacity) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetProxyAuthenticationDialogText(title, titleCapacity, message, messageCapacity) : 0;
}

void WebServicesManager::SetProxyAuthenticationDialogText(const wchar_t* title, const wchar_t* message) {
  if (std::shared_ptr<ISSOClient> client = ObtainSSOClient()) client->SetProxyAuthenticationDialogText(title, message);
}

bool WebServicesManager::HasProxyAuthentication(const wchar_t* host, int port) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->HasProxyAuthentication(host, port) : false;
}

int WebServicesManager::GetProxyAuthentication(const wchar_t* host, int port, wchar_t* user, int userCapacity,
                                               wchar_t* password, int passwordCapacity, WebServicesCallback callback) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetProxyAuthentication(host, port, user, userCapacity, password, passwordCapacity, callback)
                : 0;
}

int WebServicesManager::SetProxyAuthentication(const wchar_t* host, int port, const wchar_t* user,
                                               const wchar_t* password, WebServicesCallback callback) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->SetProxyAuthentication(host, port, user, password, callback) : 0;
}

bool WebServicesManager::HasProxyInfo() const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->HasProxyInfo() : false;
}

int WebServicesManager::ClearProxyInfo() {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->ClearProxyInfo() : 0;
}

bool WebServicesManager::IsOAuth2Enabled() const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->IsOAuth2Enabled() : false;
}

int WebServicesManager::EnableOAuth2(bool enable) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->EnableOAuth2(enable) : 0;
}

int WebServicesManager::GetOAuth2AccessToken(wchar_t* buffer, int capacity, WebServicesCallback callback,
                                             bool refresh) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetOAuth2AccessToken(buffer, capacity, callback, refresh) : 0;
}

int WebServicesManager::RefreshOAuth2Token(bool force) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->RefreshOAuth2Token(force) : 0;
}

bool WebServicesManager::IsOAuth2TokenExpired() const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->IsOAuth2TokenExpired() : false;
}

int WebServicesManager::GetOAuth2TokenExpiryDate() const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetOAuth2TokenExpiryDate() : 0;
}

bool WebServicesManager::IsOAuth2TokenAvailable() const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->IsOAuth2TokenAvailable() : false;
}

bool WebServicesManager::IsSSOEnabledForAllUsers() const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->IsSSOEnabledForAllUsers() : false;
}

int WebServicesManager::GetLdapDomainKey(wchar_t* buffer, int capacity) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetLdapDomainKey(buffer, capacity) : 0;
}

int WebServicesManager::DispatchEvent() {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->DispatchEvent() : 0;
}

bool WebServicesManager::HasEvent() const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->HasEvent() : false;
}

int WebServicesManager::InitiateLogin(const wchar_t* request, wchar_t* buffer, int capacity, LoginErrorEx& error,
                                      int& detail) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->InitiateLogin(request, buffer, capacity, error, detail) : 0;
}

int WebServicesManager::DisableOAuth2() {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->DisableOAuth2() : 0;
}

int WebServicesManager::CompleteLogout() {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->CompleteLogout() : 0;
}

}  // namespace WebServices
}  // namespace Quenthal
