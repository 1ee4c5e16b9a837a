// The fields behind a NetworkCookie and its JSON form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

class NetworkCookieImp {
 public:
  void CopyFrom(const NetworkCookieImp& other);

  // Value forms: reading a null document gives false and changes nothing; a member of the wrong
  // kind gives false with the members read before it already stored.
  bool FromJson(const Json::Value& json);
  bool ToJson(Json::Value& json) const;
  // Text forms: a null or empty text, or one that does not parse, gives false and changes nothing;
  // on failure to write, jsonText is left empty.
  bool FromJson(const char* jsonText);
  bool ToJson(std::string& jsonText) const;

  // The unguarded forms, for the jar: they throw what JsonForms::RunContained contains.
  bool ReadMembers(const Json::Value& json);
  void WriteMembers(Json::Value& json) const;

  std::vector<char> mName;
  std::vector<char> mValue;
  std::wstring mDomain;
  std::wstring mPath;
  bool mSecure = false;
  bool mHttpOnly = false;
  std::int64_t mExpiryDate = 0;
};
