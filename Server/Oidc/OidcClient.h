// The server's OpenID Connect client: one provider, its discovery and keys, and the sign-in flows.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "Server/Oidc/Discovery.h"
#include "Server/Oidc/ProxyCredentials.h"
#include "Server/Oidc/Result.h"

namespace QzSSO::Oidc {

class HttpLoop;

// What provider.json says. Scopes always hold "openid" after reading.
struct ProviderConfig {
  std::string issuer;
  std::string clientId;
  std::string clientSecret;  // empty for a public client
  std::vector<std::string> scopes;
  std::string audience;  // empty when not configured; sent as "audience" and accepted in "aud"
  std::map<std::string, std::string> extraAuthorizationParameters;
  // "grant_types_supported": replaces the discovered list whole when present.
  std::optional<std::vector<std::string>> grantTypes;
  std::string caFile;                        // "ca_file", made absolute against the file's folder; empty when not set
  std::string proxy;                         // "proxy"; empty: the server's proxy environment applies
  std::string redirectUri;                   // an exact loopback redirect address; empty: any port on 127.0.0.1
  std::string entitlementsClaim = "groups";  // the claim that names the services the user may use
  std::string accountUrl;                    // the user's account page; empty when not configured
  std::string sourceFile;                    // the file it was read from
  bool machineWide = false;                  // read from the system folder, for every user
  std::string store;                         // "keyring", "file", or empty: the keyring when there is a usable one
};

// Where provider.json is looked for, in this order; empty entries are skipped. The first file that
// exists wins, even when it then fails to parse (a broken file is an error, not a reason to fall back).
struct ProviderConfigLocations {
  std::string explicitFile;        // --provider-config: when set, the only candidate
  std::string serverName;          // in each folder, <folder>/<server name>/provider.json comes first
  std::string userConfigDir;       // $XDG_CONFIG_HOME/qzsso (or ~/.config/qzsso)
  std::string bundleResourcesDir;  // <bundle>/Contents/Resources
  std::string systemConfigDir = "/etc/qzsso";
  // Told the refusal message of each file found that another user could have put where it is
  // (StdFileTrust::CheckFile); such a file counts as absent.
  std::function<void(const std::string& message)> onRefused;
};

// The standard locations for this process: reads XDG_CONFIG_HOME and HOME.
ProviderConfigLocations DefaultProviderConfigLocations(const std::string& explicitFile,
                                                       const std::string& bundleResourcesDir);

// Error codes: "provider_unavailable" when no file is found or it is not a valid configuration
// (the message names the file and what is wrong, never the client secret).
Result<ProviderConfig> LoadProviderConfig(const ProviderConfigLocations& locations);
Result<ProviderConfig> ParseProviderConfig(const std::string& jsonText, const std::string& sourceFile);

struct ClientOptions {
  std::chrono::milliseconds httpTimeout{10000};  // whole request, connect included
  std::chrono::seconds clockSkew{60};            // allowance on exp and iat
  std::chrono::seconds loginTimeout{300};        // the loopback redirect listener's lifetime
  std::function<void(const std::string&)> log;   // messages of the redirect listener; may be empty
  // Credentials for the proxy the provider is reached through; none when null.
  std::shared_ptr<const ProxyCredentials> proxyCredentials;
  // The event loop that carries every provider request (HttpSettings::loop); null: none.
  HttpLoop* loop = nullptr;
};

struct TokenSet {
  std::string accessToken;
  std::string refreshToken;  // after a refresh: the rotated one, or the one passed in when not rotated
  std::string idToken;       // empty when the answer had none
  std::string tokenType;
  std::string grantedScope;    // as the provider granted it, else as requested
  std::int64_t expiresAt = 0;  // Unix time; 0 when the provider gave no expires_in
  // After a refresh whose ID token was refused (or could not be checked): why. Only refreshToken may
  // then be used, since the provider may have rotated it already.
  std::optional<Error> idTokenRefusal;
};

struct SignIn {
  TokenSet tokens;
  Json::Value claims;  // the validated ID token's claims, with userinfo claims merged in (same sub)
};

// Never fails: discovery errors are reported in discoveryError, and discovery is tried again on the
// next call. A successful discovery is kept for the client's life.
struct ProviderInfo {
  std::string issuer;
  std::string configFile;
  bool discovered = false;
  std::string discoveryError;
  std::vector<std::string> flows;  // of "authorization_code", "device_code", "password", "refresh_token"
  bool revocation = false;
  bool endSession = false;
};

struct BrowserLogin {
  std::string loginId;
  std::string authorizationUrl;  // the provider's address, with the state
  std::string startUrl;          // the one-time loopback address that redirects there: for the browser
  std::int64_t expiresIn = 0;    // seconds
};

struct DeviceLogin {
  std::string loginId;
  std::string userCode;
  std::string verificationUri;
  std::string verificationUriComplete;  // empty when the provider gives none
  std::int64_t interval = 5;
  std::int64_t expiresIn = 0;
};

// Thread-safe and blocking: call it from worker threads, never from an event loop that must stay
// responsive. Each call makes at most the provider requests it needs, each bounded by httpTimeout.
class OidcClient {
 public:
  // Called once per finished login (success or failure) from the client's own thread, before any
  // WaitLogin caller wakes up, so that the session is in place when the waiters answer.
  using LoginObserver = std::function<void(const std::string& loginId, const Result<SignIn>& outcome)>;

