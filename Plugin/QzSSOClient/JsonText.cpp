// The writer is kept per thread: building one costs more than the short texts of the plug-in's
// operations take to write, and it is not safe to share between threads. A string alone is
// written by hand.
#include "JsonText.h"

#include <memory>
#include <sstream>

#include <json/writer.h>

namespace QzSSOClient {

std::string CompactJson(const Json::Value& value) {
  thread_local const std::unique_ptr<Json::StreamWriter> writer = [] {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
  }();
  std::ostringstream text;
  writer->write(value, &text);
  return text.str();
}

void AppendJsonText(std::string& json, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  json.push_back('"');
  for (const char character : text) {
    const auto c = static_cast<unsigned char>(character);
    switch (c) {
      case '"':
        json += "\\\"";
        break;
      case '\\':
        json += "\\\\";
        break;
      case '\n':
        json += "\\n";
        break;
      case '\r':
        json += "\\r";
        break;
      case '\t':
        json += "\\t";
        break;
      default:
        if (c < 0x20) {
          json += "\\u00";
          json.push_back(kHex[c >> 4]);
          json.push_back(kHex[c & 0xf]);
        } else {
          json.push_back(static_cast<char>(c));
        }
    }
  }
  json.push_back('"');
}

}  // namespace QzSSOClient
