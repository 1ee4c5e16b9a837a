// The cookies behind a NetworkCookieJar, in insertion order, and the jar's JSON form.
#include "WebServicesCore/Common/NetworkCookieJarImp.h"

#include <utility>

#include "WebServicesCore/Common/JsonForms.h"
#include "WebServicesCore/Common/NetworkCookieImp.h"
#include "WebServicesCore/Common/QzSSOImpAccess.h"

using Quenthal::WebServices::NetworkCookie;
namespace JsonForms = Quenthal::WebServices::JsonForms;

namespace {

const char kCookiesMember[] = "Cookies";

}  // namespace

void NetworkCookieJarImp::Add(const NetworkCookie& cookie) {
  auto copy = std::make_unique<NetworkCookie>(cookie);
  mCookies.push_back(std::move(copy));
}

bool NetworkCookieJarImp::FromJson(const Json::Value& json) {
  return JsonForms::RunContained([&] {
    if (json.isNull()) {
      return false;
    }
    mCookies.clear();
    // An object's member values come in key order; any other kind has no elements. An element's
    // own result is not looked at: a null element is a default cookie.
    for (const Json::Value& element : json[kCookiesMember]) {
      NetworkCookie cookie;
      QzSSOImpAccess::Imp(cookie).ReadMembers(element);
      Add(cookie);
    }
    return true;
  });
}

bool NetworkCookieJarImp::ToJson(Json::Value& json) const {
  return JsonForms::RunContained([&] {
    Json::Value cookies(Json::arrayValue);
    for (const auto& cookie : mCookies) {
      Json::Value cookieJson;
      QzSSOImpAccess::Imp(*cookie).WriteMembers(cookieJson);
      cookies.append(std::move(cookieJson));
    }
    json[kCookiesMember] = std::move(cookies);
    return true;
  });
}

bool NetworkCookieJarImp::FromJson(const char* jsonText) {
  return JsonForms::ReadTextForm(jsonText, [this](const Json::Value& json) { return FromJson(json); });
}

bool NetworkCookieJarImp::ToJson(std::string& jsonText) const {
  return JsonForms::WriteTextForm(jsonText, [this](Json::Value& json) { return ToJson(json); });
}
