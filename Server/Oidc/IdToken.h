// ID token checks that need no key: the compact form, the accepted algorithms and the claims.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "Server/Oidc/Result.h"

namespace QzSSO::Oidc {

struct DecodedJws {
  Json::Value header;
  Json::Value payload;
  std::string alg;
  std::string kid;
};

// Splits and decodes header and payload; error code "provider_error" for anything malformed.
Result<DecodedJws> DecodeJws(const std::string& compact);

// The asymmetric algorithms the server verifies. "none" and the HMAC family are refused: the
// client has no shared secret for them, and a public key must never serve as one.
bool IsAcceptedSignatureAlgorithm(const std::string& alg);

struct IdTokenExpectations {
  std::string issuer;  // exactly the discovered issuer
  std::string clientId;
  std::string audience;  // a further audience the configuration trusts; may be empty
  std::string nonce;     // empty: the token must be checked without one (refresh, password grant)
  std::int64_t now = 0;  // Unix time
  std::int64_t clockSkew = 60;
};

// iss, aud, azp, exp, iat, nonce and sub. Error code "provider_error"; the message says which
// check failed and never quotes the token.
Result<Json::Value> CheckIdTokenClaims(const Json::Value& payload, const IdTokenExpectations& expected);

}  // namespace QzSSO::Oidc
