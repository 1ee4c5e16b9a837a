// One provider as the flows use it: its configuration, the cached discovery and key set, the token
// endpoint and userinfo, and the ID token check with a key set fetched again on an unknown key.
#include "Server/Oidc/Provider.h"

#include <algorithm>

#include "Server/Oidc/IdToken.h"
#include "Server/Oidc/JsonText.h"
#include "Server/Oidc/TokenResponse.h"
#include "Server/Oidc/Url.h"

namespace QzSSO::Oidc {
namespace {

// Shared by the blocking and the loop check, so both report the same error. It is reached only
// after a newly fetched key set has also failed to match.
Error NoKeyFits() {
  return MakeError("provider_error", "The ID token is refused: no key of the provider fits its key id.");
}

}  // namespace

// Reads the system clock, not a steady one, because the result is compared with times that come
// from the provider, such as exp and iat. Fractions of a second are dropped.
std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// mHttp reads mConfig because config has already been moved from by then. This relies on mConfig
// being declared before mHttp in the class, since members are initialised in declaration order.
// options is only copied, so it stays usable.
Provider::Provider(ProviderConfig config, ClientOptions options)
    : mConfig(std::move(config)),
      mOptions(options),
      mHttp(HttpSettings{options.httpTimeout, mConfig.caFile, mConfig.proxy, options.proxyCredentials, options.loop}) {}

// Uses two locks: mMutex for a short look at the cache, mFetchMutex for the whole request. Where
// both are held, mFetchMutex is taken first; the reverse order elsewhere could deadlock. The
// caller must hold neither.
Result<ProviderMetadata> Provider::Metadata() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mMetadata) return *mMetadata;
  }
  // Checked before any request goes out, so a refused issuer is never contacted.
  if (!IsAllowedProviderUrl(mConfig.issuer)) {
    return MakeError("provider_unavailable", "The issuer " + UrlForMessages(mConfig.issuer) +
                                                 " is refused: it must use https unless it is a loopback address.");
  }
  // Later callers wait here while the first one fetches. If that fetch failed, the cache is still
  // empty and the next waiter makes its own request.
  std::lock_guard<std::mutex> fetching(mFetchMutex);
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mMetadata) return *mMetadata;  // another thread fetched it meanwhile
  }
  Result<HttpResponse> response = mHttp.Get(DiscoveryUrl(mConfig.issuer));
  if (!response) {
    // Only a timeout keeps its code; other transport failures become "provider_unavailable". The
    // unreachable flag has to be copied by hand because MakeError builds a new Error.
    Error error = MakeError(response.Err().code == "timeout" ? "timeout" : "provider_unavailable",
                            "Discovery failed: " + response.Err().message);
    error.unreachable = response.Err().unreachable;
    return error;
  }
  if (response.Value().status != 200) {
    return MakeError("provider_unavailable", "Discovery failed: " + UrlForMessages(DiscoveryUrl(mConfig.issuer)) +
                                                 " answered with HTTP status " +
                                                 std::to_string(response.Value().status) + ".");
  }
  Result<ProviderMetadata> metadata = ParseDiscovery(response.Value().body, mConfig.issuer);
  // Applied before the result is cached, so later callers see the configured list too. It replaces
  // and does not merge: discovered "authorization_code" and "refresh_token" with a configured
  // "password" leaves only "password".
  if (metadata && mConfig.grantTypes) {
    // The configuration knows better than a document that leaves grants out.
    metadata.Value().grantTypes = *mConfig.grantTypes;
    metadata.Value().grantTypesListed = true;
  }
  if (metadata) {
    // mFetchMutex is still held here, so threads waiting for it find the stored value at their
    // second look.
    std::lock_guard<std::mutex> lock(mMutex);
    mMetadata = metadata.Value();
  }
  return metadata;
}

