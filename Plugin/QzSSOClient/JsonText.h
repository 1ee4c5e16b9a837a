// JSON texts the plug-in hands out: one line without indentation, UTF-8 as it is. (Texts it
// reads go through QzSSO::Protocol::ParseObjectLine, which also survives hostile nesting.)
#pragma once

#include <string>

#include <json/value.h>

namespace QzSSOClient {

std::string CompactJson(const Json::Value& value);

}  // namespace QzSSOClient
