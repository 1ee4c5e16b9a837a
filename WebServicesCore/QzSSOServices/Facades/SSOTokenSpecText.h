// The text in which a token specification goes to the plug-in.
#pragma once

#include <string>

#include <QzSSOServices/OAuth2Token.h>
#include <QzSSOServices/SSOServicesPrivate.h>

namespace Quenthal {
namespace SSO {

// Whatever text the conversion produced: its own success is not examined, and an empty text is
// still a valid NUL-terminated text for the plug-in.
inline std::string SpecJsonText(const WebServices::OAuth2TokenSpec& spec) {
  std::string json;
  SSOServicesPrivate::OAuth2TokenSpecToJson(spec, json);
  return json;
}

}  // namespace SSO
}  // namespace Quenthal
