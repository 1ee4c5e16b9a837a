// The signed-in user as the server holds it: sign-in, status, tokens per scope set and sign-out,
// each one request, with the outcome codes the plug-in's operations return.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <json/value.h>

#include "ServerLink.h"

namespace QzSSOClient {

// What the plug-in's outcome operations (sign-in, sign-out, refresh, restore) return: 1 for
// success and 0 for failure, so that the library's neutral 0 without a plug-in never reads as a
// success. The reason of a failure is logged; FailureCode names it where an operation has an
// out-parameter for it.
constexpr int kSucceeded = 1;
constexpr int kFailed = 0;
inline int Succeeded(bool ok) { return ok ? kSucceeded : kFailed; }

enum FailureCode : int {
  kFailureNone = 0,
  kFailureNotSignedIn = 1,
  kFailureServerUnavailable = 2,
  kFailureTimedOut = 3,
  kFailureRefused = 4,
  kFailureUnsupported = 5,
  kFailureOther = 6,
};

FailureCode FailureFromReply(const Reply& reply);

// A token specification as the library sends it, read: scope is "" when it names none (the
// provider's default scopes), scopeKey the canonical text of its scope set.
struct TokenSpecReading {
  std::string text;  // as the library sent it: strict JSON, an object
  Json::Value spec;
  std::string scope;
  std::string scopeKey;
  // The token JSON made last for this specification, and the token it holds.
  mutable std::string lastToken;
  mutable std::string lastTokenJson;
};
// The reading of the text, null for unreadable text. Each thread keeps the reading of the text it
// read last, valid until its next call: a host asks with the same specification again and again.
const TokenSpecReading* ReadTokenSpec(const char* tokenSpecJson);
bool ReadTokenSpec(const char* tokenSpecJson, Json::Value& spec, std::string& scope);
// The token JSON the library reads, {"OAuth2AccessToken": token, "OAuth2TokenSpec": spec} with
// the specification's own text; made again only when the token has changed.
const std::string& TokenJson(const TokenSpecReading& reading, const std::string& accessToken);
// True when the granted scope text holds every word of the requested one.
bool ScopeCovers(const std::string& granted, const std::string& requested);

// The scope text that asks the server for the provider configuration's default scopes; the legacy
// token is the token of these.
constexpr const char* kProviderDefaultScopes = "";

struct PendingLogin {
  std::string id;
  std::string address;  // the one-time loopback start address, for the browser
  std::int64_t expiresAt = 0;
  bool joined = false;  // another begin started it; its browser is open already
};

class Account {
 public:
  static Account& Instance();

  Reply Status();
  // The token for the scope set: from this process's memory while it is current and valid for
  // the server's minimum validity, otherwise (and always with forceRefresh) from the server.
  Reply Token(const std::string& scope, bool forceRefresh);
  // The same with the scope set's canonical text already at hand.
  Reply Token(const std::string& scope, const std::string& scopeKey, bool forceRefresh);
  // Only the answer from memory, under the same rule; false when the server must be asked.
  bool TokenFromMemory(const std::string& scopeKey, bool forceRefresh, HeldToken& held);
  // The expiry of the token this process holds for the scope set, under the same rule; false
  // when the server must be asked.
  bool ExpiryFromMemory(const std::string& scope, std::int64_t& expiresAt);
  Reply PasswordLogin(const std::string& user, const std::string& password);
  // Starts a browser login, or joins the one the server has pending for the same scopes.
  Reply BeginBrowserLogin(PendingLogin& login);
  Reply BeginDeviceLogin();
  // Waits for the pending login, at most until its expiry and kLoginWaitLimit.
  Reply WaitForLogin();
  bool HasPendingLogin();
  // Ends this process's pending login at the server.
  void CancelLogin();
  // Signs out; a sign-in still pending is cancelled with it.
  Reply Logout();

  // The specification given at initialisation or by EnableOAuth2; the legacy token and the
  // operations without a specification use its scope.
  void SetDefaultSpec(const char* tokenSpecJson);
  std::string DefaultSpecJson();
  std::string DefaultScope();
  void SetOAuth2Enabled(bool enabled);
  bool IsOAuth2Enabled();

  // The expiry of the held token for scope in a status answer; for the default scopes, the token
  // of the scopes the server granted for them when this process last asked.
  std::int64_t ExpiryOf(const Json::Value& status, const std::string& scope);

 private:
  Account() = default;
  Reply WaitFor(const std::string& loginId, Milliseconds timeout);
  // A sign-in operation of the server, asked for the default scopes where there are any.
  Reply CallWithDefaultScope(const char* operation, Json::Value arguments);

  std::mutex mMutex;
  PendingLogin mPending;
  std::string mDefaultSpecJson = "{}";
  std::string mDefaultScope;
  bool mOAuth2Enabled = true;
  std::string mDefaultGrantedScope;
};

// Claims of a status answer's user.
std::string ClaimText(const Json::Value& status, const char* claim);
// preferred_username, else name.
std::string DisplayName(const Json::Value& status);
// The latest expiry among the held tokens; 0 when none is held.
std::int64_t LatestTokenExpiry(const Json::Value& status);
// The expiry of the held token that covers scope (any held token for ""); 0 when none does.
std::int64_t TokenExpiry(const Json::Value& status, const std::string& scope);

}  // namespace QzSSOClient
