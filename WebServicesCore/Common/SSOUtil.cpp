// Parsing of the JSON texts that carry token specifications, tokens and cookies.
#include "WebServicesCore/Common/SSOUtil.h"

#include <memory>

#include <json/reader.h>

namespace Quenthal {
namespace SSO {

bool SSOUtil::StringToJson(const std::string& text, Json::Value& json) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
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
