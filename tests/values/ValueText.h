// Reading a value type's texts back into strings, the way a host sizes its buffer first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <QzSSOServices/NetworkCookie.h>
#include <QzSSOServices/OAuth2Token.h>

namespace ValueText {

// Reads texts out of value objects by calling a getter twice, first for the length and then for
// the content, and builds cookies from a list of fields. The two generic readers take the getter
// as a member pointer, one for wide and one for narrow texts. The named helpers only choose which
// getter to pass.
template <typename Object>
std::wstring Wide(const Object& object, int (Object::*get)(wchar_t*, int) const) {
  const int length = (object.*get)(nullptr, 0);
  // The reported length leaves out the terminator, so one more character is needed. The '#'
  // filling shows up in the result if the getter stores less than it claims.
  std::wstring buffer(static_cast<std::size_t>(length) + 1, L'#');
  const int stored = (object.*get)(buffer.data(), length + 1);
  // Cutting to the stored count also drops the terminator.
  buffer.resize(static_cast<std::size_t>(stored));
  return buffer;
}

inline std::wstring ScopeOf(const Quenthal::WebServices::OAuth2TokenSpec& spec) {
  return Wide(spec, &Quenthal::WebServices::OAuth2TokenSpec::GetScope);
}

// The narrow counterpart of Wide, needed because a cookie's name and value are char texts while
// its domain and path are wide.
inline std::string Bytes(const Quenthal::WebServices::NetworkCookie& cookie,
                         int (Quenthal::WebServices::NetworkCookie::*get)(char*, int) const) {
  const int length = (cookie.*get)(nullptr, 0);
  std::string buffer(static_cast<std::size_t>(length) + 1, '#');
  const int stored = (cookie.*get)(buffer.data(), length + 1);
  buffer.resize(static_cast<std::size_t>(stored));
  return buffer;
}

inline std::string NameOf(const Quenthal::WebServices::NetworkCookie& cookie) {
  return Bytes(cookie, &Quenthal::WebServices::NetworkCookie::GetName);
}
inline std::string ValueOf(const Quenthal::WebServices::NetworkCookie& cookie) {
  return Bytes(cookie, &Quenthal::WebServices::NetworkCookie::GetValue);
}
inline std::wstring DomainOf(const Quenthal::WebServices::NetworkCookie& cookie) {
  return Wide(cookie, &Quenthal::WebServices::NetworkCookie::GetDomain);
}
inline std::wstring PathOf(const Quenthal::WebServices::NetworkCookie& cookie) {
  return Wide(cookie, &Quenthal::WebServices::NetworkCookie::GetPath);
}

// Every field of a cookie, for building one in a line.
struct CookieFields {
  const char* name;
  const char* value;
  const wchar_t* domain;
  const wchar_t* path;
  bool secure;
  bool httpOnly;
  std::int64_t expiryDate;
};

// The pointers go to the setters as they are, so a test can also pass null.
inline Quenthal::WebServices::NetworkCookie MakeCookie(const CookieFields& fields) {
  Quenthal::WebServices::NetworkCookie cookie;
  cookie.SetName(fields.name);
  cookie.SetValue(fields.value);
  cookie.SetDomain(fields.domain);
  cookie.SetPath(fields.path);
  cookie.SetSecure(fields.secure);
  cookie.SetHttpOnly(fields.httpOnly);
  cookie.SetExpiryDate(fields.expiryDate);
  return cookie;
}

}  // namespace ValueText
