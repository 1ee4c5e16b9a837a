// JSON texts from the provider and from files, read without exceptions escaping.
#include "Server/Oidc/JsonText.h"

#include <memory>

#include <json/reader.h>

namespace QzSSO::Oidc {

namespace {

// Made once: a builder's settings are a JSON object of their own, dearer than a token answer.
const Json::CharReaderBuilder& StrictBuilder() {
  static const Json::CharReaderBuilder builder = [] {
    Json::CharReaderBuilder settings;
    settings["collectComments"] = false;
    settings["rejectDupKeys"] = true;
    settings["failIfExtra"] = true;
    return settings;
  }();
  return builder;
}

}  // namespace

std::optional<Json::Value> ParseJsonObject(const std::string& text) {
  std::unique_ptr<Json::CharReader> reader(StrictBuilder().newCharReader());
  Json::Value value;
  std::string errors;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return std::nullopt;
  } catch (const Json::Exception&) {
    return std::nullopt;  // jsoncpp throws on nesting beyond its limit
  }
  if (!value.isObject()) return std::nullopt;
  return value;
}

std::string StringMember(const Json::Value& object, const char* name) {
  if (!object.isObject()) return {};
  const Json::Value& member = object[name];
  return member.isString() ? member.asString() : std::string();
}

}  // namespace QzSSO::Oidc