// With refetch false a cached set is returned at once; with true the cache is passed over, for a
// token whose key the cached set lacks.
Result<Jwks> Provider::KeySet(bool refetch) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mJwks && !refetch) return *mJwks;
  }
  Result<ProviderMetadata> metadata = Metadata();
  if (!metadata) return metadata.Err();
  // Taken only after Metadata() has returned: that call may lock mFetchMutex itself, and a
  // std::mutex locked twice by one thread can deadlock.
  std::lock_guard<std::mutex> fetching(mFetchMutex);
  return KeySetFrom(mHttp.Get(metadata.Value().jwksUri));
}

// Serves both the blocking and the loop fetch. A failed answer or an unparsable body leaves the
// previously cached set in place.
Result<Jwks> Provider::KeySetFrom(const Result<HttpResponse>& response) {
  if (!response) return response.Err();
  if (response.Value().status != 200) {
    return MakeError("provider_error", "The provider's key set answered with HTTP status " +
                                           std::to_string(response.Value().status) + ".");
  }
  Result<Jwks> jwks = Jwks::Parse(response.Value().body);
  if (jwks) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Puts a new object in place instead of changing the old one, so a check that still holds the
    // earlier pointer keeps a consistent set.
    mJwks = std::make_shared<const Jwks>(jwks.Value());
  }
  return jwks;
}

Result<DecodedJws> Provider::DecodeIdToken(const std::string& idToken) {
  Result<DecodedJws> decoded = DecodeJws(idToken);
  if (!decoded) return decoded.Err();
  const std::string& alg = decoded.Value().alg;
  if (!IsAcceptedSignatureAlgorithm(alg)) {
    // The algorithm name comes from the token itself, so its length is bounded before it enters
    // the message: "RS256" is shown, a name of 40 characters becomes "?".
    return MakeError("provider_error", "The ID token is refused: its algorithm \"" + (alg.size() <= 16 ? alg : "?") +
                                           "\" is not an accepted asymmetric signature.");
  }
  return decoded;
}

// Has three outcomes: nothing when the key is unknown, an error when the signature or a claim is
// refused, and the claims otherwise. Only the first makes the callers fetch keys again, so a bad
// signature under a known key costs no request.
std::optional<Result<Json::Value>> Provider::CheckIdToken(const ProviderMetadata& metadata, const DecodedJws& decoded,
                                                          const std::string& idToken, const std::string& nonce,
                                                          const Jwks& keys) const {
  // Verification needs the token text as received, because a JWS signature covers the encoded
  // header and payload, not the decoded JSON. The claims are looked at only after it succeeds.
  const SignatureCheck check = keys.Verify(idToken, decoded.kid, decoded.alg);
  if (check == SignatureCheck::kUnknownKey) return std::nullopt;
  if (check == SignatureCheck::kInvalid)
    return Result<Json::Value>(MakeError("provider_error", "The ID token is refused: its signature is invalid."));
  IdTokenExpectations expected;
  expected.issuer = metadata.issuer;
  expected.clientId = mConfig.clientId;
  expected.audience = mConfig.audience;
  expected.nonce = nonce;
  expected.now = UnixNow();
  expected.clockSkew = mOptions.clockSkew.count();
  return CheckIdTokenClaims(decoded.payload, expected);
}

// Example: the cache holds key "a" and the token names "b". The first check gives nothing,
// KeySet(true) brings "a" and "b", and the second check decides. There is one refetch at most, so
// an unknown key id cannot cause a loop.
Result<Json::Value> Provider::ValidateIdToken(const std::string& idToken, const std::string& nonce) {
  Result<ProviderMetadata> metadata = Metadata();
  if (!metadata) return metadata.Err();
  Result<DecodedJws> decoded = DecodeIdToken(idToken);
  if (!decoded) return decoded.Err();
  Result<Jwks> keys = KeySet(false);
  if (!keys) return keys.Err();
  std::optional<Result<Json::Value>> checked =
      CheckIdToken(metadata.Value(), decoded.Value(), idToken, nonce, keys.Value());
  if (!checked) {
    // The provider may have rotated its keys since the set was fetched: fetch it once more.
    keys = KeySet(true);
    if (!keys) return keys.Err();
    checked = CheckIdToken(metadata.Value(), decoded.Value(), idToken, nonce, keys.Value());
  }
  if (!checked) return NoKeyFits();
  return *checked;
}

