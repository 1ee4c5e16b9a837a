// What a signed-in session holds, and its JSON form in the store.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <json/value.h>

namespace QzSSO::Server {

struct HeldToken {
  std::string accessToken;
  std::string tokenType;
  std::string grantedScope;
  std::int64_t expiresAt = 0;  // 0: the provider gave no lifetime
};

struct SessionRecord {
  std::string issuer;  // the session belongs to this provider and client only
  std::string clientId;
  std::string refreshToken;
  std::string idToken;  // kept as the end-session hint
  Json::Value claims{Json::objectValue};
  std::int64_t loginTime = 0;
  std::map<std::string, HeldToken> tokens;  // by canonical scope text
};

Json::Value SessionToJson(const SessionRecord& record);
// nullopt when a member is missing or of the wrong kind.
std::optional<SessionRecord> SessionFromJson(const Json::Value& value);

// The JSON form as one line of text, and back (strict JSON; nullopt for anything else).
std::string SessionToText(const SessionRecord& record);
std::optional<SessionRecord> SessionFromText(const std::string& text);

// The name a person knows the user by: preferred_username, else name; empty when neither is given.
std::string DisplayNameOf(const Json::Value& claims);

}  // namespace QzSSO::Server
