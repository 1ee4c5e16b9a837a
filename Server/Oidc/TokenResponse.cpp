// The provider's answers at its token and device authorization endpoints.
#include "Server/Oidc/TokenResponse.h"

#include <algorithm>

#include "Server/Oidc/JsonText.h"

namespace QzSSO::Oidc {

namespace {

constexpr std::size_t kMaxDescription = 160;

// Printable ASCII only and short: the description goes into logs and answers.
std::string Cleaned(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (out.size() >= kMaxDescription) break;
    out += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return out;
}

bool IsErrorCode(const std::string& code) {
  return !code.empty() && code.size() <= 64 &&
         std::all_of(code.begin(), code.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

std::int64_t PositiveSeconds(const Json::Value& value, std::int64_t fallback) {
  constexpr std::int64_t kLongest = 10LL * 365 * 86400;
  // As a double: an integral number may lie beyond Int64 (1e19), where asInt64() throws.
  if (value.isIntegral() && value.asDouble() > 0) {
    return value.asDouble() >= static_cast<double>(kLongest) ? kLongest : value.asInt64();
  }
  if (value.isString()) {
    // Some providers send numbers as strings.
    const std::string text = value.asString();
    if (!text.empty() && text.size() < 10 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::stoll(text);
  }
  return fallback;
}

}  // namespace

std::string NormalisedTokenType(const std::string& tokenType) {
  // Token types are case-insensitive (RFC 6749 section 5.1), and some providers write "bearer";
  // headers and hosts get the form RFC 6750 uses.
  const bool bearer =
      tokenType.empty() || (tokenType.size() == 6 && std::equal(tokenType.begin(), tokenType.end(), "bearer",
                                                                [](char a, char b) { return (a | 0x20) == b; }));
  return bearer ? "Bearer" : tokenType;
}

Error ProviderOAuthError(const HttpResponse& response, const std::string& what) {
  const std::optional<Json::Value> body = ParseJsonObject(response.body);
  const std::string code = body ? StringMember(*body, "error") : std::string();
  if (!IsErrorCode(code)) {
    Error error = MakeError("provider_error", "The provider refused " + what + " with HTTP status " +
                                                  std::to_string(response.status) + ".");
    error.unreadableStatus = response.status;
    return error;
  }
  const std::string description = Cleaned(StringMember(*body, "error_description"));
  return MakeError(
      code, "The provider refused " + what + ": " + code + (description.empty() ? "" : " (" + description + ")") + ".");
}

Result<TokenSet> ParseTokenResponse(const HttpResponse& response, std::int64_t now,
                                    const std::string& previousRefreshToken, const std::string& requestedScope) {
  if (response.status != 200) return ProviderOAuthError(response, "the token request");
  const std::optional<Json::Value> body = ParseJsonObject(response.body);
  if (!body) return MakeError("provider_error", "The provider's token answer is not a JSON object.");
  TokenSet tokens;
  tokens.accessToken = StringMember(*body, "access_token");
  if (tokens.accessToken.empty())
    return MakeError("provider_error", "The provider's token answer has no access token.");
  tokens.tokenType = NormalisedTokenType(StringMember(*body, "token_type"));
  tokens.refreshToken = StringMember(*body, "refresh_token");
  if (tokens.refreshToken.empty()) tokens.refreshToken = previousRefreshToken;
  tokens.idToken = StringMember(*body, "id_token");
  tokens.grantedScope = StringMember(*body, "scope");
  if (tokens.grantedScope.empty()) tokens.grantedScope = requestedScope;
  const std::int64_t expiresIn = PositiveSeconds((*body)["expires_in"], 0);
  tokens.expiresAt = expiresIn > 0 ? now + expiresIn : 0;
  return tokens;
}

Result<DeviceAuthorization> ParseDeviceAuthorization(const HttpResponse& response) {
  if (response.status != 200) return ProviderOAuthError(response, "the device authorization request");
  const std::optional<Json::Value> body = ParseJsonObject(response.body);
  if (!body) return MakeError("provider_error", "The provider's device authorization answer is not a JSON object.");
  DeviceAuthorization device;
  device.deviceCode = StringMember(*body, "device_code");
  device.userCode = StringMember(*body, "user_code");
  device.verificationUri = StringMember(*body, "verification_uri");
  if (device.verificationUri.empty()) device.verificationUri = StringMember(*body, "verification_url");  // older drafts
  device.verificationUriComplete = StringMember(*body, "verification_uri_complete");
  device.interval = PositiveSeconds((*body)["interval"], 5);
  device.expiresIn = PositiveSeconds((*body)["expires_in"], 600);
  if (device.deviceCode.empty() || device.userCode.empty() || device.verificationUri.empty()) {
    return MakeError("provider_error", "The provider's device authorization answer lacks a code or address.");
  }
  return device;
}

}  // namespace QzSSO::Oidc