// done may run inside this call, when decoding fails or a cached key fits, so the caller must not
// hold a lock that done needs. The metadata is passed in because Metadata() could block the loop's
// thread.
void Provider::ValidateIdTokenOn(const ProviderMetadata& metadata, const std::string& idToken, const std::string& nonce,
                                 ClaimsDone done) {
  Result<DecodedJws> decoded = DecodeIdToken(idToken);
  if (!decoded) {
    done(decoded.Err());
    return;
  }
  std::shared_ptr<const Jwks> known;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Copies just the pointer under the lock; the signature check then runs without it, and the
    // set stays alive even if another thread replaces it.
    known = mJwks;
  }
  if (known) {
    std::optional<Result<Json::Value>> checked = CheckIdToken(metadata, decoded.Value(), idToken, nonce, *known);
    if (checked) {
      done(std::move(*checked));
      return;
    }
  }
  // Not fetched yet, or rotated since: fetched once, as the blocking check does.
  mHttp.GetOn(metadata.jwksUri, std::string(),
              [this, metadata, decoded = std::move(decoded).Value(), idToken, nonce,
               done = std::move(done)](Result<HttpResponse> response) {
                // Calls KeySetFrom, not KeySet, so the loop's thread never waits for mFetchMutex.
                // The callback uses this, so the Provider must still exist when the answer
                // arrives.
                Result<Jwks> keys = KeySetFrom(response);
                if (!keys) {
                  done(keys.Err());
                  return;
                }
                std::optional<Result<Json::Value>> checked =
                    CheckIdToken(metadata, decoded, idToken, nonce, keys.Value());
                // The set has just been fetched, so a key that is still unknown is final here.
                done(checked ? std::move(*checked) : Result<Json::Value>(NoKeyFits()));
              });
}

// Picks one of three forms: client_id alone for a public client, id and secret in the form, or
// HTTP Basic with the form left unchanged.
Provider::AuthenticatedForm Provider::WithClientAuth(Parameters form, const ProviderMetadata* metadata) const {
  AuthenticatedForm request{std::move(form), {}, {}};
  if (mConfig.clientSecret.empty()) {
    request.form.emplace_back("client_id", mConfig.clientId);
    return request;
  }
  // client_secret_basic is the default every provider must accept; post only when it is all it lists.
  const auto lists = [&](const char* method) {
    const std::vector<std::string>& methods = metadata->tokenEndpointAuthMethods;
    return std::find(methods.begin(), methods.end(), method) != methods.end();
  };
  // The null test must come first, since lists dereferences metadata. Only "client_secret_post"
  // listed gives post; both methods, neither, or no metadata gives Basic.
  const bool postOnly = metadata != nullptr && lists("client_secret_post") && !lists("client_secret_basic");
  if (postOnly) {
    request.form.emplace_back("client_id", mConfig.clientId);
    request.form.emplace_back("client_secret", mConfig.clientSecret);
    return request;
  }
  request.basicUser = mConfig.clientId;
  request.basicPassword = mConfig.clientSecret;
  return request;
}

Result<HttpResponse> Provider::PostWithClientAuth(const std::string& url, Parameters form) {
  std::optional<ProviderMetadata> metadata;
  // Metadata matters only for choosing how to send a secret, so a public client skips it. A
  // discovery failure is not returned; it just leads to Basic.
  if (!mConfig.clientSecret.empty()) {
    Result<ProviderMetadata> discovered = Metadata();
    if (discovered) metadata = std::move(discovered).Value();
  }
  const AuthenticatedForm request = WithClientAuth(std::move(form), metadata ? &*metadata : nullptr);
  return mHttp.PostForm(url, request.form, request.basicUser, request.basicPassword);
}

