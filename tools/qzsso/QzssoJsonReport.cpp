// The JSON that scripts and kubectl read.
#include <json/value.h>
#include <json/writer.h>

#include <ctime>

#include "QzssoReports.h"

namespace Qzsso {

namespace {

// Builds the JSON that other programs parse. StatusJson describes the session without any token
// text, while TokenJson and ExecCredentialJson carry the token itself. All three end in Write,
// which keeps non-ASCII text as UTF-8 and adds a final newline.
std::string Write(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value) + "\n";
}

}  // namespace

// The time is converted as UTC, which the literal Z promises to the reader. Zero is not special
// here and gives "1970-01-01T00:00:00Z".
std::string Rfc3339(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string StatusJson(const StatusReport& status) {
  Json::Value root(Json::objectValue);
  root["signed_in"] = status.signedIn;
  root["server_name"] = status.serverName;
  // "user" stays null when signed out, so the key is there in both cases.
  Json::Value user(Json::nullValue);
  if (status.signedIn) {
    user = Json::Value(Json::objectValue);
    user["sub"] = status.subject;
    user["name"] = status.name;
    user["email"] = status.email;
  }
  root["user"] = user;
  Json::Value tokens(Json::arrayValue);
  for (const HeldToken& token : status.tokens) {
    Json::Value entry(Json::objectValue);
    entry["scope"] = token.scope;
    entry["expires_at"] = static_cast<Json::Int64>(token.expiresAt);
    tokens.append(entry);
  }
  root["tokens"] = tokens;
  root["store"] = status.store;
  return Write(root);
}

std::string TokenJson(const AccessToken& token) {
  Json::Value root(Json::objectValue);
  root["access_token"] = token.token;
  root["token_type"] = token.type;
  root["expires_at"] = static_cast<Json::Int64>(token.expiresAt);
  root["scope"] = token.scope;
  return Write(root);
}

std::string ExecCredentialJson(const AccessToken& token) {
  Json::Value root(Json::objectValue);
  root["apiVersion"] = "client.authentication.k8s.io/v1";
  root["kind"] = "ExecCredential";
  // The first access creates the "status" object. The expiry is RFC 3339 text here, not the number
  // of seconds TokenJson writes.
  root["status"]["token"] = token.token;
  root["status"]["expirationTimestamp"] = Rfc3339(token.expiresAt);
  return Write(root);
}

}  // namespace Qzsso
