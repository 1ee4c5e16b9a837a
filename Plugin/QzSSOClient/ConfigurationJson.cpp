// The configuration record's JSON form, one table of its text properties for all three operations.
#include "ConfigurationJson.h"

#include <array>
#include <iterator>
#include <optional>

#include "ClientText.h"
#include "JsonText.h"
#include "Protocol/Messages.h"

namespace QzSSOClient {

namespace {

using Quenthal::WebServices::WebServicesConfiguration;

struct TextProperty {
  const char* name;
  int (WebServicesConfiguration::*get)(wchar_t*, int) const;
  void (WebServicesConfiguration::*set)(const wchar_t*);
};

constexpr char kServerMember[] = "Server";

const TextProperty kTextProperties[] = {
    {"ConsumerKey", &WebServicesConfiguration::GetConsumerKey, &WebServicesConfiguration::SetConsumerKey},
    {"ConsumerSecret", &WebServicesConfiguration::GetConsumerSecret, &WebServicesConfiguration::SetConsumerSecret},
    {"ProductLineCode", &WebServicesConfiguration::GetProductLineCode, &WebServicesConfiguration::SetProductLineCode},
    {"UPIRelease", &WebServicesConfiguration::GetUPIRelease, &WebServicesConfiguration::SetUPIRelease},
    {"UPIMaster", &WebServicesConfiguration::GetUPIMaster, &WebServicesConfiguration::SetUPIMaster},
    {"UPIBuild", &WebServicesConfiguration::GetUPIBuild, &WebServicesConfiguration::SetUPIBuild},
    {"FeatureName", &WebServicesConfiguration::GetFeatureName, &WebServicesConfiguration::SetFeatureName},
    {"FeatureVersion", &WebServicesConfiguration::GetFeatureVersion, &WebServicesConfiguration::SetFeatureVersion},
    {"OAuth2ConsumerKey", &WebServicesConfiguration::GetOAuth2ConsumerKey,
     &WebServicesConfiguration::SetOAuth2ConsumerKey},
    {"OAuth2ConsumerSecret", &WebServicesConfiguration::GetOAuth2ConsumerSecret,
     &WebServicesConfiguration::SetOAuth2ConsumerSecret},
    {"OAuth2AccessTokenScope", &WebServicesConfiguration::GetOAuth2AccessTokenScope,
     &WebServicesConfiguration::SetOAuth2AccessTokenScope},
};

std::wstring Read(const WebServicesConfiguration& configuration, const TextProperty& property) {
  const int length = (configuration.*property.get)(nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int stored = (configuration.*property.get)(&text[0], length + 1);
  text.resize(static_cast<std::size_t>(stored > 0 ? stored : 0));
  return text;
}

void Write(WebServicesConfiguration& configuration, const TextProperty& property, const std::wstring& text) {
  (configuration.*property.set)(text.c_str());
}

}  // namespace

std::string ConfigurationToJson(const WebServicesConfiguration* configuration) {
  if (configuration == nullptr) return std::string();
  Json::Value record(Json::objectValue);
  record[kServerMember] = static_cast<Json::Int>(configuration->GetServer());
  for (const TextProperty& property : kTextProperties) {
    record[property.name] = ToUtf8(Read(*configuration, property));
  }
  return CompactJson(record);
}

int ConfigurationFromJson(WebServicesConfiguration* configuration, const std::string& json) {
  if (configuration == nullptr) return 0;
  const std::optional<Json::Value> parsed = QzSSO::Protocol::ParseObjectLine(json);
  if (!parsed) return 0;
  const Json::Value& record = *parsed;
  const Json::Value& server = record[kServerMember];
  if (!server.isNull() && !server.isInt()) return 0;
  // The reader takes any bytes inside a string; a text that is not UTF-8 is no JSON text, and
  // converted it would read as the empty text.
  std::array<std::optional<std::wstring>, std::size(kTextProperties)> texts;
  for (std::size_t index = 0; index < std::size(kTextProperties); ++index) {
    const Json::Value& member = record[kTextProperties[index].name];
    if (member.isNull()) continue;
    if (!member.isString()) return 0;
    const std::string utf8 = member.asString();
    texts[index] = FromUtf8(utf8);
    if (texts[index]->empty() && !utf8.empty()) return 0;
  }
  if (server.isInt()) configuration->SetServer(static_cast<Quenthal::WebServices::Server>(server.asInt()));
  for (std::size_t index = 0; index < std::size(kTextProperties); ++index) {
    if (texts[index]) Write(*configuration, kTextProperties[index], *texts[index]);
  }
  return 1;
}

bool ConfigurationsEqual(const WebServicesConfiguration& left, const WebServicesConfiguration& right) {
  if (left.GetServer() != right.GetServer()) return false;
  for (const TextProperty& property : kTextProperties) {
    if (Read(left, property) != Read(right, property)) return false;
  }
  return true;
}

}  // namespace QzSSOClient
