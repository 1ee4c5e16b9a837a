// ID token checks that need no key: the compact form, the accepted algorithms and the claims.
#include "Server/Oidc/IdToken.h"

#include <algorithm>
#include <vector>

#include "Server/Oidc/Base64Url.h"
#include "Server/Oidc/JsonText.h"

namespace QzSSO::Oidc {

namespace {

Error Refused(const std::string& why) { return MakeError("provider_error", "The ID token is refused: " + why); }

bool IsTime(const Json::Value& value) { return value.isIntegral() || value.isDouble(); }

// Clamped, so that an absurd number cannot overflow the conversion.
std::int64_t TimeOf(const Json::Value& value) {
  const double seconds = std::clamp(value.asDouble(), -1e15, 1e15);
  return static_cast<std::int64_t>(seconds);
}

}  // namespace

Result<DecodedJws> DecodeJws(const std::string& compact) {
  const std::size_t firstDot = compact.find('.');
  const std::size_t secondDot = firstDot == std::string::npos ? std::string::npos : compact.find('.', firstDot + 1);
  if (secondDot == std::string::npos || compact.find('.', secondDot + 1) != std::string::npos) {
    return Refused("it is not a compact JWS.");
  }
  const std::string headerPart = compact.substr(0, firstDot);
  const std::string payloadPart = compact.substr(firstDot + 1, secondDot - firstDot - 1);
  if (!IsStrictBase64Url(headerPart) || !IsStrictBase64Url(payloadPart) ||
      !IsStrictBase64Url(compact.substr(secondDot + 1))) {
    return Refused("it is not valid base64url.");
  }
  const std::optional<std::string> headerText = Base64UrlDecode(headerPart);
  const std::optional<std::string> payloadText = Base64UrlDecode(payloadPart);
  if (!headerText || !payloadText) return Refused("it is not valid base64url.");
  std::optional<Json::Value> header = ParseJsonObject(*headerText);
  std::optional<Json::Value> payload = ParseJsonObject(*payloadText);
  if (!header || !payload) return Refused("its header or claims are not a JSON object.");
  DecodedJws decoded;
  decoded.alg = StringMember(*header, "alg");
  decoded.kid = StringMember(*header, "kid");
  decoded.header = std::move(*header);
  decoded.payload = std::move(*payload);
  return decoded;
}

bool IsAcceptedSignatureAlgorithm(const std::string& alg) {
  static const char* const kAccepted[] = {"RS256", "RS384", "RS512", "PS256", "PS384",
                                          "PS512", "ES256", "ES384", "ES512"};
  return std::any_of(std::begin(kAccepted), std::end(kAccepted), [&](const char* name) { return alg == name; });
}

Result<Json::Value> CheckIdTokenClaims(const Json::Value& payload, const IdTokenExpectations& expected) {
  if (StringMember(payload, "iss") != expected.issuer) return Refused("its issuer is not the provider's.");
  if (StringMember(payload, "sub").empty()) return Refused("it has no subject.");

  std::vector<std::string> audiences;
  const Json::Value& aud = payload["aud"];
  if (aud.isString()) {
    audiences.push_back(aud.asString());
  } else if (aud.isArray()) {
    for (const Json::Value& item : aud) {
      if (item.isString()) audiences.push_back(item.asString());
    }
  }
  if (std::find(audiences.begin(), audiences.end(), expected.clientId) == audiences.end()) {
    return Refused("it is not meant for this client (aud).");
  }
  for (const std::string& audience : audiences) {
    if (audience != expected.clientId && (expected.audience.empty() || audience != expected.audience)) {
      return Refused("it names an audience this client does not trust.");
    }
  }
  const bool hasAzp = payload.isMember("azp");
  if ((audiences.size() > 1 || hasAzp) && StringMember(payload, "azp") != expected.clientId) {
    return Refused("its authorized party (azp) is not this client.");
  }

  if (!IsTime(payload["exp"])) return Refused("it has no expiry (exp).");
  if (TimeOf(payload["exp"]) + expected.clockSkew <= expected.now) return Refused("it has expired.");
  if (!IsTime(payload["iat"])) return Refused("it has no issue time (iat).");
  if (TimeOf(payload["iat"]) - expected.clockSkew > expected.now) return Refused("it was issued in the future (iat).");

  if (!expected.nonce.empty() && StringMember(payload, "nonce") != expected.nonce) {
    return Refused("its nonce is not the one of this sign-in.");
  }
  return payload;
}

}  // namespace QzSSO::Oidc
