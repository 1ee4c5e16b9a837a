// The writer is kept per thread: building one costs more than the short texts of the plug-in's
// operations take to write, and it is not safe to share between threads.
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

}  // namespace QzSSOClient
