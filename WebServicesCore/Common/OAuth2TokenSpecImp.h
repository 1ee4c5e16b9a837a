// The fields behind an OAuth2TokenSpec, the normal form of a scope, and the JSON form.
#pragma once

#include <string>

#include <json/value.h>

#include <QzSSOServices/WebServicesTypes.h>

class OAuth2TokenSpecImp {
 public:
  // Trims the text, cuts it at spaces, trims every word, sorts the words without regard to case
  // and joins them with single spaces. Duplicates and the case of every word stay.
  std::wstring CleanScope(const std::wstring& scope) const;

  // Value forms: reading a null document gives false and changes nothing; a member of the wrong
  // kind gives false with the members read before it already stored.
  bool FromJson(const Json::Value& json);
  bool ToJson(Json::Value& json) const;
  // Text forms: a null or empty text, or one that does not parse, gives false and changes nothing;
  // on failure to write, jsonText is left empty.
  bool FromJson(const char* jsonText);
  bool ToJson(std::string& jsonText) const;

  // The unguarded forms, for records that hold a specification: they throw what
  // JsonForms::RunContained contains.
  bool ReadMembers(const Json::Value& json);
  void WriteMembers(Json::Value& json) const;

  bool mLegacy = false;
  Quenthal::WebServices::OAuth2TokenType mType = Quenthal::WebServices::kOAuth2TokenTypeDefault;
  std::wstring mScope;
};
