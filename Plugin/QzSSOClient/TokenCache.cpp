// The host's own copy of its tokens, bounded by the scope sets it asks for.
#include "TokenCache.h"

#include <chrono>

namespace QzSSOClient {

namespace {

// A host asks for a handful of scope sets; one that makes up new ones without end must not grow
// the process.
constexpr std::size_t kMaxScopeSets = 64;

}  // namespace

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void TokenCache::Keep(const std::string& scopeKey, const Json::Value& answer) {
  if (!answer.get("ok", false).asBool()) return;
  const Json::Value& accessToken = answer["access_token"];
  if (!accessToken.isString() || accessToken.asString().empty()) return;
  if (mTokens.size() >= kMaxScopeSets && mTokens.count(scopeKey) == 0) mTokens.clear();
  HeldToken& held = mTokens[scopeKey];
  held.accessToken = accessToken.asString();
  held.tokenType = answer.get("token_type", "Bearer").asString();
  held.grantedScope = answer.get("scope", "").asString();
  const Json::Value& expiresAt = answer["expires_at"];
  held.expiresAt = expiresAt.isIntegral() ? expiresAt.asInt64() : 0;
}

const HeldToken* TokenCache::Find(const std::string& scopeKey, std::int64_t now, std::int64_t minValidity) const {
  const auto found = mTokens.find(scopeKey);
  if (found == mTokens.end()) return nullptr;
  const HeldToken& held = found->second;
  if (held.expiresAt != 0 && held.expiresAt - now < minValidity) return nullptr;
  return &held;
}

}  // namespace QzSSOClient
