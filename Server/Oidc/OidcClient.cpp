// The server's OpenID Connect client: one provider, its discovery and keys, and the sign-in flows.
#include "Server/Oidc/OidcClient.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "Server/Oidc/AuthorizationRequest.h"
#include "Server/Oidc/Base64Url.h"
#include "Server/Oidc/Provider.h"
#include "Server/Oidc/RedirectListener.h"
#include "Server/Oidc/TokenResponse.h"

namespace QzSSO::Oidc {

namespace {

constexpr const char* kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";

Error Unsupported(const std::string& flow, const std::string& grant) {
  return MakeError("flow_unsupported", "The provider does not offer the " + flow +
                                           " (its discovery document lists no \"" + grant + "\" grant).");
}

// A login in the background. Its thread owns the listener or the polling; everything else here
// is guarded by OidcClient::Imp::mMutex.
struct Login {
  std::string id;
  bool cancelled = false;
  std::optional<Result<SignIn>> outcome;
  std::shared_ptr<RedirectListener> listener;  // browser logins only; it outlives the login to answer reloads
  std::thread worker;
};

}  // namespace

struct OidcClient::Imp {
  Imp(ProviderConfig config, ClientOptions options) : provider(std::move(config), options) {}

  Provider provider;
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::shared_ptr<Login> mCurrent;
  std::vector<std::shared_ptr<Login>> mRetired;  // replaced or cancelled, their threads still to join
  // Listeners of finished browser logins, still answering reloads and second tabs.
  std::vector<std::shared_ptr<RedirectListener>> mListeners;
  LoginObserver mObserver;

  // Called by a login's own thread with its result.
  void Deliver(const std::shared_ptr<Login>& login, Result<SignIn> outcome) {
    LoginObserver observer;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (login->cancelled || mCurrent != login) return;
      observer = mObserver;
    }
    if (observer) observer(login->id, outcome);
    std::lock_guard<std::mutex> lock(mMutex);
    login->outcome.emplace(std::move(outcome));
    mChanged.notify_all();
  }

  // Makes login the current one; the one before is cancelled. Returns the logins whose threads
  // can be joined now (never the caller's own).
  std::vector<std::shared_ptr<Login>> Replace(std::shared_ptr<Login> login) {
    std::lock_guard<std::mutex> lock(mMutex);
    RetireCurrentLocked();
    mCurrent = std::move(login);
    return TakeRetiredLocked();
  }

  void RetireCurrentLocked() {
    if (!mCurrent) return;
    mCurrent->cancelled = true;
    if (mCurrent->listener) mCurrent->listener->Cancel();
    mRetired.push_back(mCurrent);
    mCurrent.reset();
    mChanged.notify_all();
  }

  std::vector<std::shared_ptr<Login>> TakeRetired() {
    std::lock_guard<std::mutex> lock(mMutex);
    return TakeRetiredLocked();
  }

  std::vector<std::shared_ptr<Login>> TakeRetiredLocked() {
    std::vector<std::shared_ptr<Login>> retired;
    retired.swap(mRetired);
    return retired;
  }

  // A login's own thread (an observer that starts another login) cannot join itself; it ends on
  // its own once it returns.
  static void Join(const std::vector<std::shared_ptr<Login>>& logins) {
    for (const auto& login : logins) {
      if (!login->worker.joinable()) continue;
      if (login->worker.get_id() == std::this_thread::get_id()) {
        login->worker.detach();
      } else {
        login->worker.join();
      }
    }
  }

  // Waits for the cancellation of login, at most for the given time; true when cancelled.
  bool SleepUnlessCancelled(const std::shared_ptr<Login>& login, std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, time, [&] { return login->cancelled; });
  }

  bool IsCancelled(const std::shared_ptr<Login>& login) {
    std::lock_guard<std::mutex> lock(mMutex);
    return login->cancelled;
  }

  void RunBrowser(const std::shared_ptr<Login>& login, const AuthorizationRequest& request);
  Result<SignIn> ExchangeCode(const std::string& code, const AuthorizationRequest& request);
  void RunDevice(const std::shared_ptr<Login>& login, const DeviceAuthorization& device, const std::string& scope);
};

void OidcClient::Imp::RunBrowser(const std::shared_ptr<Login>& login, const AuthorizationRequest& request) {
  Result<std::string> code = login->listener->WaitForCode();
  if (!code) {
    Deliver(login, code.Err());
    return;
  }
  Result<SignIn> signIn = ExchangeCode(code.Value(), request);
  // The browser's page waits for this: the person reads the real outcome.
  login->listener->Conclude(signIn ? std::nullopt : std::optional<Error>(signIn.Err()));
  Deliver(login, std::move(signIn));
}

