// What the JSON conversions of all value records share: error containment and the text forms.
#include "WebServicesCore/Common/JsonForms.h"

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
  const Json::StreamWriterBuilder builder;
  return Json::writeString(builder, json);
}

}  // namespace JsonForms
}  // namespace WebServices
}  // namespace Quenthal
