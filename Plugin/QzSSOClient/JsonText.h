// JSON texts the plug-in hands out: one line without indentation, UTF-8 as it is. (Texts it
// reads go through QzSSO::Protocol::ParseObjectLine, which also survives hostile nesting.)
#pragma once

#include <string>

#include <json/value.h>
#include <json/writer.h>

namespace QzSSOClient {

inline std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

}  // namespace QzSSOClient