Result<SignIn> OidcClient::Imp::ExchangeCode(const std::string& code, const AuthorizationRequest& request) {
  Result<TokenSet> tokens = provider.TokenRequest({{"grant_type", "authorization_code"},
                                                   {"code", code},
                                                   {"redirect_uri", request.redirectUri},
                                                   {"code_verifier", request.codeVerifier}},
                                                  {}, request.scope);
  if (!tokens) {
    const Error& error = tokens.Err();
    return error.code == "timeout" || error.code == "provider_unavailable" || error.code == "access_denied"
               ? error
               : MakeError("provider_error", error.message);
  }
  return provider.CompleteSignIn(std::move(tokens).Value(), request.nonce);
}

void OidcClient::Imp::RunDevice(const std::shared_ptr<Login>& login, const DeviceAuthorization& device,
                                const std::string& scope) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(device.expiresIn);
  std::chrono::seconds interval(std::max<std::int64_t>(device.interval, 1));
  for (;;) {
    if (SleepUnlessCancelled(login, interval)) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      Deliver(login, MakeError("expired", "The device code expired before the sign-in was completed."));
      return;
    }
    Result<TokenSet> tokens =
        provider.TokenRequest({{"grant_type", kDeviceGrant}, {"device_code", device.deviceCode}}, {}, scope);
    if (IsCancelled(login)) return;
    if (tokens) {
      Deliver(login, provider.CompleteSignIn(std::move(tokens).Value(), {}));
      return;
    }
    const std::string& code = tokens.Err().code;
    if (code == "authorization_pending" || code == "timeout" || code == "provider_unavailable") continue;
    if (code == "slow_down") {
      interval += std::chrono::seconds(5);  // as the device grant asks
      continue;
    }
    if (code == "expired_token") {
      Deliver(login, MakeError("expired", "The device code expired before the sign-in was completed."));
    } else if (code == "access_denied") {
      Deliver(login, MakeError("access_denied", "The sign-in was refused at the provider."));
    } else {
      Deliver(login, MakeError("provider_error", tokens.Err().message));
    }
    return;
  }
}

OidcClient::OidcClient(ProviderConfig config, ClientOptions options)
    : mImp(std::make_unique<Imp>(std::move(config), options)) {}

OidcClient::~OidcClient() {
  std::vector<std::shared_ptr<Login>> retired;
  {
    std::lock_guard<std::mutex> lock(mImp->mMutex);
    mImp->RetireCurrentLocked();
    retired = mImp->TakeRetiredLocked();
  }
  Imp::Join(retired);
}

const ProviderConfig& OidcClient::Config() const { return mImp->provider.Config(); }

void OidcClient::SetLoginObserver(LoginObserver observer) {
  std::lock_guard<std::mutex> lock(mImp->mMutex);
  mImp->mObserver = std::move(observer);
}

Result<ProviderMetadata> OidcClient::Metadata() { return mImp->provider.Metadata(); }

ProviderInfo OidcClient::Describe() {
  ProviderInfo info;
  info.issuer = mImp->provider.Config().issuer;
  info.configFile = mImp->provider.Config().sourceFile;
  Result<ProviderMetadata> metadata = mImp->provider.Metadata();
  if (!metadata) {
    info.discoveryError = metadata.Err().message;
    return info;
  }
  info.discovered = true;
  info.flows = metadata.Value().Flows();
  info.revocation = !metadata.Value().revocationEndpoint.empty();
  info.endSession = !metadata.Value().endSessionEndpoint.empty();
  return info;
}

Result<BrowserLogin> OidcClient::BeginBrowserLogin(const std::vector<std::string>& extraScopes,
                                                   const std::string& application) {
  Result<ProviderMetadata> metadata = mImp->provider.Metadata();
  if (!metadata) return metadata.Err();
  if (!metadata.Value().OffersGrant("authorization_code")) {
    return Unsupported("browser sign-in", "authorization_code");
  }
  const ProviderConfig& config = mImp->provider.Config();
  RedirectOptions listenerOptions;
  listenerOptions.redirectUri = config.redirectUri;
  listenerOptions.application = application;
  listenerOptions.log = mImp->provider.Options().log;
  {
    std::vector<std::shared_ptr<RedirectListener>> ended;
    std::lock_guard<std::mutex> lock(mImp->mMutex);
    auto& listeners = mImp->mListeners;
    // With a fixed address the new sign-in takes the port over from the one before.
    for (auto it = listeners.begin(); it != listeners.end();) {
      if ((*it)->Closed() || !config.redirectUri.empty()) {
        ended.push_back(std::move(*it));
        it = listeners.erase(it);
      } else {
        ++it;
      }
    }
    if (!config.redirectUri.empty() && mImp->mCurrent && mImp->mCurrent->listener) {
      mImp->RetireCurrentLocked();
    }
  }
  Imp::Join(mImp->TakeRetired());
  Result<std::unique_ptr<RedirectListener>> opened = RedirectListener::Open(listenerOptions);
  if (!opened) return opened.Err();
  std::shared_ptr<RedirectListener> listener = std::move(opened).Value();
  AuthorizationRequest request =
      AuthorizationRequest::Create(config.clientId, listener->RedirectUri(), JoinScopes(config.scopes, extraScopes));
  request.audience = config.audience;
  request.extras = config.extraAuthorizationParameters;

  auto login = std::make_shared<Login>();
  login->id = RandomUrlToken(16);
  login->listener = listener;
  const std::string authorizationUrl = request.Url(metadata.Value().authorizationEndpoint);
  BrowserLogin answer{login->id, authorizationUrl, listener->StartUri(),
                      static_cast<std::int64_t>(mImp->provider.Options().loginTimeout.count())};
  listener->Start(authorizationUrl, request.state, metadata.Value().issuer,
                  std::chrono::steady_clock::now() + mImp->provider.Options().loginTimeout);
  Imp::Join(mImp->Replace(login));
  std::lock_guard<std::mutex> lock(mImp->mMutex);
  mImp->mListeners.push_back(listener);
  if (mImp->mCurrent == login) {
    login->worker = std::thread([imp = mImp.get(), login, request] { imp->RunBrowser(login, request); });
  }
  return answer;
}

