// JSON texts in and out of the plug-in's operations: one object per text, written compact in UTF-8.
#pragma once

#include <string>

#include <json/value.h>

namespace QzSSOClient {

// The object the text holds; false (value untouched) for a null or empty text, one that does not
// parse, or one that holds no object.
bool ParseJsonObject(const char* text, Json::Value& value);

// One line, no indentation, characters beyond ASCII as they are.
std::string CompactJson(const Json::Value& value);

}  // namespace QzSSOClient
