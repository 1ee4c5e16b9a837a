// A flat JSON object written by hand.
#include "RequestLine.h"

#include <json/writer.h>

#include "JsonText.h"
#include "Protocol/ProtocolLimits.h"

namespace QzSSOClient {

namespace {

void AppendValue(std::string& line, const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      line += "null";
      return;
    case Json::booleanValue:
      line += value.asBool() ? "true" : "false";
      return;
    case Json::intValue:
      line += std::to_string(value.asLargestInt());
      return;
    case Json::uintValue:
      line += std::to_string(value.asLargestUInt());
      return;
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      value.getString(&begin, &end);
      AppendJsonText(line, std::string_view(begin, static_cast<std::size_t>(end - begin)));
      return;
    }
    default: {
      static const Json::StreamWriterBuilder compact = [] {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        return builder;
      }();
      line += Json::writeString(compact, value);
    }
  }
}

bool IsEnvelopeName(std::string_view name) { return name == "v" || name == "id" || name == "op"; }

}  // namespace

std::string RequestLine(std::int64_t id, std::string_view op, const Json::Value& arguments) {
  std::string line =
      "{\"v\":" + std::to_string(QzSSO::Protocol::kVersion) + ",\"id\":" + std::to_string(id) + ",\"op\":";
  AppendJsonText(line, op);
  if (arguments.isObject()) {
    for (auto member = arguments.begin(); member != arguments.end(); ++member) {
      const char* nameEnd = nullptr;
      const char* name = member.memberName(&nameEnd);
      if (IsEnvelopeName(std::string_view(name, static_cast<std::size_t>(nameEnd - name)))) continue;
      line.push_back(',');
      AppendJsonText(line, std::string_view(name, static_cast<std::size_t>(nameEnd - name)));
      line.push_back(':');
      AppendValue(line, *member);
    }
  }
  line += "}\n";
  return line;
}

}  // namespace QzSSOClient
