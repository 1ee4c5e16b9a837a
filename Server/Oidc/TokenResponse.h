// The provider's answers at its token and device authorization endpoints.
#pragma once

#include <cstdint>
#include <string>

#include "Server/Oidc/HttpClient.h"
#include "Server/Oidc/OidcClient.h"

namespace QzSSO::Oidc {

// An OAuth error answer becomes an Error whose code is the provider's error code
// ("invalid_grant", "authorization_pending", "slow_down", ...), with a message that quotes only
// that code and a cleaned, shortened error_description. Anything that is not a usable answer is
// "provider_error". previousRefreshToken is kept when the answer rotates none in; requestedScope
// stands in for an answer without "scope".
Result<TokenSet> ParseTokenResponse(const HttpResponse& response, std::int64_t now,
                                    const std::string& previousRefreshToken, const std::string& requestedScope);

struct DeviceAuthorization {
  std::string deviceCode;
  std::string userCode;
  std::string verificationUri;
  std::string verificationUriComplete;
  std::int64_t interval = 5;
  std::int64_t expiresIn = 0;
};

Result<DeviceAuthorization> ParseDeviceAuthorization(const HttpResponse& response);

// "Bearer" for any spelling of it, and for none; any other type as given.
std::string NormalisedTokenType(const std::string& tokenType);

// The provider's OAuth error from an error answer, as ParseTokenResponse reports it; without a
// readable error, "provider_error" with unreadableStatus set.
Error ProviderOAuthError(const HttpResponse& response, const std::string& what);

}  // namespace QzSSO::Oidc
