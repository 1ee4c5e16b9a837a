// The fields behind an OAuth2Token and its JSON form, plain or with the text encrypted.
#pragma once

#include <memory>
#include <string>

#include <json/value.h>

#include <QzSSOServices/IRsaCryptor.h>
#include <QzSSOServices/OAuth2Token.h>

// The members of the token's JSON form.
namespace OAuth2TokenMembers {
inline constexpr char kSpec[] = "OAuth2TokenSpec";
inline constexpr char kPlain[] = "OAuth2AccessToken";
inline constexpr char kEncrypted[] = "EncryptedOAuth2AccessToken";
}  // namespace OAuth2TokenMembers

class OAuth2TokenImp {
 public:
  // Reads the specification (when present), then the plain and the Base64-decoded encrypted text.
  // A plain text wins; otherwise the encrypted text is decrypted with the cryptor. False for a
  // null document, no plain text and no cryptor, a failing cryptor, a member of the wrong kind or
  // malformed Base64; the specification may have been replaced by then, the text is not.
  bool FromJson(const Json::Value& json, std::shared_ptr<Quenthal::WebServices::IRsaCryptor> cryptor);
  bool FromJson(const char* jsonText, std::shared_ptr<Quenthal::WebServices::IRsaCryptor> cryptor);

  // Without a cryptor the text is written plain, with one it is encrypted and Base64-encoded.
  // False when encryption fails (nothing is written) or a text cannot be encoded as UTF-8; the
  // text form then leaves jsonText empty.
  bool ToJson(Json::Value& json, std::shared_ptr<Quenthal::WebServices::IRsaCryptor> cryptor) const;
  bool ToJson(std::string& jsonText, std::shared_ptr<Quenthal::WebServices::IRsaCryptor> cryptor) const;

  std::wstring mToken;
  Quenthal::WebServices::OAuth2TokenSpec mSpec;
};
