// The provider's signing keys (a JWK set) and the signature check of a compact JWS with them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Server/Oidc/Result.h"

namespace QzSSO::Oidc {

enum class SignatureCheck { kValid, kInvalid, kUnknownKey };

class Jwks {
 public:
  // Keys of a type the server cannot use (or for encryption) are skipped, not an error. Error code
  // "provider_error" when the text is not a JWK set.
  static Result<Jwks> Parse(const std::string& text);

  // alg must already be one the caller accepts; the key is chosen by kid, or, without a kid, any
  // key of the algorithm's type. kUnknownKey when no key fits (a reason to fetch the set again).
  SignatureCheck Verify(const std::string& compactJws, const std::string& kid, const std::string& alg) const;

  std::size_t Size() const { return mKeys.size(); }

 private:
  struct Key;
  std::vector<std::shared_ptr<Key>> mKeys;
};

}  // namespace QzSSO::Oidc
