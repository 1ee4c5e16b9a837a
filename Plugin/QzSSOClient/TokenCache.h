// The tokens this host process has received, per scope set, with their expiry and granted scope.
// Not locked itself: it is kept under the lock of the connection whose events keep it current.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include <json/value.h>

namespace QzSSOClient {

// The Unix time in whole seconds, as the server's expiry times count.
std::int64_t Now();

struct HeldToken {
  std::string accessToken;
  std::string tokenType;
  std::string grantedScope;
  std::int64_t expiresAt = 0;  // Unix time; 0 when the provider gave no lifetime
};

class TokenCache {
 public:
  // Keeps the token of a successful `token` answer for the scope set (a canonical scope text,
  // "" for the provider's defaults); other answers are ignored.
  void Keep(const std::string& scopeKey, const Json::Value& answer);

  // The token held for the scope set when it stays valid for at least minValidity seconds after
  // now (one without a known lifetime always does, as on the server); null otherwise.
  const HeldToken* Find(const std::string& scopeKey, std::int64_t now, std::int64_t minValidity) const;

  void Clear() { mTokens.clear(); }

 private:
  std::unordered_map<std::string, HeldToken> mTokens;
};

}  // namespace QzSSOClient