Result<DeviceLogin> OidcClient::BeginDeviceLogin(const std::vector<std::string>& extraScopes) {
  Result<ProviderMetadata> metadata = mImp->provider.Metadata();
  if (!metadata) return metadata.Err();
  const std::vector<std::string> flows = metadata.Value().Flows();
  if (std::find(flows.begin(), flows.end(), "device_code") == flows.end()) {
    return Unsupported("device sign-in", kDeviceGrant);
  }
  const ProviderConfig& config = mImp->provider.Config();
  const std::string scope = JoinScopes(config.scopes, extraScopes);
  Parameters form{{"scope", scope}};
  if (!config.audience.empty()) form.emplace_back("audience", config.audience);
  Result<HttpResponse> response =
      mImp->provider.PostWithClientAuth(metadata.Value().deviceAuthorizationEndpoint, std::move(form));
  if (!response) return response.Err();
  Result<DeviceAuthorization> device = ParseDeviceAuthorization(response.Value());
  if (!device) return MakeError("provider_error", device.Err().message);

  auto login = std::make_shared<Login>();
  login->id = RandomUrlToken(16);
  DeviceLogin answer{login->id,
                     device.Value().userCode,
                     device.Value().verificationUri,
                     device.Value().verificationUriComplete,
                     device.Value().interval,
                     device.Value().expiresIn};
  Imp::Join(mImp->Replace(login));
  std::lock_guard<std::mutex> lock(mImp->mMutex);
  if (mImp->mCurrent == login) {
    login->worker = std::thread([imp = mImp.get(), login, authorization = device.Value(), scope] {
      imp->RunDevice(login, authorization, scope);
    });
  }
  return answer;
}

Result<SignIn> OidcClient::WaitLogin(const std::string& loginId, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mImp->mMutex);
  std::shared_ptr<Login> login = mImp->mCurrent;
  if (!login || login->id != loginId) return MakeError("unknown_login", "No sign-in with this id is pending.");
  mImp->mChanged.wait_for(lock, timeout, [&] { return login->outcome.has_value() || login->cancelled; });
  if (login->outcome) return *login->outcome;
  if (login->cancelled) return MakeError("unknown_login", "The sign-in was cancelled.");
  return MakeError("timeout", "The sign-in is still pending.");
}

bool OidcClient::CancelLogin(const std::string& loginId) {
  std::vector<std::shared_ptr<Login>> retired;
  {
    std::lock_guard<std::mutex> lock(mImp->mMutex);
    if (!mImp->mCurrent || mImp->mCurrent->id != loginId) return false;
    mImp->RetireCurrentLocked();
    retired = mImp->TakeRetiredLocked();
  }
  Imp::Join(retired);
  return true;
}

Result<SignIn> OidcClient::PasswordLogin(const std::string& username, const std::string& password,
                                         const std::vector<std::string>& extraScopes) {
  Result<ProviderMetadata> metadata = mImp->provider.Metadata();
  if (!metadata) return metadata.Err();
  if (!metadata.Value().OffersGrant("password")) return Unsupported("password sign-in", "password");
  const ProviderConfig& config = mImp->provider.Config();
  const std::string scope = JoinScopes(config.scopes, extraScopes);
  Parameters form{{"grant_type", "password"}, {"username", username}, {"password", password}, {"scope", scope}};
  if (!config.audience.empty()) form.emplace_back("audience", config.audience);
  Result<TokenSet> tokens = mImp->provider.TokenRequest(std::move(form), {}, scope);
  if (!tokens) {
    const Error& error = tokens.Err();
    if (error.code == "invalid_grant" || error.code == "access_denied") {
      return MakeError("access_denied", "The provider refused the user name or password.");
    }
    if (error.code == "timeout" || error.code == "provider_unavailable") return error;
    return MakeError("provider_error", error.message);
  }
  return mImp->provider.CompleteSignIn(std::move(tokens).Value(), {});
}

