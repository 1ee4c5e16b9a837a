// What the JSON conversions of all value records share: error containment and the text forms.
#include "WebServicesCore/Common/JsonForms.h"

#include <memory>
#include <sstream>

#include <json/writer.h>

#include "WebServicesCore/Common/SSOUtil.h"

namespace Quenthal {
namespace WebServices {
namespace JsonForms {

bool ParseText(const char* jsonText, Json::Value& json) {
  if (jsonText == nullptr || *jsonText == '\0') {
    return false;
  }
  return SSO::SSOUtil::StringToJson(jsonText, json);
}

std::string WriteText(const Json::Value& json) {
  // Kept per thread, like the reader: made once, it is not safe to share.
  thread_local const std::unique_ptr<Json::StreamWriter> writer(Json::StreamWriterBuilder().newStreamWriter());
  std::ostringstream text;
  writer->write(json, &text);
  return text.str();
}

}  // namespace JsonForms
}  // namespace WebServices
}  // namespace Quenthal
