// The exported JSON conversions and token initialisation; each delegates to its record.
#include <QzSSOServices/SSOServicesPrivate.h>

#include <utility>

#include "WebServicesCore/Common/NetworkCookieImp.h"
#include "WebServicesCore/Common/NetworkCookieJarImp.h"
#include "WebServicesCore/Common/OAuth2TokenImp.h"
#include "WebServicesCore/Common/OAuth2TokenSpecImp.h"
#include "WebServicesCore/Common/QzSSOImpAccess.h"

namespace SSOServicesPrivate {

void Initialize(OAuth2Token& token, const std::wstring& tokenText, const OAuth2TokenSpec& spec) {
  OAuth2TokenImp& record = QzSSOImpAccess::Imp(token);
  record.mToken = tokenText;
  record.mSpec = spec;
}

bool JsonToOAuth2TokenSpec(const Json::Value& json, OAuth2TokenSpec& spec) {
  return QzSSOImpAccess::Imp(spec).FromJson(json);
}
bool JsonToOAuth2TokenSpec(const char* jsonText, OAuth2TokenSpec& spec) {
  return QzSSOImpAccess::Imp(spec).FromJson(jsonText);
}
bool OAuth2TokenSpecToJson(const OAuth2TokenSpec& spec, Json::Value& json) {
  return QzSSOImpAccess::Imp(spec).ToJson(json);
}
bool OAuth2TokenSpecToJson(const OAuth2TokenSpec& spec, std::string& jsonText) {
  return QzSSOImpAccess::Imp(spec).ToJson(jsonText);
}

bool JsonToOAuth2Token(const Json::Value& json, OAuth2Token& token, std::shared_ptr<IRsaCryptor> cryptor) {
  return QzSSOImpAccess::Imp(token).FromJson(json, std::move(cryptor));
}
bool JsonToOAuth2Token(const char* jsonText, OAuth2Token& token, std::shared_ptr<IRsaCryptor> cryptor) {
  return QzSSOImpAccess::Imp(token).FromJson(jsonText, std::move(cryptor));
}
bool OAuth2TokenToJson(const OAuth2Token& token, Json::Value& json, std::shared_ptr<IRsaCryptor> cryptor) {
  return QzSSOImpAccess::Imp(token).ToJson(json, std::move(cryptor));
}
bool OAuth2TokenToJson(const OAuth2Token& token, std::string& jsonText, std::shared_ptr<IRsaCryptor> cryptor) {
  return QzSSOImpAccess::Imp(token).ToJson(jsonText, std::move(cryptor));
}

bool JsonToNetworkCookie(const char* jsonText, NetworkCookie& cookie) {
  return QzSSOImpAccess::Imp(cookie).FromJson(jsonText);
}
bool NetworkCookieToJson(const NetworkCookie& cookie, std::string& jsonText) {
  return QzSSOImpAccess::Imp(cookie).ToJson(jsonText);
}

bool JsonToNetworkCookieJar(const Json::Value& json, NetworkCookieJar& jar) {
  return QzSSOImpAccess::Imp(jar).FromJson(json);
}
bool JsonToNetworkCookieJar(const char* jsonText, NetworkCookieJar& jar) {
  return QzSSOImpAccess::Imp(jar).FromJson(jsonText);
}
bool NetworkCookieJarToJson(const NetworkCookieJar& jar, Json::Value& json) {
  return QzSSOImpAccess::Imp(jar).ToJson(json);
}
bool NetworkCookieJarToJson(const NetworkCookieJar& jar, std::string& jsonText) {
  return QzSSOImpAccess::Imp(jar).ToJson(jsonText);
}

}  // namespace SSOServicesPrivate
