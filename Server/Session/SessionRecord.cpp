// The store's JSON form of a session: {"format": 1, ...}.
#include "Server/Session/SessionRecord.h"

namespace QzSSO::Server {
namespace {

constexpr int kFormat = 1;

bool ReadText(const Json::Value& object, const char* name, std::string& target) {
  const Json::Value& value = object[name];
  if (!value.isString()) {
    return false;
  }
  target = value.asString();
  return true;
}

bool ReadTime(const Json::Value& object, const char* name, std::int64_t& target) {
  const Json::Value& value = object[name];
  if (!value.isInt64()) {
    return false;
  }
  target = value.asInt64();
  return true;
}

}  // namespace

Json::Value SessionToJson(const SessionRecord& record) {
  Json::Value value(Json::objectValue);
  value["format"] = kFormat;
  value["issuer"] = record.issuer;
  value["client_id"] = record.clientId;
  value["refresh_token"] = record.refreshToken;
  value["id_token"] = record.idToken;
  value["claims"] = record.claims;
  value["login_time"] = Json::Int64(record.loginTime);
  Json::Value tokens(Json::arrayValue);
  for (const auto& [scope, token] : record.tokens) {
    Json::Value entry(Json::objectValue);
    entry["scope"] = scope;
    entry["access_token"] = token.accessToken;
    entry["token_type"] = token.tokenType;
    entry["granted_scope"] = token.grantedScope;
    entry["expires_at"] = Json::Int64(token.expiresAt);
    tokens.append(entry);
  }
  value["tokens"] = tokens;
  return value;
}

std::optional<SessionRecord> SessionFromJson(const Json::Value& value) {
  SessionRecord record;
  if (!value.isObject() || !value["format"].isInt() || value["format"].asInt() != kFormat ||
      !ReadText(value, "issuer", record.issuer) || !ReadText(value, "client_id", record.clientId) ||
      !ReadText(value, "refresh_token", record.refreshToken) || !ReadText(value, "id_token", record.idToken) ||
      !value["claims"].isObject() || !ReadTime(value, "login_time", record.loginTime) || !value["tokens"].isArray()) {
    return std::nullopt;
  }
  record.claims = value["claims"];
  for (const Json::Value& entry : value["tokens"]) {
    std::string scope;
    HeldToken token;
    if (!entry.isObject() || !ReadText(entry, "scope", scope) || !ReadText(entry, "access_token", token.accessToken) ||
        !ReadText(entry, "token_type", token.tokenType) || !ReadText(entry, "granted_scope", token.grantedScope) ||
        !ReadTime(entry, "expires_at", token.expiresAt)) {
      return std::nullopt;
    }
    record.tokens[scope] = token;
  }
  return record;
}

}  // namespace QzSSO::Server
