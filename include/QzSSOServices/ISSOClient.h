// The plug-in's web-services client: sign-in state, user details, tokens, signing, cache, proxy.
#pragma once

#include <QzSSOServices/WebServicesConfiguration.h>
#include <QzSSOServices/WebServicesTypes.h>

namespace Quenthal {
namespace SSOServices {

// Operations sit at fixed slots, in declaration order; the destructor takes slots 0 and 1.
// Reserved slots are never called by the library. Out-pointers (wchar_t*&, unsigned char*&) and
// the texts of SignRequest and SignUrlForBrowser are the plug-in's: who releases them is agreed
// between the plug-in and the host; the library passes them on without touching them.
// Token specifications and cookie jars arrive as NUL-terminated UTF-8 JSON texts. JSON texts the
// plug-in hands back through a char*& are allocated with new[]; the library reads them and
// releases them with delete[], but only when the operation reported success.
class ISSOClient {
 public:
  virtual ~ISSOClient() {}
  // slot 2: the plug-in's configuration; the reference must stay valid while the plug-in lives
  virtual const Quenthal::WebServices::WebServicesConfiguration& GetConfiguration() const = 0;
  // slot 3
  virtual int SetConfiguration(const Quenthal::WebServices::WebServicesConfiguration& configuration) = 0;
  // slot 4
  virtual int GetCachePath(wchar_t* buffer, int capacity) const = 0;
  // slot 5
  virtual int GetServiceEntitlement(const wchar_t* service) = 0;
  // slot 6
  virtual int GetServiceEntitlement(const wchar_t* service, wchar_t*& details) = 0;
  // slot 7
  virtual int GetServiceEntitlementEx(const wchar_t* service, wchar_t*& details) = 0;
  // slot 8
  virtual int GetServiceEntitlementEx(wchar_t*& details) = 0;
  // slot 9
  virtual int GetLoginStateFile(wchar_t* buffer, int capacity) const = 0;
  // slot 10
  virtual int GetUserName(wchar_t* buffer, int capacity) const = 0;
  // slot 11
  virtual int GetLoginUserName(wchar_t* buffer, int capacity) const = 0;
  // slot 12
  virtual int GetUserId(wchar_t* buffer, int capacity) const = 0;
  // slot 13
  virtual int GetUserEmail(wchar_t* buffer, int capacity) const = 0;
  // slot 14
  virtual int GetUserFirstName(wchar_t* buffer, int capacity) const = 0;
  // slot 15
  virtual int GetUserLastName(wchar_t* buffer, int capacity) const = 0;
  // slot 16
  virtual int GetUserInfo(wchar_t*& userInfo) = 0;
  // slot 17
  virtual bool IsTokenAvailable() const = 0;
  // slot 18
  virtual int GetAccessToken(wchar_t* buffer, int capacity) = 0;
  // slot 19
  virtual int GetAccessToken(wchar_t* buffer, int capacity, bool refresh) = 0;
  // slot 20
  virtual bool IsCacheEnabled(Quenthal::WebServices::CacheType cacheType) const = 0;
  // slot 21
  virtual void EnableCache(Quenthal::WebServices::CacheType cacheType, bool enable) = 0;
  // slot 22
  virtual bool IsCacheAvailable(Quenthal::WebServices::CacheType cacheType) const = 0;
  // slot 23
  virtual void InvalidateCache(Quenthal::WebServices::CacheType cacheType) = 0;
  // slot 24
  virtual int GetLoginCookie(unsigned char*& cookie) = 0;
  // slot 25
  virtual bool IsLoggedIn() const = 0;
  // slot 26
  virtual int GetTokenExpiryDate() const = 0;
  // slot 27
  virtual bool IsTokenExpired() const = 0;
  // slot 28
  virtual int GetLoginExpiryDate() const = 0;
  // slot 29
  virtual bool IsLoginExpired() const = 0;
  // slot 30
  virtual bool IsLoginValid() const = 0;
  // slot 31
  virtual int RefreshToken(bool force) = 0;
  // slot 32
  virtual wchar_t* SignRequest(const wchar_t* url, const Quenthal::WebServices::RequestParam* params, int paramCount,
                               Quenthal::WebServices::HttpMethod method, Quenthal::WebServices::ParsingMode parsingMode,
                               const wchar_t* body, const wchar_t* contentType,
                               Quenthal::WebServices::WebServicesCallback callback) = 0;
  // slot 33
  virtual wchar_t* SignUrlForBrowser(const wchar_t* url, bool includeToken,
                                     Quenthal::WebServices::WebServicesCallback callback) = 0;
  // slot 34
  virtual Quenthal::WebServices::Server GetServer() const = 0;
  // slot 35
  virtual int SetServer(Quenthal::WebServices::Server server) = 0;
  // slot 36
  virtual int GetUrl(Quenthal::WebServices::WebServicesUrlCode code, wchar_t* buffer, int capacity) const = 0;
  // slot 37: reserved
  virtual void Reserved37() = 0;
  // slot 38
  virtual int InitiateLogin(wchar_t* buffer, int capacity) = 0;
  // slot 39
  virtual int InitiateLogin(wchar_t* buffer, int capacity, Quenthal::WebServices::LoginError& error, int& detail) = 0;
  // slot 40
  virtual int InitiateLogin(const wchar_t* request, int requestLength, wchar_t* buffer, int capacity,
                            Quenthal::WebServices::LoginError& error, int& detail) = 0;
  // slot 41
  virtual int CompleteLogin() = 0;
  // slot 42
  virtual int RestoreLogin() = 0;
  // slot 43
  virtual int Logout() = 0;
  // slot 44
  virtual void AddObserver(Quenthal::WebServices::IWebServicesObserver* observer) = 0;
  // slot 45
  virtual void RemoveObserver(Quenthal::WebServices::IWebServicesObserver* observer) = 0;
  // slot 46
  virtual int GetProxyAuthenticationDialogText(wchar_t* title, int titleCapacity, wchar_t* message,
                                               int messageCapacity) = 0;
  // slot 47
  virtual void SetProxyAuthenticationDialogText(const wchar_t* title, const wchar_t* message) = 0;
  // slot 48
  virtual bool HasProxyAuthentication(const wchar_t* host, int port) = 0;
  // slot 49
  virtual int GetProxyAuthentication(const wchar_t* host, int port, wchar_t* user, int userCapacity, wchar_t* password,
                                     int passwordCapacity, Quenthal::WebServices::WebServicesCallback callback) = 0;
  // slot 50
  virtual int SetProxyAuthentication(const wchar_t* host, int port, const wchar_t* user, const wchar_t* password,
                                     Quenthal::WebServices::WebServicesCallback callback) = 0;
  // slot 51: reserved
  virtual void Reserved51() = 0;
  // slot 52
  virtual bool HasProxyInfo() const = 0;
  // slot 53
  virtual int ClearProxyInfo() = 0;
  // slot 54
  virtual bool IsOAuth2Enabled() const = 0;
  // slot 55
  virtual int EnableOAuth2(bool enable) = 0;
  // slot 56
  virtual int GetOAuth2AccessToken(wchar_t* buffer, int capacity, Quenthal::WebServices::WebServicesCallback callback,
                                   bool refresh) = 0;
  // slot 57
  virtual int RefreshOAuth2Token(bool force) = 0;
  // slot 58
  virtual bool IsOAuth2TokenExpired() const = 0;
  // slot 59
  virtual int GetOAuth2TokenExpiryDate() const = 0;
  // slot 60
  virtual bool IsOAuth2TokenAvailable() const = 0;
  // slot 61
  virtual bool IsSSOEnabledForAllUsers() const = 0;
  // slot 62
  virtual int GetLdapDomainKey(wchar_t* buffer, int capacity) = 0;
  // slot 63
  virtual int DispatchEvent() = 0;
  // slot 64
  virtual bool HasEvent() const = 0;
  // slot 65
  virtual int InitiateLogin(const wchar_t* request, wchar_t* buffer, int capacity,
                            Quenthal::WebServices::LoginErrorEx& error, int& detail) = 0;
  // slot 66: the token specification as JSON text
  virtual int EnableOAuth2(const char* tokenSpecJson) = 0;
  // slot 67
  virtual int DisableOAuth2() = 0;
  // slot 68: on success tokenJson may receive the token as a new[] JSON text
  virtual bool GetOAuth2AccessToken(const char* tokenSpecJson, char*& tokenJson,
                                    Quenthal::WebServices::WebServicesCallback callback, bool refresh) = 0;
  // slot 69
  virtual int RefreshOAuth2Token(const char* tokenSpecJson, bool force) = 0;
  // slot 70
  virtual bool IsOAuth2TokenExpired(const char* tokenSpecJson) const = 0;
  // slot 71
  virtual int GetOAuth2TokenExpiryDate(const char* tokenSpecJson) const = 0;
  // slot 72
  virtual bool IsOAuth2TokenAvailable(const char* tokenSpecJson) const = 0;
  // slot 73: the buffer arrives with its first character NUL; on success cookieJarJson may
  // receive the cookies as a new[] JSON text
  virtual bool InitiateLogout(wchar_t* buffer, int capacity, char*& cookieJarJson,
                              Quenthal::WebServices::WebServicesCallback callback) = 0;
  // slot 74
  virtual int CompleteLogout() = 0;
  // slot 75: the cookie jar as JSON text
  virtual int CompleteLogin(const char* cookieJarJson) = 0;
};

}  // namespace SSOServices
}  // namespace Quenthal
