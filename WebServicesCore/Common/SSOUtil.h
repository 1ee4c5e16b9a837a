// Parsing of the JSON texts that carry token specifications, tokens and cookies.
#pragma once

#include <string>

#include <json/value.h>

namespace Quenthal {
namespace SSO {

class SSOUtil {
 public:
  // Parses text with the stream reader's default settings, except that comments are accepted and
  // dropped. Returns whether it parsed; the parser's error text is discarded, and a document too
  // deeply nested for the reader is a parse failure too.
  static bool StringToJson(const std::string& text, Json::Value& json);
};

}  // namespace SSO
}  // namespace Quenthal
