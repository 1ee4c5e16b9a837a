// The provider's discovery document, read into the endpoints and grants the flows need.
#pragma once

#include <string>
#include <vector>

#include "Server/Oidc/Result.h"

namespace QzSSO::Oidc {

struct ProviderMetadata {
  std::string issuer;
  std::string authorizationEndpoint;
  std::string tokenEndpoint;
  std::string userinfoEndpoint;  // may be empty
  std::string jwksUri;
  std::string deviceAuthorizationEndpoint;  // may be empty
  std::string revocationEndpoint;           // may be empty
  std::string endSessionEndpoint;           // may be empty
  std::vector<std::string> grantTypes;      // as listed, or the default when the document lists none
  bool grantTypesListed = false;
  std::vector<std::string> tokenEndpointAuthMethods;

  bool OffersGrant(const std::string& grant) const;
  // "authorization_code", "device_code", "password", "refresh_token" as far as the document shows them.
  std::vector<std::string> Flows() const;
};

// The discovery address of an issuer: issuer + "/.well-known/openid-configuration".
std::string DiscoveryUrl(const std::string& issuer);

// Checks the document against the configured issuer (the same up to a trailing slash) and that
// every endpoint is https or loopback http. Error code "provider_unavailable".
Result<ProviderMetadata> ParseDiscovery(const std::string& documentText, const std::string& configuredIssuer);

}  // namespace QzSSO::Oidc
