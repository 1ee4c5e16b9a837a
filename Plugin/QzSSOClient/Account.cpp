// Sign-in, status, tokens and sign-out through the server.
#include "Account.h"

#include <errno.h>

#include <chrono>
#include <memory>
#include <utility>

#include "JsonText.h"
#include "PluginLog.h"
#include "Protocol/Messages.h"
#include "Protocol/ScopeSet.h"

namespace QzSSOClient {

namespace {

Json::Value ParseObject(const char* text) {
  if (text == nullptr) return Json::Value();
  return QzSSO::Protocol::ParseObjectLine(text).value_or(Json::Value());
}

}  // namespace

FailureCode FailureFromReply(const Reply& reply) {
  if (reply.ok) return kFailureNone;
  const std::string& error = reply.error;
  if (error == "not_signed_in") return kFailureNotSignedIn;
  if (error == "unavailable" || error == "broken" || error == "provider_unavailable") return kFailureServerUnavailable;
  if (error == "timeout" || error == "expired") return kFailureTimedOut;
  if (error == "access_denied" || error == "invalid_grant" || error == "provider_error") return kFailureRefused;
  if (error == "flow_unsupported") return kFailureUnsupported;
  return kFailureOther;
}

const TokenSpecReading* ReadTokenSpec(const char* tokenSpecJson) {
  thread_local std::string lastText;
  thread_local TokenSpecReading lastReading;
  thread_local bool lastReadable = false;
  if (tokenSpecJson != nullptr && lastText == tokenSpecJson) return lastReadable ? &lastReading : nullptr;
  TokenSpecReading reading;
  reading.spec = ParseObject(tokenSpecJson);
  lastReadable = reading.spec.isObject();
  lastText = tokenSpecJson != nullptr ? tokenSpecJson : "";
  if (lastReadable) reading.text = lastText;
  if (lastReadable) {
    const Json::Value& scopeValue = reading.spec["scope"];
    reading.scope = scopeValue.isString() ? scopeValue.asString() : std::string();
    reading.scopeKey = QzSSO::Protocol::CanonicalScope(reading.scope);
  }
  lastReading = std::move(reading);
  return lastReadable ? &lastReading : nullptr;
}

bool ReadTokenSpec(const char* tokenSpecJson, Json::Value& spec, std::string& scope) {
  const TokenSpecReading* reading = ReadTokenSpec(tokenSpecJson);
  if (reading == nullptr) return false;
  spec = reading->spec;
  scope = reading->scope;
  return true;
}

const std::string& TokenJson(const TokenSpecReading& reading, const std::string& accessToken) {
  if (reading.lastTokenJson.empty() || reading.lastToken != accessToken) {
    // By hand: jsoncpp's writer would cost more to make than the text, and the specification's
    // text passed the strict reader, so it stands for itself.
    std::string json = "{\"OAuth2AccessToken\":";
    AppendJsonText(json, accessToken);
    json += ",\"OAuth2TokenSpec\":";
    json += reading.text;
    json += '}';
    reading.lastTokenJson = std::move(json);
    reading.lastToken = accessToken;
  }
  return reading.lastTokenJson;
}

bool ScopeCovers(const std::string& granted, const std::string& requested) {
  const QzSSO::Protocol::ScopeSet grantedWords = QzSSO::Protocol::ParseScope(granted);
  for (const std::string& word : QzSSO::Protocol::ParseScope(requested)) {
    if (grantedWords.count(word) == 0) return false;
  }
  return true;
}

Account& Account::Instance() {
  static Account account;
  return account;
}

Reply Account::Status() {
  return ServerLink::Instance().Call("status", Json::Value(Json::objectValue), kQuickRequestTimeout);
}

Reply Account::Token(const std::string& scope, bool forceRefresh) {
  return Token(scope, QzSSO::Protocol::CanonicalScope(scope), forceRefresh);
}

bool Account::TokenFromMemory(const std::string& scopeKey, bool forceRefresh, HeldToken& held) {
  // A refresh the host asks for is the server's to make, never answered from memory.
  return !forceRefresh && ServerLink::Instance().TokenFromMemory(scopeKey, held);
}

Reply Account::Token(const std::string& scope, const std::string& scopeKey, bool forceRefresh) {
  Reply reply;
  HeldToken held;
  if (TokenFromMemory(scopeKey, forceRefresh, held)) {
    reply.ok = true;
    reply.answer["access_token"] = std::move(held.accessToken);
    reply.answer["token_type"] = std::move(held.tokenType);
    reply.answer["expires_at"] = static_cast<Json::Int64>(held.expiresAt);
    reply.answer["scope"] = std::move(held.grantedScope);
    return reply;
  }
  Json::Value arguments(Json::objectValue);
  if (!scope.empty()) arguments["scope"] = scope;
  if (forceRefresh) arguments["force_refresh"] = true;
  reply = ServerLink::Instance().CallToken(scopeKey, arguments, kProviderRequestTimeout);
  if (reply.ok && scope.empty()) {
    std::lock_guard<std::mutex> lock(mMutex);
    mDefaultGrantedScope = reply.answer.get("scope", "").asString();
  }
  return reply;
}

bool Account::ExpiryFromMemory(const std::string& scope, std::int64_t& expiresAt) {
  return ServerLink::Instance().ExpiryFromMemory(QzSSO::Protocol::CanonicalScope(scope), expiresAt);
}

std::int64_t Account::ExpiryOf(const Json::Value& status, const std::string& scope) {
  std::string granted;
  if (scope.empty()) {
    std::lock_guard<std::mutex> lock(mMutex);
    granted = mDefaultGrantedScope;
  }
  return TokenExpiry(status, granted.empty() ? scope : granted);
}

Reply Account::CallWithDefaultScope(const char* operation, Json::Value arguments) {
  const std::string scope = DefaultScope();
  if (!scope.empty()) arguments["scope"] = scope;
  return ServerLink::Instance().Call(operation, std::move(arguments), kProviderRequestTimeout);
}

Reply Account::PasswordLogin(const std::string& user, const std::string& password) {
  Json::Value arguments(Json::objectValue);
  arguments["username"] = user;
  arguments["password"] = password;
  return CallWithDefaultScope("login_password", std::move(arguments));
}

Reply Account::BeginBrowserLogin(PendingLogin& login) {
  // Always asked of the server: a login that failed or expired is over there, and one still
  // pending is joined there, whichever process started it.
  Json::Value arguments(Json::objectValue);
  arguments["flow"] = "browser";
  arguments["application"] = program_invocation_short_name;
  Reply reply = CallWithDefaultScope("login_begin", std::move(arguments));
  if (!reply.ok) return reply;
  PendingLogin started;
  started.id = reply.answer.get("login_id", "").asString();
  started.address = reply.answer.get("start_url", "").asString();
  if (started.address.empty()) started.address = reply.answer.get("authorization_url", "").asString();
  started.expiresAt = Now() + reply.answer.get("expires_in", 0).asInt64();
  started.joined = reply.answer.get("joined", false).asBool();
  if (started.id.empty() || started.address.empty()) {
    reply.ok = false;
    reply.error = "broken";
    reply.message = "the server's login answer has no login id or address";
    return reply;
  }
  std::lock_guard<std::mutex> lock(mMutex);
  mPending = started;
  login = started;
  return reply;
}

Reply Account::BeginDeviceLogin() {
  Json::Value arguments(Json::objectValue);
  arguments["flow"] = "device";
  arguments["application"] = program_invocation_short_name;
  Reply reply = CallWithDefaultScope("login_begin", std::move(arguments));
  if (!reply.ok) return reply;
  std::lock_guard<std::mutex> lock(mMutex);
  mPending.id = reply.answer.get("login_id", "").asString();
  mPending.address.clear();
  mPending.expiresAt = Now() + reply.answer.get("expires_in", 0).asInt64();
  return reply;
}

bool Account::HasPendingLogin() {
  std::lock_guard<std::mutex> lock(mMutex);
  return !mPending.id.empty() && mPending.expiresAt > Now();
}

Reply Account::WaitForLogin() {
  PendingLogin pending;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    pending = mPending;
  }
  if (pending.id.empty()) {
    Reply reply;
    reply.error = "unknown_login";
    reply.message = "no sign-in was started";
    LogWarning("Completing a sign-in that was never started");
    return reply;
  }
  const std::int64_t secondsLeft = std::max<std::int64_t>(1, pending.expiresAt - Now());
  const Milliseconds timeout = std::min(kLoginWaitLimit, Milliseconds(secondsLeft * 1000));
  Reply reply = WaitFor(pending.id, timeout);
  // A login that ended, one way or the other, is not pending any more; one still pending at the
  // end of the wait can be waited for again.
  if (reply.error != "timeout") {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mPending.id == pending.id) mPending = PendingLogin();
  }
  return reply;
}

