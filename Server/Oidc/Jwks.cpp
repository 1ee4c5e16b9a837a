// The provider's signing keys (a JWK set) and the signature check of a compact JWS with them.
#include "Server/Oidc/Jwks.h"

#include <cjose/jwk.h>
#include <cjose/jws.h>

#include <json/writer.h>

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
    if (kty != "RSA" && kty != "EC") continue;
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
  cjose_err error{};
  std::unique_ptr<cjose_jws_t, JwsDeleter> jws(cjose_jws_import(compactJws.c_str(), compactJws.size(), &error));
  if (!jws) return SignatureCheck::kInvalid;
  for (const Key* key : candidates) {
    if (cjose_jws_verify(jws.get(), key->jwk, &error)) return SignatureCheck::kValid;
  }
  return SignatureCheck::kInvalid;
}

}  // namespace QzSSO::Oidc
