// The provider's discovery document, read into the endpoints and grants the flows need.
#include "Server/Oidc/Discovery.h"

#include <algorithm>

#include "Server/Oidc/JsonText.h"
#include "Server/Oidc/Url.h"

namespace QzSSO::Oidc {

namespace {

constexpr const char* kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";

std::string WithoutTrailingSlash(std::string text) {
  if (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

Error Refused(const std::string& what) {
  return MakeError("provider_unavailable", "The provider's discovery document is refused: " + what);
}

std::vector<std::string> StringList(const Json::Value& value) {
  std::vector<std::string> list;
  if (!value.isArray()) return list;
  for (const Json::Value& item : value) {
    if (item.isString()) list.push_back(item.asString());
  }
  return list;
}

}  // namespace

bool ProviderMetadata::OffersGrant(const std::string& grant) const {
  return std::find(grantTypes.begin(), grantTypes.end(), grant) != grantTypes.end();
}

std::vector<std::string> ProviderMetadata::Flows() const {
  std::vector<std::string> flows;
  if (OffersGrant("authorization_code")) flows.push_back("authorization_code");
  if (!deviceAuthorizationEndpoint.empty() && (!grantTypesListed || OffersGrant(kDeviceGrant))) {
    flows.push_back("device_code");
  }
  if (OffersGrant("password")) flows.push_back("password");
  // Many providers leave refresh_token out of a list they do not give at all.
  if (!grantTypesListed || OffersGrant("refresh_token")) flows.push_back("refresh_token");
  return flows;
}

std::string DiscoveryUrl(const std::string& issuer) {
  return WithoutTrailingSlash(issuer) + "/.well-known/openid-configuration";
}

Result<ProviderMetadata> ParseDiscovery(const std::string& documentText, const std::string& configuredIssuer) {
  const std::optional<Json::Value> document = ParseJsonObject(documentText);
  if (!document) return Refused("it is not a JSON object.");
  ProviderMetadata metadata;
  metadata.issuer = StringMember(*document, "issuer");
  if (WithoutTrailingSlash(metadata.issuer) != WithoutTrailingSlash(configuredIssuer)) {
    return Refused("its issuer \"" + metadata.issuer + "\" is not the configured one.");
  }
  metadata.authorizationEndpoint = StringMember(*document, "authorization_endpoint");
  metadata.tokenEndpoint = StringMember(*document, "token_endpoint");
  metadata.userinfoEndpoint = StringMember(*document, "userinfo_endpoint");
  metadata.jwksUri = StringMember(*document, "jwks_uri");
  metadata.deviceAuthorizationEndpoint = StringMember(*document, "device_authorization_endpoint");
  metadata.revocationEndpoint = StringMember(*document, "revocation_endpoint");
  metadata.endSessionEndpoint = StringMember(*document, "end_session_endpoint");
  if (metadata.tokenEndpoint.empty()) return Refused("it has no token_endpoint.");
  if (metadata.jwksUri.empty()) return Refused("it has no jwks_uri.");

  const struct {
    const char* name;
    const std::string& url;
  } endpoints[] = {
      {"authorization_endpoint", metadata.authorizationEndpoint},
      {"token_endpoint", metadata.tokenEndpoint},
      {"userinfo_endpoint", metadata.userinfoEndpoint},
      {"jwks_uri", metadata.jwksUri},
      {"device_authorization_endpoint", metadata.deviceAuthorizationEndpoint},
      {"revocation_endpoint", metadata.revocationEndpoint},
      {"end_session_endpoint", metadata.endSessionEndpoint},
  };
  for (const auto& endpoint : endpoints) {
    if (!endpoint.url.empty() && !IsAllowedProviderUrl(endpoint.url)) {
      return Refused(std::string(endpoint.name) + " is neither https nor a loopback address.");
    }
  }

  metadata.grantTypesListed = (*document)["grant_types_supported"].isArray();
  metadata.grantTypes = metadata.grantTypesListed ? StringList((*document)["grant_types_supported"])
                                                  : std::vector<std::string>{"authorization_code", "implicit"};
  if (metadata.authorizationEndpoint.empty()) {
    metadata.grantTypes.erase(std::remove(metadata.grantTypes.begin(), metadata.grantTypes.end(), "authorization_code"),
                              metadata.grantTypes.end());
  }
  metadata.tokenEndpointAuthMethods = (*document)["token_endpoint_auth_methods_supported"].isArray()
                                          ? StringList((*document)["token_endpoint_auth_methods_supported"])
                                          : std::vector<std::string>{"client_secret_basic"};
  return metadata;
}

}  // namespace QzSSO::Oidc
