// JSON texts from the provider and from files, read without exceptions escaping.
#pragma once

#include <optional>
#include <string>

#include <json/value.h>

namespace QzSSO::Oidc {

// The object the text holds; nullopt when it is not valid JSON or not an object.
std::optional<Json::Value> ParseJsonObject(const std::string& text);

// The member as a string; empty when absent or not a string.
std::string StringMember(const Json::Value& object, const char* name);

}  // namespace QzSSO::Oidc
