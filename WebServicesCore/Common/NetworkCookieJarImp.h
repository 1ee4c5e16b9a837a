// The cookies behind a NetworkCookieJar, in insertion order, and the jar's JSON form.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include <QzSSOServices/NetworkCookie.h>

class NetworkCookieJarImp {
 public:
  // Appends a separate copy; a failing allocation leaves the jar as it was.
  void Add(const Quenthal::WebServices::NetworkCookie& cookie);

  // Reading empties the jar, then appends one cookie per element of "Cookies". A null document
  // gives false and changes nothing; a member of the wrong kind gives false and the jar keeps the
  // cookies appended before it.
  bool FromJson(const Json::Value& json);
  bool ToJson(Json::Value& json) const;
  // Text forms: a null or empty text, or one that does not parse, gives false and changes nothing;
  // on failure to write, jsonText is left empty.
  bool FromJson(const char* jsonText);
  bool ToJson(std::string& jsonText) const;

  std::vector<std::unique_ptr<Quenthal::WebServices::NetworkCookie>> mCookies;
};
