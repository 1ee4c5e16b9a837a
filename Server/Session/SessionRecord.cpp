// The store's JSON form of a session: {"format": 1, ...}.
#include "Server/Session/SessionRecord.h"

#include <memory>

#include <json/reader.h>
#include <json/writer.h>

namespace QzSSO::Server {
namespace {

constexpr int kFormat = 1;

// Reads the member of the JSON kind T into target; false, target unchanged, when it is not one.
template <typename T>
bool Read(const Json::Value& object, const char* name, T& target) {
  const Json::Value& value = object[name];
  if (!value.is<T>()) {
    return false;
  }
  target = value.as<T>();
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
      !Read(value, "issuer", record.issuer) || !Read(value, "client_id", record.clientId) ||
      !Read(value, "refresh_token", record.refreshToken) || !Read(value, "id_token", record.idToken) ||
      !value["claims"].isObject() || !Read(value, "login_time", record.loginTime) || !value["tokens"].isArray()) {
    return std::nullopt;
  }
  record.claims = value["claims"];
  for (const Json::Value& entry : value["tokens"]) {
    std::string scope;
    HeldToken token;
    if (!entry.isObject() || !Read(entry, "scope", scope) || !Read(entry, "access_token", token.accessToken) ||
        !Read(entry, "token_type", token.tokenType) || !Read(entry, "granted_scope", token.grantedScope) ||
        !Read(entry, "expires_at", token.expiresAt)) {
      return std::nullopt;
    }
    record.tokens[scope] = token;
  }
  return record;
}

std::string SessionToText(const SessionRecord& record) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, SessionToJson(record));
}

std::optional<SessionRecord> SessionFromText(const std::string& text) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  bool parsed = false;
  try {
    parsed = reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  } catch (const Json::Exception&) {
    parsed = false;
  }
  return parsed ? SessionFromJson(value) : std::nullopt;
}

std::string DisplayNameOf(const Json::Value& claims) {
  for (const char* name : {"preferred_username", "name"}) {
    if (claims[name].isString() && !claims[name].asString().empty()) {
      return claims[name].asString();
    }
  }
  return std::string();
}

}  // namespace QzSSO::Server
