// Parsing of the JSON texts that carry token specifications, tokens and cookies.
#include "WebServicesCore/Common/SSOUtil.h"

#include <memory>

#include <json/reader.h>

namespace Quenthal {
namespace SSO {

bool SSOUtil::StringToJson(const std::string& text, Json::Value& json) {
  // Building a reader costs more than the short texts of a call take to read; a reader is not
  // safe to share, so each thread keeps its own.
  thread_local const std::unique_ptr<Json::CharReader> reader = [] {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
  }();
  std::string errors;
  try {
    return reader->parse(text.data(), text.data() + text.size(), &json, &errors);
  } catch (const Json::RuntimeError&) {
    // The reader throws instead of failing when the nesting exceeds its stack limit.
    return false;
  }
}

}  // namespace SSO
}  // namespace Quenthal
