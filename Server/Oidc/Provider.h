// One provider as the flows use it: its configuration, the cached discovery and key set, the token
// endpoint and userinfo, and the ID token check with a key set fetched again on an unknown key.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Server/Oidc/Discovery.h"
#include "Server/Oidc/HttpClient.h"
#include "Server/Oidc/IdToken.h"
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

  // Discovery when it has been fetched already; never blocks.
  std::optional<ProviderMetadata> KnownMetadata();
  // TokenRequest and ValidateIdToken without blocking, on the thread of the HTTP client's loop
  // (only with one), where done gets the same outcomes; TokenRequestOn never calls it from within
  // the call. ValidateIdTokenOn fetches the key set on the loop when it is not known yet or no key
  // of it fits.
  using TokensDone = std::function<void(Result<TokenSet> tokens)>;
  using ClaimsDone = std::function<void(Result<Json::Value> claims)>;
  void TokenRequestOn(const ProviderMetadata& metadata, Parameters form, const std::string& previousRefreshToken,
                      const std::string& requestedScope, TokensDone done);
  void ValidateIdTokenOn(const ProviderMetadata& metadata, const std::string& idToken, const std::string& nonce,
                         ClaimsDone done);

 private:
  struct AuthenticatedForm {
    Parameters form;
    std::string basicUser;  // empty: no HTTP Basic authentication
    std::string basicPassword;
  };
  // metadata: null when discovery failed; the client secret then goes by HTTP Basic.
  AuthenticatedForm WithClientAuth(Parameters form, const ProviderMetadata* metadata) const;
  Result<Jwks> KeySet(bool refetch);
  // The key set from the provider's answer, kept for the next checks.
  Result<Jwks> KeySetFrom(const Result<HttpResponse>& response);
  // The checks before any key is needed: the form and the algorithm.
  static Result<DecodedJws> DecodeIdToken(const std::string& idToken);
  // Nothing when no key of keys fits the token's key id.
  std::optional<Result<Json::Value>> CheckIdToken(const ProviderMetadata& metadata, const DecodedJws& decoded,
                                                  const std::string& idToken, const std::string& nonce,
                                                  const Jwks& keys) const;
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
