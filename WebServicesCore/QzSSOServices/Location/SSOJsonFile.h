// Reads one of the library's JSON configuration files.
#pragma once

#include <string>

namespace Json {
class Value;
}

namespace Quenthal {
namespace SSO {

// Reads the whole file at path (converted to UTF-8) as raw bytes and parses it in jsoncpp's
// default mode: comments allowed, any value as the root, text after the first value ignored.
// Returns false when the file is no regular file, cannot be read or does not parse, including
// when the JSON library gives up on it with an exception (nesting too deep); root is then
// unspecified.
bool ReadJsonFile(const std::wstring& path, Json::Value& root);

}  // namespace SSO
}  // namespace Quenthal