Reply Account::WaitFor(const std::string& loginId, Milliseconds timeout) {
  Json::Value arguments(Json::objectValue);
  arguments["login_id"] = loginId;
  arguments["timeout_ms"] = static_cast<Json::Int64>(timeout.count());
  // The socket waits a little longer than the server, so that the server's own timeout answer
  // arrives instead of a broken connection.
  return ServerLink::Instance().Call("login_wait", arguments, timeout + kQuickRequestTimeout);
}

void Account::CancelLogin() {
  std::string loginId;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    loginId = mPending.id;
    mPending = PendingLogin();
  }
  if (loginId.empty()) return;
  Json::Value arguments(Json::objectValue);
  arguments["login_id"] = loginId;
  ServerLink::Instance().Call("login_cancel", arguments, kQuickRequestTimeout);
}

Reply Account::Logout() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mPending = PendingLogin();
  }
  // The server cancels a pending sign-in as part of the sign-out.
  Reply reply = ServerLink::Instance().Call("logout", Json::Value(Json::objectValue), kProviderRequestTimeout);
  if (!reply.ok || !reply.answer.isMember("revoked")) return reply;  // no session was signed out
  if (reply.answer["revoked"].asBool()) {
    LogInfo("Signed out; the provider revoked the session's tokens");
  } else {
    // The local sign-out happened; the provider may still honour the tokens until they expire.
    LogWarning("Signed out here, but the provider did not revoke the session's tokens: " +
               reply.answer.get("revocation_error", "unknown").asString());
  }
  return reply;
}

