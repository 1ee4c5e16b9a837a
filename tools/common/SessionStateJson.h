// The plug-in's session state (SSOClientPrivate::GetSessionState, the server's status) as the
// tools read it: who is signed in and which tokens are held, never a token.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

namespace QzSSOTools {

struct SessionUser {
  std::string subject;
  std::string name;
  std::string preferredUsername;
  std::string email;
};

struct SessionHeldToken {
  std::string scope;
  std::int64_t expiresAt = 0;  // seconds since the epoch
};

inline std::string JsonText(const Json::Value& value) { return value.isString() ? value.asString() : std::string(); }

// The state as JSON; null when the text is empty or not an object.
inline Json::Value ParseSessionState(const std::string& text) {
  Json::Value state;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (text.empty() || !reader->parse(text.data(), text.data() + text.size(), &state, &errors) || !state.isObject()) {
    return Json::Value();
  }
  return state;
}

inline SessionUser SessionUserOf(const Json::Value& state) {
  SessionUser user;
  const Json::Value& claims = state["claims"];
  if (!claims.isObject()) return user;
  user.subject = JsonText(claims["sub"]);
  user.name = JsonText(claims["name"]);
  user.preferredUsername = JsonText(claims["preferred_username"]);
  user.email = JsonText(claims["email"]);
  return user;
}

inline std::vector<SessionHeldToken> SessionTokensOf(const Json::Value& state) {
  std::vector<SessionHeldToken> tokens;
  for (const Json::Value& token : state["tokens"]) {
    if (token.isObject())
      tokens.push_back(SessionHeldToken{JsonText(token["scope"]), token.get("expires_at", 0).asInt64()});
  }
  return tokens;
}

}  // namespace QzSSOTools
