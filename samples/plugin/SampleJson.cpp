// Token and cookie-jar texts built and read with jsoncpp.
#include "SampleJson.h"

#include <memory>
#include <sstream>

#include <json/json.h>

namespace QzSSOSample {

namespace {

bool Parse(const std::string& text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
}

std::string Write(const Json::Value& root) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, root);
}

}  // namespace

std::string TokenJson(const std::string& specJson, const std::string& token) {
  Json::Value spec;
  if (!Parse(specJson, spec) || !spec.isObject()) spec = Json::Value(Json::objectValue);
  Json::Value root(Json::objectValue);
  root["OAuth2TokenSpec"] = spec;
  root["OAuth2AccessToken"] = token;
  return Write(root);
}

std::string SessionCookieJarJson(const std::string& sessionId, std::int64_t expiry) {
  Json::Value cookie(Json::objectValue);
  cookie["Name"] = "SampleSession";
  cookie["Value"] = sessionId;
  cookie["Domain"] = "sso.example.com";
  cookie["Path"] = "/";
  cookie["IsSecure"] = true;
  cookie["IsHttpOnly"] = true;
  cookie["ExpiryDate"] = static_cast<Json::Int64>(expiry);
  Json::Value root(Json::objectValue);
  root["Cookies"] = Json::Value(Json::arrayValue);
  root["Cookies"].append(cookie);
  return Write(root);
}

std::string UserFromCookieJar(const std::string& cookieJarJson) {
  Json::Value root;
  if (!Parse(cookieJarJson, root) || !root.isObject() || !root["Cookies"].isArray()) return std::string();
  for (const Json::Value& cookie : root["Cookies"]) {
    if (cookie.isObject() && cookie["Name"].isString() && cookie["Name"].asString() == "SampleUser" &&
        cookie["Value"].isString()) {
      return cookie["Value"].asString();
    }
  }
  return std::string();
}

std::string CanonicalSpec(const std::string& specJson) {
  Json::Value spec;
  if (!Parse(specJson, spec)) return specJson;
  return Write(spec);
}

}  // namespace QzSSOSample
