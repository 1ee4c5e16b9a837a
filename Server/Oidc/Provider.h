// One provider as the flows use it: its configuration, the cached discovery and key set, the token
// endpoint and userinfo, and the ID token check with a key set fetched again on an unknown key.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Server/Oidc/Discovery.h"
#include "Server/Oidc/HttpClient.h"
#include "Server/Oidc/Jwks.h"
#include "Server/Oidc/OidcClient.h"

namespace QzSSO::Oidc {

std::int64_t UnixNow();

class Provider {
 public:
  Provider(ProviderConfig config, ClientOptions options);

  const ProviderConfig& Config() const { return mConfig; }
  const ClientOptions& Options() const { return mOptions; }
  const HttpClient& Http() const { return mHttp; }

  // Discovery, fetched once and kept; a failure is not kept, so the next call tries again.
  Result<ProviderMetadata> Metadata();

  // A token endpoint request with the client's authentication added. Errors as ParseTokenResponse.
  Result<TokenSet> TokenRequest(Parameters form, const std::string& previousRefreshToken,
                                const std::string& requestedScope);

  // Signature (the key set fetched again once when no key fits) and claims.
  Result<Json::Value> ValidateIdToken(const std::string& idToken, const std::string& nonce);

  // A sign-in from a token answer: the ID token validated, the userinfo claims merged in.
  Result<SignIn> CompleteSignIn(TokenSet tokens, const std::string& nonce);

  // A POST to another endpoint of the provider with the client's authentication added.
  Result<HttpResponse> PostWithClientAuth(const std::string& url, Parameters form);

 private:
  Result<Jwks> KeySet(bool refetch);
  Result<Json::Value> UserInfo(const ProviderMetadata& metadata, const std::string& accessToken);

  ProviderConfig mConfig;
  ClientOptions mOptions;
  HttpClient mHttp;
  std::mutex mMutex;  // guards the two caches below; never held during a request
  std::optional<ProviderMetadata> mMetadata;
  std::shared_ptr<const Jwks> mJwks;
  std::mutex mFetchMutex;  // one discovery or key set fetch at a time
};

}  // namespace QzSSO::Oidc
