// The provider's signing keys (a JWK set) and the signature check of a compact JWS with them.
#include "Server/Oidc/Jwks.h"

#include <cjose/jwk.h>
#include <cjose/jws.h>

#include <optional>

#include <json/writer.h>

#include "Server/Oidc/Base64Url.h"
#include "Server/Oidc/JsonText.h"

namespace QzSSO::Oidc {

struct Jwks::Key {
  std::string kid;
  std::string kty;
  std::string alg;  // may be empty
  cjose_jwk_t* jwk = nullptr;
  ~Key() {
    if (jwk != nullptr) cjose_jwk_release(jwk);
  }
};

namespace {

std::string KeyTypeFor(const std::string& alg) {
  if (alg.rfind("RS", 0) == 0 || alg.rfind("PS", 0) == 0) return "RSA";
  if (alg.rfind("ES", 0) == 0) return "EC";
  return {};
}

// The size of a key member after decoding, or 0 when it is absent or not strict base64url.
std::size_t DecodedSize(const Json::Value& key, const char* name) {
  const Json::Value& member = key[name];
  if (!member.isString() || member.asString().find('=') != std::string::npos) return 0;
  const std::optional<std::string> bytes = Base64UrlDecode(member.asString());
  return bytes ? bytes->size() : 0;
}

// libcjose aborts the process on some malformed members instead of failing the import, so a key
// reaches it only with members of the shape its type needs.
bool IsWellFormedPublicKey(const Json::Value& key, const std::string& kty) {
  if (key.isMember("d")) return false;  // a published signing key is never a private one
  if (kty == "RSA") {
    const std::size_t exponent = DecodedSize(key, "e");
    return DecodedSize(key, "n") >= 64 && exponent > 0 && exponent <= 8;
  }
  const std::string curve = StringMember(key, "crv");
  const std::size_t coordinate = curve == "P-256" ? 32 : curve == "P-384" ? 48 : curve == "P-521" ? 66 : 0;
  return coordinate > 0 && DecodedSize(key, "x") == coordinate && DecodedSize(key, "y") == coordinate;
}

struct JwsDeleter {
  void operator()(cjose_jws_t* jws) const { cjose_jws_release(jws); }
};

}  // namespace

Result<Jwks> Jwks::Parse(const std::string& text) {
  const std::optional<Json::Value> set = ParseJsonObject(text);
  if (!set || !(*set)["keys"].isArray()) {
    return MakeError("provider_error", "The provider's key set (jwks_uri) is not a JWK set.");
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  Jwks jwks;
  for (const Json::Value& entry : (*set)["keys"]) {
    if (!entry.isObject() || StringMember(entry, "use") == "enc") continue;
    const std::string kty = StringMember(entry, "kty");
    if ((kty != "RSA" && kty != "EC") || !IsWellFormedPublicKey(entry, kty)) continue;
    const std::string json = Json::writeString(writer, entry);
    cjose_err error{};
    cjose_jwk_t* jwk = cjose_jwk_import(json.c_str(), json.size(), &error);
    if (jwk == nullptr) continue;
    auto key = std::make_shared<Key>();
    key->jwk = jwk;
    key->kid = StringMember(entry, "kid");
    key->kty = kty;
    key->alg = StringMember(entry, "alg");
    jwks.mKeys.push_back(std::move(key));
  }
  return jwks;
}

SignatureCheck Jwks::Verify(const std::string& compactJws, const std::string& kid, const std::string& alg) const {
  // The key comes first: a token whose key is not in the set is a reason to fetch the set again,
  // whatever else is wrong with it.
  const std::string kty = KeyTypeFor(alg);
  std::vector<const Key*> candidates;
  for (const auto& key : mKeys) {
    if (!kid.empty() && key->kid != kid) continue;
    if (key->kty != kty || (!key->alg.empty() && key->alg != alg)) continue;
    candidates.push_back(key.get());
  }
  if (candidates.empty()) return SignatureCheck::kUnknownKey;
  // libcjose asserts on some malformed parts instead of failing, so only a well-formed token gets there.
  const std::size_t firstDot = compactJws.find('.');
  const std::size_t secondDot = firstDot == std::string::npos ? firstDot : compactJws.find('.', firstDot + 1);
  if (secondDot == std::string::npos || compactJws.find('.', secondDot + 1) != std::string::npos) {
    return SignatureCheck::kInvalid;
  }
  const std::string parts[] = {compactJws.substr(0, firstDot),
                               compactJws.substr(firstDot + 1, secondDot - firstDot - 1),
                               compactJws.substr(secondDot + 1)};
  for (const std::string& part : parts) {
    if (part.empty() || !IsStrictBase64Url(part)) return SignatureCheck::kInvalid;
  }
  cjose_err error{};
  std::unique_ptr<cjose_jws_t, JwsDeleter> jws(cjose_jws_import(compactJws.c_str(), compactJws.size(), &error));
  if (!jws) return SignatureCheck::kInvalid;
  for (const Key* key : candidates) {
    if (cjose_jws_verify(jws.get(), key->jwk, &error)) return SignatureCheck::kValid;
  }
  return SignatureCheck::kInvalid;
}

}  // namespace QzSSO::Oidc
