// The web services manager's operations that carry token specifications, tokens and cookie jars,
// exchanged with the plug-in as UTF-8 JSON texts.
#include <QzSSOServices/WebServicesManager.h>

#include <memory>
#include <string>

#include <QzSSOServices/SSOServicesPrivate.h>
#include <QzSSOServices/WebServicesManagerImp.h>

#include "WebServicesCore/QzSSOServices/Facades/SSOFacadeInterfaces.h"
#include "WebServicesCore/QzSSOServices/Facades/SSOTokenSpecText.h"

using Quenthal::SSO::ObtainSSOClient;
using Quenthal::SSO::SpecJsonText;
using Quenthal::SSOServices::ISSOClient;

namespace Quenthal {
namespace WebServices {

bool WebServicesManager::Initialize(const OAuth2TokenSpec& spec) { return WebServicesManagerImp::Initialize(spec); }

const WebServicesConfiguration& WebServicesManager::GetConfiguration() const { return mpImp->GetConfiguration(); }

int WebServicesManager::SetConfiguration(const WebServicesConfiguration& configuration) {
  return mpImp->SetConfiguration(configuration);
}

int WebServicesManager::EnableOAuth2(const OAuth2TokenSpec& spec) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->EnableOAuth2(SpecJsonText(spec).c_str()) : 0;
}

bool WebServicesManager::GetOAuth2AccessToken(const OAuth2TokenSpec& spec, OAuth2Token& token,
                                              WebServicesCallback callback, bool refresh) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  if (!client) return false;
  char* tokenJson = nullptr;
  // A failing plug-in owns whatever it left in the pointer; only a success hands the text over.
  if (!client->GetOAuth2AccessToken(SpecJsonText(spec).c_str(), tokenJson, callback, refresh) || tokenJson == nullptr) {
    return false;
  }
  const bool converted = SSOServicesPrivate::JsonToOAuth2Token(tokenJson, token);
  delete[] tokenJson;
  return converted;
}

int WebServicesManager::RefreshOAuth2Token(const OAuth2TokenSpec& spec, bool force) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->RefreshOAuth2Token(SpecJsonText(spec).c_str(), force) : 0;
}

bool WebServicesManager::IsOAuth2TokenExpired(const OAuth2TokenSpec& spec) const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->IsOAuth2TokenExpired(SpecJsonText(spec).c_str()) : false;
}

int WebServicesManager::GetOAuth2TokenExpiryDate(const OAuth2TokenSpec& spec) const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->GetOAuth2TokenExpiryDate(SpecJsonText(spec).c_str()) : 0;
}

bool WebServicesManager::IsOAuth2TokenAvailable(const OAuth2TokenSpec& spec) const {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  return client ? client->IsOAuth2TokenAvailable(SpecJsonText(spec).c_str()) : false;
}

bool WebServicesManager::InitiateLogout(wchar_t* buffer, int capacity, NetworkCookieJar& cookies,
                                        WebServicesCallback callback) {
  if (buffer == nullptr || capacity <= 0) return false;
  buffer[0] = L'\0';
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  if (!client) return false;
  char* cookieJarJson = nullptr;
  if (!client->InitiateLogout(buffer, capacity, cookieJarJson, callback)) return false;
  if (cookieJarJson == nullptr) return true;
  const bool converted = SSOServicesPrivate::JsonToNetworkCookieJar(cookieJarJson, cookies);
  delete[] cookieJarJson;
  return converted;
}

int WebServicesManager::CompleteLogin(const NetworkCookieJar& cookies) {
  std::shared_ptr<ISSOClient> client = ObtainSSOClient();
  if (!client) return 0;
  std::string json;
  SSOServicesPrivate::NetworkCookieJarToJson(cookies, json);
  return client->CompleteLogin(json.c_str());
}

}  // namespace WebServices
}  // namespace Quenthal
