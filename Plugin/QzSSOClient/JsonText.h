// JSON texts the plug-in hands out: one line without indentation, UTF-8 as it is. (Texts it
// reads go through QzSSO::Protocol::ParseObjectLine, which also survives hostile nesting.)
#pragma once

#include <string>
#include <string_view>

#include <json/value.h>

namespace QzSSOClient {

std::string CompactJson(const Json::Value& value);

// Appends text as a JSON string: quoted, with the escapes JSON requires and UTF-8 as it is.
void AppendJsonText(std::string& json, std::string_view text);

}  // namespace QzSSOClient