Result<TokenSet> Provider::TokenRequest(Parameters form, const std::string& previousRefreshToken,
                                        const std::string& requestedScope) {
  Result<ProviderMetadata> metadata = Metadata();
  if (!metadata) return metadata.Err();
  Result<HttpResponse> response = PostWithClientAuth(metadata.Value().tokenEndpoint, std::move(form));
  if (!response) return response.Err();
  // The status is not checked here: the whole answer goes to the parser, as OAuth errors come in
  // the body of a failed response. The time is read after the answer has arrived.
  return ParseTokenResponse(response.Value(), UnixNow(), previousRefreshToken, requestedScope);
}

// Takes mMutex only, so a discovery in progress does not hold it up; until that finishes, the
// result is empty.
std::optional<ProviderMetadata> Provider::KnownMetadata() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mMetadata;
}

void Provider::TokenRequestOn(const ProviderMetadata& metadata, Parameters form,
                              const std::string& previousRefreshToken, const std::string& requestedScope,
                              TokensDone done) {
  const AuthenticatedForm request = WithClientAuth(std::move(form), &metadata);
  mHttp.PostFormOn(metadata.tokenEndpoint, request.form, request.basicUser, request.basicPassword,
                   [previousRefreshToken, requestedScope, done = std::move(done)](Result<HttpResponse> response) {
                     if (!response) {
                       done(response.Err());
                       return;
                     }
                     done(ParseTokenResponse(response.Value(), UnixNow(), previousRefreshToken, requestedScope));
                   });
}

Result<Json::Value> Provider::UserInfo(const ProviderMetadata& metadata, const std::string& accessToken) {
  Result<HttpResponse> response = mHttp.Get(metadata.userinfoEndpoint, accessToken);
  if (!response) return response.Err();
  if (response.Value().status != 200) {
    return MakeError("provider_error", "The provider's userinfo answered with HTTP status " +
                                           std::to_string(response.Value().status) + ".");
  }
  // A signed or encrypted userinfo (application/jwt) is not asked for, so JSON is all that can come.
  std::optional<Json::Value> claims = ParseJsonObject(response.Value().body);
  if (!claims) return MakeError("provider_error", "The provider's userinfo answer is not a JSON object.");
  return *claims;
}

// The ID token is validated before the access token is used for userinfo. Unlike a refresh, a
// sign-in fails without an ID token, and also when a listed userinfo endpoint fails.
Result<SignIn> Provider::CompleteSignIn(TokenSet tokens, const std::string& nonce) {
  if (tokens.idToken.empty()) return MakeError("provider_error", "The provider's token answer has no ID token.");
  Result<Json::Value> claims = ValidateIdToken(tokens.idToken, nonce);
  if (!claims) return claims.Err();
  SignIn signIn;
  signIn.claims = claims.Value();
  Result<ProviderMetadata> metadata = Metadata();
  if (metadata && !metadata.Value().userinfoEndpoint.empty()) {
    Result<Json::Value> userinfo = UserInfo(metadata.Value(), tokens.accessToken);
    if (!userinfo) return userinfo.Err();
    // Compared before merging, so that claims about one user never end up in another's session.
    if (StringMember(userinfo.Value(), "sub") != StringMember(signIn.claims, "sub")) {
      return MakeError("provider_error", "The provider's userinfo is about another subject than the ID token.");
    }
    // Userinfo wins where both have a claim: "groups" of ["a"] in the ID token and ["a", "b"] in
    // userinfo ends as ["a", "b"].
    for (const std::string& name : userinfo.Value().getMemberNames()) {
      signIn.claims[name] = userinfo.Value()[name];
    }
  }
  // Moved last, because the ID token and the access token are read above.
  signIn.tokens = std::move(tokens);
  return signIn;
}

}  // namespace QzSSO::Oidc