  OidcClient(ProviderConfig config, ClientOptions options);
  ~OidcClient();  // cancels a pending login and joins its thread
  OidcClient(const OidcClient&) = delete;
  OidcClient& operator=(const OidcClient&) = delete;

  const ProviderConfig& Config() const;
  void SetLoginObserver(LoginObserver observer);

  ProviderInfo Describe();
  // Discovery as Describe fetches it: once, kept while it succeeds.
  Result<ProviderMetadata> Metadata();

  // Both start a login in the background and cancel the one pending before (only one at a time).
  // extraScopes are added to the configured ones. Errors: "provider_unavailable", "flow_unsupported",
  // "provider_error", "timeout".
  // application names the program on the browser's pages. "redirect_unavailable" when the
  // configured redirect address's port is taken.
  Result<BrowserLogin> BeginBrowserLogin(const std::vector<std::string>& extraScopes,
                                         const std::string& application = {});
  Result<DeviceLogin> BeginDeviceLogin(const std::vector<std::string>& extraScopes);

  // Waits for the login's outcome. Error "timeout" when still pending at the end of the wait;
  // "unknown_login" when loginId is not the current login. A finished login's outcome stays
  // readable by every waiter until the next Begin or CancelLogin. Other errors as in the protocol:
  // "access_denied", "expired", "provider_error", "provider_unavailable".
  Result<SignIn> WaitLogin(const std::string& loginId, std::chrono::milliseconds timeout);
  // Returns false when loginId is not the current login.
  bool CancelLogin(const std::string& loginId);

  // The automation login. "flow_unsupported" (naming the password grant) when discovery does not
  // list it; "access_denied" when the provider refuses the credentials.
  Result<SignIn> PasswordLogin(const std::string& username, const std::string& password,
                               const std::vector<std::string>& extraScopes);

  // scopes: exactly the set to ask for; empty means the configured scopes. "invalid_grant" when the
  // provider refuses the refresh token (also by HTTP 400 or 401 without a readable error);
  // "insufficient_scope" when it refuses the scopes (invalid_scope). An ID token in the answer is
  // validated (without nonce); when it is refused, the tokens come back with idTokenRefusal set. The
  // answer may grant fewer scopes than asked: see grantedScope.
  Result<TokenSet> Refresh(const std::string& refreshToken, const std::vector<std::string>& scopes);
  // Refresh without blocking, on the thread of the options' loop, where done gets the same
  // outcomes (never from within this call). False, with done dropped, without a loop or while
  // discovery is not known yet (Refresh fetches it).
  using RefreshDone = std::function<void(Result<TokenSet> tokens)>;
  bool RefreshOn(const std::string& refreshToken, const std::vector<std::string>& scopes, RefreshDone done);

  // tokenTypeHint: "refresh_token" or "access_token". Nothing when the provider revoked the token;
  // otherwise an error whose code says why: the provider's OAuth error code, its HTTP status ("401")
  // when it gave none, "unsupported" without a revocation endpoint, "timeout" or
  // "provider_unavailable" when it could not be asked.
  std::optional<Error> Revoke(const std::string& token, const std::string& tokenTypeHint);

  // The end-session address with id_token_hint (when given) and client_id; empty when the
  // provider has no end-session endpoint or discovery failed.
  std::string EndSessionUrl(const std::string& idTokenHint);

 private:
  struct Imp;
  std::unique_ptr<Imp> mImp;
};

}  // namespace QzSSO::Oidc
