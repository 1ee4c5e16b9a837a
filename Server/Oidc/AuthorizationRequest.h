// One authorization code request: its secrets (verifier, state, nonce) and the address it makes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace QzSSO::Oidc {

struct AuthorizationRequest {
  std::string clientId;
  std::string redirectUri;
  std::string scope;  // space-separated
  std::string state;
  std::string nonce;
  std::string codeVerifier;
  std::string audience;                       // sent when not empty
  std::map<std::string, std::string> extras;  // the configuration's extra parameters

  // Fresh random state, nonce and verifier (32 bytes each, base64url: 43 characters).
  static AuthorizationRequest Create(const std::string& clientId, const std::string& redirectUri,
                                     const std::string& scope);

  // The authorization address. Extra parameters never replace the ones the flow depends on.
  std::string Url(const std::string& authorizationEndpoint) const;
};

// Scopes joined with spaces, each once, in first-seen order.
std::string JoinScopes(const std::vector<std::string>& first, const std::vector<std::string>& second = {});

}  // namespace QzSSO::Oidc
