// HTTP cookies and cookie jars as they cross the library's boundary.
#pragma once

#include <cstdint>

#include <QzSSOServices/QzSSOServicesExport.h>

class NetworkCookieImp;
class NetworkCookieJarImp;
struct QzSSOImpAccess;

namespace Quenthal {
namespace WebServices {

class QZSSO_API NetworkCookie {
 public:
  NetworkCookie();
  NetworkCookie(const NetworkCookie& other);
  NetworkCookie& operator=(const NetworkCookie& other);
  ~NetworkCookie();

  // Byte copy-out: nullptr gives the length; a size of 0 or less copies nothing; otherwise up to
  // size bytes are copied and a NUL follows only when there is room. Returns the bytes copied.
  int GetName(char* buffer, int size) const;
  void SetName(const char* name);
  int GetValue(char* buffer, int size) const;
  void SetValue(const char* value);

  // Truncating wide copy-out, as for the configuration record's texts.
  int GetDomain(wchar_t* buffer, int size) const;
  void SetDomain(const wchar_t* domain);  // nullptr stores the empty text
  int GetPath(wchar_t* buffer, int size) const;
  void SetPath(const wchar_t* path);  // nullptr stores the empty text

  bool IsSecure() const;
  void SetSecure(bool secure);
  bool IsHttpOnly() const;
  void SetHttpOnly(bool httpOnly);
  std::int64_t GetExpiryDate() const;
  void SetExpiryDate(std::int64_t expiryDate);

 private:
  friend struct ::QzSSOImpAccess;
  NetworkCookieImp* mpImp;
};

// An ordered collection of separate cookie copies; passed by reference, never copied.
class QZSSO_API NetworkCookieJar {
 public:
  NetworkCookieJar();
  NetworkCookieJar(const NetworkCookieJar&) = delete;
  NetworkCookieJar& operator=(const NetworkCookieJar&) = delete;
  ~NetworkCookieJar();

  bool AddCookie(const NetworkCookie& cookie);
  int GetCookieCount() const;
  // A copy of the cookie at index, or a default cookie when the index is outside the jar.
  NetworkCookie GetCookie(int index) const;
  void DeleteAll();

 private:
  friend struct ::QzSSOImpAccess;
  NetworkCookieJarImp* mpImp;
};

}  // namespace WebServices
}  // namespace Quenthal
