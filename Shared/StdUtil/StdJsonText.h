// The text that a JSON value stands for where the library reads a version or a name.
#pragma once

#include <string>

namespace Json {
class Value;
}

namespace Quenthal {
namespace StdUtil {

// Json::Value::asString, except for a number with a fraction: its shortest text of at most 17
// significant digits that reads back as the same number ("14.101", where the JSON library writes
// "14.101000000000001"), in the JSON library's notation otherwise (".0" after a whole number,
// an exponent beyond 17 digits). Throws Json::LogicError for an array or an object, as asString.
std::string JsonValueText(const Json::Value& value);

}  // namespace StdUtil
}  // namespace Quenthal
