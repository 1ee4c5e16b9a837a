// The web services manager's operations that carry token specifications, tokens and cookie jars,
// exchanged with the plug-in as UTF-8 JSON texts.
#include <QzSSOServices/WebServicesManager.h>

#include <memory>
#include <string>

#include <QzSSOServices/SSOServicesPrivate.h>
#include <QzSSOServices/WebServicesManagerImp.h>

#include "WebServicesCore/Common/JsonForms.h"
#include "WebServicesCore/Common/OAuth2TokenImp.h"
#include "WebServicesCore/Common/OAuth2TokenSpecImp.h"
#include "WebServicesCore/Common/QzSSOImpAccess.h"
#include "WebServicesCore/QzSSOServices/Facades/SSOFacadeInterfaces.h"
#include "WebServicesCore/QzSSOServices/Facades/SSOTokenSpecText.h"

using Quenthal::SSO::ObtainSSOClient;
using Quenthal::SSO::SpecJsonText;
using Quenthal::SSOServices::ISSOClient;

namespace {

// A host asks for its token again and again under the same specification. Each thread keeps the
// specification it sent last with its text, and the token text it read last with its reading, so
// that an exchange that repeats itself is neither written nor read again.
struct TokenExchange {
  bool legacy = false;
  Quenthal::WebServices::OAuth2TokenType type = Quenthal::WebServices::kOAuth2TokenTypeDefault;
  std::wstring scope;
  std::string specText;
  bool specKnown = false;
  std::string tokenText;
  Quenthal::WebServices::OAuth2Token token;
};

TokenExchange& ThisThreadsExchange() {
  thread_local TokenExchange exchange;
  return exchange;
}

// Compared member by member, with the scope's case: the text holds it as it is.
const std::string& SpecTextOf(TokenExchange& exchange, const Quenthal::WebServices::OAuth2TokenSpec& spec) {
  const OAuth2TokenSpecImp& fields = QzSSOImpAccess::Imp(spec);
  if (!exchange.specKnown || fields.mLegacy != exchange.legacy || fields.mType != exchange.type ||
      fields.mScope != exchange.scope) {
    exchange.specText = SpecJsonText(spec);
    exchange.legacy = fields.mLegacy;
    exchange.type = fields.mType;
    exchange.scope = fields.mScope;
    exchange.specKnown = true;
  }
  return exchange.specText;
}

// Only a text that names both the specification and the plain token is kept: what the reading
// of any other text gives depends on what the token held before.
bool ReadTokenText(TokenExchange& exchange, const char* tokenJson, Quenthal::WebServices::OAuth2Token& token) {
  if (!exchange.tokenText.empty() && exchange.tokenText == tokenJson) {
    token = exchange.token;
    return true;
  }
  Json::Value json;
  if (!Quenthal::WebServices::JsonForms::ParseText(tokenJson, json) ||
      !SSOServicesPrivate::JsonToOAuth2Token(json, token)) {
    return false;
  }
  const Json::Value& read = json;
  const Json::Value& spec = read[OAuth2TokenMembers::kSpec];
  const Json::Value& plain = read[OAuth2TokenMembers::kPlain];
  if (spec.isObject() && plain.isString() && !plain.asString().empty()) {
    exchange.tokenText = tokenJson;
    exchange.token = token;
  }
  return true;
}

}  // namespace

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
  TokenExchange& exchange = ThisThreadsExchange();
  // A failing plug-in owns whatever it left in the pointer; only a success hands the text over.
  if (!client->GetOAuth2AccessToken(SpecTextOf(exchange, spec).c_str(), tokenJson, callback, refresh) ||
      tokenJson == nullptr) {
    return false;
  }
  const bool converted = ReadTokenText(exchange, tokenJson, token);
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