namespace {

// The provider's refusals as the session tells them apart.
Result<TokenSet> RefreshOutcome(Result<TokenSet> tokens) {
  if (tokens) return tokens;
  const Error& error = tokens.Err();
  // Some providers refuse a dead refresh token with a bare 400 or 401: the session is over all the same.
  if (error.code == "invalid_grant" || error.unreadableStatus == 400 || error.unreadableStatus == 401) {
    return MakeError("invalid_grant", "The provider refused the refresh token.");
  }
  if (error.code == "invalid_scope") {
    return MakeError("insufficient_scope", "The provider does not grant the requested scopes without a new sign-in.");
  }
  if (error.code == "timeout" || error.code == "provider_unavailable") return error;
  return MakeError("provider_error", error.message);
}

Parameters RefreshForm(const std::string& refreshToken, const std::string& scope) {
  return {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}, {"scope", scope}};
}

}  // namespace

Result<TokenSet> OidcClient::Refresh(const std::string& refreshToken, const std::vector<std::string>& scopes) {
  const std::string scope = JoinScopes(scopes.empty() ? mImp->provider.Config().scopes : scopes);
  Result<TokenSet> tokens =
      RefreshOutcome(mImp->provider.TokenRequest(RefreshForm(refreshToken, scope), refreshToken, scope));
  if (!tokens || tokens.Value().idToken.empty()) return tokens;
  Result<Json::Value> claims = mImp->provider.ValidateIdToken(tokens.Value().idToken, {});
  if (!claims) tokens.Value().idTokenRefusal = claims.Err();
  return tokens;
}

bool OidcClient::RefreshOn(const std::string& refreshToken, const std::vector<std::string>& scopes, RefreshDone done) {
  Provider& provider = mImp->provider;
  if (provider.Http().Loop() == nullptr) return false;
  const std::optional<ProviderMetadata> metadata = provider.KnownMetadata();
  if (!metadata) return false;
  const std::string scope = JoinScopes(scopes.empty() ? provider.Config().scopes : scopes);
  provider.TokenRequestOn(*metadata, RefreshForm(refreshToken, scope), refreshToken, scope,
                          [&provider, metadata = *metadata, done = std::move(done)](Result<TokenSet> answer) {
                            Result<TokenSet> tokens = RefreshOutcome(std::move(answer));
                            if (!tokens || tokens.Value().idToken.empty()) {
                              done(std::move(tokens));
                              return;
                            }
                            const std::string idToken = tokens.Value().idToken;
                            provider.ValidateIdTokenOn(
                                metadata, idToken, std::string(),
                                [tokens = std::move(tokens).Value(), done](Result<Json::Value> claims) mutable {
                                  if (!claims) tokens.idTokenRefusal = claims.Err();
                                  done(std::move(tokens));
                                });
                          });
  return true;
}

std::optional<Error> OidcClient::Revoke(const std::string& token, const std::string& tokenTypeHint) {
  Result<ProviderMetadata> metadata = mImp->provider.Metadata();
  if (!metadata) return metadata.Err();
  if (metadata.Value().revocationEndpoint.empty()) {
    return MakeError("unsupported", "The provider offers no revocation endpoint.");
  }
  Parameters form{{"token", token}};
  if (!tokenTypeHint.empty()) form.emplace_back("token_type_hint", tokenTypeHint);
  Result<HttpResponse> response =
      mImp->provider.PostWithClientAuth(metadata.Value().revocationEndpoint, std::move(form));
  if (!response) return response.Err();
  if (response.Value().status != 200) {
    Error error = ProviderOAuthError(response.Value(), "the revocation");
    if (error.unreadableStatus != 0) error.code = std::to_string(error.unreadableStatus);
    return error;
  }
  return std::nullopt;
}

std::string OidcClient::EndSessionUrl(const std::string& idTokenHint) {
  Result<ProviderMetadata> metadata = mImp->provider.Metadata();
  if (!metadata || metadata.Value().endSessionEndpoint.empty()) return {};
  Parameters parameters;
  if (!idTokenHint.empty()) parameters.emplace_back("id_token_hint", idTokenHint);
  parameters.emplace_back("client_id", mImp->provider.Config().clientId);
  return AppendQuery(metadata.Value().endSessionEndpoint, parameters);
}

}  // namespace QzSSO::Oidc
