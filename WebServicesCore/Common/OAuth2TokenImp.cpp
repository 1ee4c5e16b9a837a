// The fields behind an OAuth2Token and its JSON form, plain or with the text encrypted.
#include "WebServicesCore/Common/OAuth2TokenImp.h"

#include <utility>

#include "Shared/StdUtil/StdStringUtil.h"
#include "WebServicesCore/Common/JsonForms.h"
#include "WebServicesCore/Common/OAuth2TokenSpecImp.h"
#include "WebServicesCore/Common/QzSSOImpAccess.h"
#include "WebServicesCore/Common/TokenCryptor.h"

using Quenthal::StdUtil::StdStringUtil::FromBase64;
using Quenthal::StdUtil::StdStringUtil::ToBase64;
using Quenthal::StdUtil::StdStringUtil::Utf8ToWString;
using Quenthal::StdUtil::StdStringUtil::WStringToUtf8OrThrow;
using Quenthal::WebServices::IRsaCryptor;
namespace JsonForms = Quenthal::WebServices::JsonForms;
namespace TokenCryptor = Quenthal::WebServices::TokenCryptor;

using OAuth2TokenMembers::kEncrypted;
using OAuth2TokenMembers::kPlain;
using OAuth2TokenMembers::kSpec;

bool OAuth2TokenImp::FromJson(const Json::Value& json, std::shared_ptr<IRsaCryptor> cryptor) {
  return JsonForms::RunContained([&] {
    if (json.isNull()) {
      return false;
    }
    OAuth2TokenSpecImp& spec = QzSSOImpAccess::Imp(mSpec);
    if (json.isMember(kSpec)) {
      spec.ReadMembers(json[kSpec]);
    }
    // Both texts are taken, and the encrypted one decoded, before either is used: a malformed
    // encrypted text fails the reading even when a plain text is there.
    const std::string plainText = json[kPlain].asString();
    const std::string cipher = FromBase64(json[kEncrypted].asString());
    if (!plainText.empty()) {
      mToken = Utf8ToWString(plainText);
      return true;
    }
    if (!cryptor) {
      return false;
    }
    std::string decrypted;
    if (!TokenCryptor::Decrypt(*cryptor, spec.mType, cipher, decrypted)) {
      return false;
    }
    mToken = Utf8ToWString(decrypted);
    return true;
  });
}

bool OAuth2TokenImp::ToJson(Json::Value& json, std::shared_ptr<IRsaCryptor> cryptor) const {
  return JsonForms::RunContained([&] {
    const std::string plainText = WStringToUtf8OrThrow(mToken);
    if (cryptor) {
      std::string cipher;
      if (!TokenCryptor::Encrypt(*cryptor, QzSSOImpAccess::Imp(mSpec).mType, plainText, cipher)) {
        return false;
      }
      json[kEncrypted] = ToBase64(cipher);
    } else {
      json[kPlain] = plainText;
    }
    Json::Value specJson;
    QzSSOImpAccess::Imp(mSpec).WriteMembers(specJson);
    json[kSpec] = specJson;
    return true;
  });
}

bool OAuth2TokenImp::FromJson(const char* jsonText, std::shared_ptr<IRsaCryptor> cryptor) {
  return JsonForms::ReadTextForm(jsonText, [&](const Json::Value& json) { return FromJson(json, std::move(cryptor)); });
}

bool OAuth2TokenImp::ToJson(std::string& jsonText, std::shared_ptr<IRsaCryptor> cryptor) const {
  return JsonForms::WriteTextForm(jsonText, [&](Json::Value& json) { return ToJson(json, std::move(cryptor)); });
}
