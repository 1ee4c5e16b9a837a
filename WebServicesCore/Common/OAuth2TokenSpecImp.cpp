// The fields behind an OAuth2TokenSpec, the normal form of a scope, and the JSON form.
#include "WebServicesCore/Common/OAuth2TokenSpecImp.h"

#include <vector>

#include <boost/algorithm/string/trim.hpp>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdStringUtil.h"
#include "WebServicesCore/Common/JsonForms.h"

using Quenthal::StdUtil::StdGeneralUtil::Sort;
using Quenthal::StdUtil::StdStringUtil::Join;
using Quenthal::StdUtil::StdStringUtil::Split;
using Quenthal::StdUtil::StdStringUtil::Utf8ToWString;
using Quenthal::StdUtil::StdStringUtil::WStringToUtf8OrThrow;
namespace JsonForms = Quenthal::WebServices::JsonForms;

std::wstring OAuth2TokenSpecImp::CleanScope(const std::wstring& scope) const {
  // White space is what the global locale calls space; only U+0020 separates words, so a tab
  // inside a word stays and a word of tabs alone trims away to nothing.
  const std::wstring trimmed = boost::algorithm::trim_copy(scope);
  if (trimmed.empty()) {
    return std::wstring();
  }
  std::vector<std::wstring> words = Split(trimmed, L" ", true);
  for (std::wstring& word : words) {
    boost::algorithm::trim(word);
  }
  Sort(words);
  return Join(words, L" ");
}

bool OAuth2TokenSpecImp::ReadMembers(const Json::Value& json) {
  if (json.isNull()) {
    return false;
  }
  mType = static_cast<Quenthal::WebServices::OAuth2TokenType>(json["type"].asInt());
  mScope = Utf8ToWString(json["scope"].asString());
  mLegacy = json["legacy"].asBool();
  return true;
}

void OAuth2TokenSpecImp::WriteMembers(Json::Value& json) const {
  json["type"] = static_cast<Json::Int>(mType);
  json["scope"] = WStringToUtf8OrThrow(mScope);
  json["legacy"] = mLegacy;
}

bool OAuth2TokenSpecImp::FromJson(const Json::Value& json) {
  return JsonForms::RunContained([&] { return ReadMembers(json); });
}

bool OAuth2TokenSpecImp::ToJson(Json::Value& json) const {
  return JsonForms::RunContained([&] {
    WriteMembers(json);
    return true;
  });
}

bool OAuth2TokenSpecImp::FromJson(const char* jsonText) {
  return JsonForms::ReadTextForm(jsonText, [this](const Json::Value& json) { return FromJson(json); });
}

bool OAuth2TokenSpecImp::ToJson(std::string& jsonText) const {
  return JsonForms::WriteTextForm(jsonText, [this](Json::Value& json) { return ToJson(json); });
}
