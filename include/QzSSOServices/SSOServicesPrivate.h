// JSON forms of token specifications, tokens, cookies and cookie jars, and token initialisation.
#pragma once

#include <memory>
#include <string>

#include <json/value.h>

#include <QzSSOServices/IRsaCryptor.h>
#include <QzSSOServices/NetworkCookie.h>
#include <QzSSOServices/OAuth2Token.h>
#include <QzSSOServices/QzSSOServicesExport.h>

// Readers return false for a null or empty text, a text that does not parse, or a member of the
// wrong kind; fields read before the failing member keep their new values. Writers return false
// when a text cannot be encoded as UTF-8 or encryption fails; the text forms then leave the output
// string empty. No error escapes to the caller.
namespace SSOServicesPrivate {

using Quenthal::WebServices::IRsaCryptor;
using Quenthal::WebServices::NetworkCookie;
using Quenthal::WebServices::NetworkCookieJar;
using Quenthal::WebServices::OAuth2Token;
using Quenthal::WebServices::OAuth2TokenSpec;

// Replaces the token's text and specification; the scope is copied unchanged.
QZSSO_API void Initialize(OAuth2Token& token, const std::wstring& tokenText, const OAuth2TokenSpec& spec);

QZSSO_API bool JsonToOAuth2TokenSpec(const Json::Value& json, OAuth2TokenSpec& spec);
QZSSO_API bool JsonToOAuth2TokenSpec(const char* jsonText, OAuth2TokenSpec& spec);
QZSSO_API bool OAuth2TokenSpecToJson(const OAuth2TokenSpec& spec, Json::Value& json);
QZSSO_API bool OAuth2TokenSpecToJson(const OAuth2TokenSpec& spec, std::string& jsonText);

QZSSO_API bool JsonToOAuth2Token(const Json::Value& json, OAuth2Token& token,
                                 std::shared_ptr<IRsaCryptor> cryptor = nullptr);
QZSSO_API bool JsonToOAuth2Token(const char* jsonText, OAuth2Token& token,
                                 std::shared_ptr<IRsaCryptor> cryptor = nullptr);
QZSSO_API bool OAuth2TokenToJson(const OAuth2Token& token, Json::Value& json,
                                 std::shared_ptr<IRsaCryptor> cryptor = nullptr);
QZSSO_API bool OAuth2TokenToJson(const OAuth2Token& token, std::string& jsonText,
                                 std::shared_ptr<IRsaCryptor> cryptor = nullptr);

QZSSO_API bool JsonToNetworkCookie(const char* jsonText, NetworkCookie& cookie);
QZSSO_API bool NetworkCookieToJson(const NetworkCookie& cookie, std::string& jsonText);

QZSSO_API bool JsonToNetworkCookieJar(const Json::Value& json, NetworkCookieJar& jar);
QZSSO_API bool JsonToNetworkCookieJar(const char* jsonText, NetworkCookieJar& jar);
QZSSO_API bool NetworkCookieJarToJson(const NetworkCookieJar& jar, Json::Value& json);
QZSSO_API bool NetworkCookieJarToJson(const NetworkCookieJar& jar, std::string& jsonText);

}  // namespace SSOServicesPrivate
