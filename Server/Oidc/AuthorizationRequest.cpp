// One authorization code request: its secrets (verifier, state, nonce) and the address it makes.
#include "Server/Oidc/AuthorizationRequest.h"

#include <set>

#include "Server/Oidc/Base64Url.h"
#include "Server/Oidc/Url.h"

namespace QzSSO::Oidc {

AuthorizationRequest AuthorizationRequest::Create(const std::string& clientId, const std::string& redirectUri,
                                                  const std::string& scope) {
  AuthorizationRequest request;
  request.clientId = clientId;
  request.redirectUri = redirectUri;
  request.scope = scope;
  request.state = RandomUrlToken(32);
  request.nonce = RandomUrlToken(32);
  request.codeVerifier = RandomUrlToken(32);
  return request;
}

std::string AuthorizationRequest::Url(const std::string& authorizationEndpoint) const {
  Parameters parameters{
      {"response_type", "code"},
      {"client_id", clientId},
      {"redirect_uri", redirectUri},
      {"scope", scope},
      {"state", state},
      {"nonce", nonce},
      {"code_challenge", PkceS256Challenge(codeVerifier)},
      {"code_challenge_method", "S256"},
  };
  if (!audience.empty()) parameters.emplace_back("audience", audience);
  std::set<std::string> taken;
  for (const auto& parameter : parameters) taken.insert(parameter.first);
  for (const auto& [name, value] : extras) {
    if (taken.count(name) == 0) parameters.emplace_back(name, value);
  }
  return AppendQuery(authorizationEndpoint, parameters);
}

std::string JoinScopes(const std::vector<std::string>& first, const std::vector<std::string>& second) {
  std::string joined;
  std::set<std::string> seen;
  for (const auto* list : {&first, &second}) {
    for (const std::string& scope : *list) {
      if (scope.empty() || !seen.insert(scope).second) continue;
      if (!joined.empty()) joined += ' ';
      joined += scope;
    }
  }
  return joined;
}

}  // namespace QzSSO::Oidc