void Account::SetDefaultSpec(const char* tokenSpecJson) {
  Json::Value spec;
  std::string scope;
  if (!ReadTokenSpec(tokenSpecJson, spec, scope)) return;
  std::lock_guard<std::mutex> lock(mMutex);
  mDefaultSpecJson = tokenSpecJson;
  mDefaultScope = scope;
  mOAuth2Enabled = true;
}

std::string Account::DefaultSpecJson() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mDefaultSpecJson;
}

std::string Account::DefaultScope() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mDefaultScope;
}

void Account::SetOAuth2Enabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mMutex);
  mOAuth2Enabled = enabled;
}

bool Account::IsOAuth2Enabled() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mOAuth2Enabled;
}

std::string ClaimText(const Json::Value& status, const char* claim) {
  const Json::Value& claims = status["claims"];
  if (!claims.isObject()) return std::string();
  const Json::Value& value = claims[claim];
  return value.isString() ? value.asString() : std::string();
}

std::string DisplayName(const Json::Value& status) {
  const std::string preferred = ClaimText(status, "preferred_username");
  return preferred.empty() ? ClaimText(status, "name") : preferred;
}

std::int64_t LatestTokenExpiry(const Json::Value& status) {
  std::int64_t latest = 0;
  const Json::Value& tokens = status["tokens"];
  if (!tokens.isArray()) return 0;
  for (const Json::Value& token : tokens) {
    if (token.isObject()) latest = std::max(latest, token.get("expires_at", 0).asInt64());
  }
  return latest;
}

std::int64_t TokenExpiry(const Json::Value& status, const std::string& scope) {
  const Json::Value& tokens = status["tokens"];
  if (!tokens.isArray()) return 0;
  for (const Json::Value& token : tokens) {
    if (!token.isObject()) continue;
    if (ScopeCovers(token.get("scope", "").asString(), scope)) return token.get("expires_at", 0).asInt64();
  }
  return 0;
}

}  // namespace QzSSOClient
