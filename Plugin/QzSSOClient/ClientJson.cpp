// Readers and writers kept per thread: building one costs more than the short texts of the
// plug-in's operations take to read or write, and neither is safe to share between threads.
#include "ClientJson.h"

#include <memory>
#include <sstream>

#include <json/reader.h>
#include <json/writer.h>

namespace QzSSOClient {

bool ParseJsonObject(const char* text, Json::Value& value) {
  if (text == nullptr || *text == '\0') return false;
  thread_local const std::unique_ptr<Json::CharReader> reader = [] {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
  }();
  Json::Value parsed;
  std::string errors;
  const char* end = text + std::char_traits<char>::length(text);
  try {
    if (!reader->parse(text, end, &parsed, &errors) || !parsed.isObject()) return false;
  } catch (const Json::RuntimeError&) {
    return false;  // nested deeper than the reader's stack limit
  }
  value = std::move(parsed);
  return true;
}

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

}  // namespace QzSSOClient
