// The request lines the plug-in sends, written without jsoncpp's writer: a writer made for each
// line costs more than the line, and a request is short and flat.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <json/value.h>

namespace QzSSOClient {

// One protocol request, newline included: the version, the id, the op, then each member of
// arguments (an object or null) except those three. Texts go out as they are, with the escapes
// JSON requires; nested values, should a request have one, through jsoncpp.
std::string RequestLine(std::int64_t id, std::string_view op, const Json::Value& arguments);

}  // namespace QzSSOClient
