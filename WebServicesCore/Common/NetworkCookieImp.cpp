// The fields behind a NetworkCookie and its JSON form.
#include "WebServicesCore/Common/NetworkCookieImp.h"

#include "Shared/StdUtil/StdStringUtil.h"
#include "WebServicesCore/Common/JsonForms.h"

using Quenthal::StdUtil::StdStringUtil::Utf8ToWString;
using Quenthal::StdUtil::StdStringUtil::WStringToUtf8OrThrow;
namespace JsonForms = Quenthal::WebServices::JsonForms;

namespace {

// Names and values are bytes: they go into the JSON string unchanged and come back the same way.
std::vector<char> BytesOf(const Json::Value& member) {
  const std::string text = member.asString();
  return std::vector<char>(text.begin(), text.end());
}

std::string TextOf(const std::vector<char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

void NetworkCookieImp::CopyFrom(const NetworkCookieImp& other) {
  if (this != &other) {
    *this = other;
  }
}

bool NetworkCookieImp::ReadMembers(const Json::Value& json) {
  if (json.isNull()) {
    return false;
  }
  mName = BytesOf(json["Name"]);
  mValue = BytesOf(json["Value"]);
  mDomain = Utf8ToWString(json["Domain"].asString());
  mPath = Utf8ToWString(json["Path"].asString());
  mSecure = json["IsSecure"].asBool();
  mHttpOnly = json["IsHttpOnly"].asBool();
  mExpiryDate = json["ExpiryDate"].asInt64();
  return true;
}

void NetworkCookieImp::WriteMembers(Json::Value& json) const {
  json["Name"] = TextOf(mName);
  json["Value"] = TextOf(mValue);
  json["Domain"] = WStringToUtf8OrThrow(mDomain);
  json["Path"] = WStringToUtf8OrThrow(mPath);
  json["IsSecure"] = mSecure;
  json["IsHttpOnly"] = mHttpOnly;
  json["ExpiryDate"] = static_cast<Json::Int64>(mExpiryDate);
}

bool NetworkCookieImp::FromJson(const Json::Value& json) {
  return JsonForms::RunContained([&] { return ReadMembers(json); });
}

bool NetworkCookieImp::ToJson(Json::Value& json) const {
  return JsonForms::RunContained([&] {
    WriteMembers(json);
    return true;
  });
}

bool NetworkCookieImp::FromJson(const char* jsonText) {
  return JsonForms::ReadTextForm(jsonText, [this](const Json::Value& json) { return FromJson(json); });
}

bool NetworkCookieImp::ToJson(std::string& jsonText) const {
  return JsonForms::WriteTextForm(jsonText, [this](Json::Value& json) { return ToJson(json); });
}
