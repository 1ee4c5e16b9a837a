// The main public class: sign-in state, user details, tokens, request signing, cache and proxy.
#pragma once

#include <QzSSOServices/NetworkCookie.h>
#include <QzSSOServices/OAuth2Token.h>
#include <QzSSOServices/QzSSOServicesExport.h>
#include <QzSSOServices/WebServicesConfiguration.h>
#include <QzSSOServices/WebServicesTypes.h>

class WebServicesManagerImp;

namespace Quenthal {
namespace WebServices {

// Every member operation asks the plug-in afresh. Without a plug-in it returns its neutral value
// (0, false, null; GetServiceEntitlement gives 2) and leaves buffers and out-arguments as they
// were. Texts the plug-in hands out through out-pointers, and the results of SignRequest and
// SignUrlForBrowser, are the plug-in's: who releases them is agreed between the plug-in and the
// host; this library never touches them.
class QZSSO_API WebServicesManager {
 public:
  WebServicesManager();
  ~WebServicesManager();
  WebServicesManager(const WebServicesManager&) = delete;
  WebServicesManager& operator=(const WebServicesManager&) = delete;

  // Counted: only the first call reaches the plug-in and creates the instance. Always true.
  static bool Initialize();
  static bool Initialize(bool flag);
  static bool Initialize(bool flag, bool ignored);
  static bool Initialize(const OAuth2TokenSpec& spec);
  // The call that matches the first Initialize destroys the instance. Always true.
  static bool Uninitialize();
  // Null before the first Initialize and after the last Uninitialize.
  static WebServicesManager* GetInstance();
  // True while Initialize calls outnumber Uninitialize calls, whether or not a plug-in answers.
  static bool IsInitialized();
  // Answered by the plug-in; 0 without one.
  static int GetSupportFileSearchPaths(wchar_t* buffer, int capacity);
  // Directories separated by ";". They are kept for the next plug-in load and handed to the
  // plug-in; a null text counts as the empty text.
  static void SetSupportFileSearchPaths(const wchar_t* paths);

  // Without a plug-in: this manager's own, default configuration.
  const WebServicesConfiguration& GetConfiguration() const;
  int SetConfiguration(const WebServicesConfiguration& configuration);

  int GetCachePath(wchar_t* buffer, int capacity) const;
  void SetCachePath(const wchar_t* path);  // does nothing
  int GetServiceEntitlement(const wchar_t* service);
  int GetServiceEntitlement(const wchar_t* service, wchar_t*& details);
  int GetServiceEntitlementEx(const wchar_t* service, wchar_t*& details);
  int GetServiceEntitlementEx(wchar_t*& details);
  int GetLoginStateFile(wchar_t* buffer, int capacity) const;
  int GetUserName(wchar_t* buffer, int capacity) const;
  int GetLoginUserName(wchar_t* buffer, int capacity) const;
  int GetUserId(wchar_t* buffer, int capacity) const;
  int GetUserEmail(wchar_t* buffer, int capacity) const;
  int GetUserFirstName(wchar_t* buffer, int capacity) const;
  int GetUserLastName(wchar_t* buffer, int capacity) const;
  int GetUserInfo(wchar_t*& userInfo);
  bool IsTokenAvailable() const;
  int GetAccessToken(wchar_t* buffer, int capacity);
  int GetAccessToken(wchar_t* buffer, int capacity, bool refresh);

  bool IsCacheEnabled(CacheType cacheType) const;
  void EnableCache(CacheType cacheType, bool enable);
  bool IsCacheAvailable(CacheType cacheType) const;
  void InvalidateCache(CacheType cacheType);

  int GetLoginCookie(unsigned char*& cookie);
  bool IsLoggedIn() const;
  int GetTokenExpiryDate() const;
  bool IsTokenExpired() const;
  int GetLoginExpiryDate() const;
  bool IsLoginExpired() const;
  bool IsLoginValid() const;
  int RefreshToken(bool force);

  wchar_t* SignRequest(const wchar_t* url, const RequestParam* params, int paramCount, HttpMethod method,
                       ParsingMode parsingMode, const wchar_t* body, const wchar_t* contentType,
                       WebServicesCallback callback);
  wchar_t* SignUrlForBrowser(const wchar_t* url, bool includeToken, WebServicesCallback callback);

  Server GetServer() const;
  int SetServer(Server server);
  int GetUrl(WebServicesUrlCode code, wchar_t* buffer, int capacity) const;

  int InitiateLogin(wchar_t* buffer, int capacity);
  int InitiateLogin(wchar_t* buffer, int capacity, LoginError& error, int& detail);
  int InitiateLogin(const wchar_t* request, int requestLength, wchar_t* buffer, int capacity, LoginError& error,
                    int& detail);
  int InitiateLogin(const wchar_t* request, wchar_t* buffer, int capacity, LoginErrorEx& error, int& detail);
  int CompleteLogin();
  int CompleteLogin(const NetworkCookieJar& cookies);
  int RestoreLogin();
  int Logout();
  // Returns false at once for a null buffer or a capacity below 1. Otherwise the buffer's first
  // character is set to NUL before the plug-in is asked; the jar is filled only when the plug-in
  // succeeds and hands back cookies.
  bool InitiateLogout(wchar_t* buffer, int capacity, NetworkCookieJar& cookies, WebServicesCallback callback);
  int CompleteLogout();

  void AddObserver(IWebServicesObserver* observer);
  void RemoveObserver(IWebServicesObserver* observer);

  int GetProxyAuthenticationDialogText(wchar_t* title, int titleCapacity, wchar_t* message, int messageCapacity);
  void SetProxyAuthenticationDialogText(const wchar_t* title, const wchar_t* message);
  bool HasProxyAuthentication(const wchar_t* host, int port);
  int GetProxyAuthentication(const wchar_t* host, int port, wchar_t* user, int userCapacity, wchar_t* password,
                             int passwordCapacity, WebServicesCallback callback);
  int SetProxyAuthentication(const wchar_t* host, int port, const wchar_t* user, const wchar_t* password,
                             WebServicesCallback callback);
  bool HasProxyInfo() const;
  int ClearProxyInfo();

  bool IsOAuth2Enabled() const;
  int EnableOAuth2(bool enable);
  int EnableOAuth2(const OAuth2TokenSpec& spec);
  int DisableOAuth2();
  int GetOAuth2AccessToken(wchar_t* buffer, int capacity, WebServicesCallback callback, bool refresh);
  // The token is filled only when the plug-in succeeds and hands one back.
  bool GetOAuth2AccessToken(const OAuth2TokenSpec& spec, OAuth2Token& token, WebServicesCallback callback,
                            bool refresh);
  int RefreshOAuth2Token(bool force);
  int RefreshOAuth2Token(const OAuth2TokenSpec& spec, bool force);
  bool IsOAuth2TokenExpired() const;
  bool IsOAuth2TokenExpired(const OAuth2TokenSpec& spec) const;
  int GetOAuth2TokenExpiryDate() const;
  int GetOAuth2TokenExpiryDate(const OAuth2TokenSpec& spec) const;
  bool IsOAuth2TokenAvailable() const;
  bool IsOAuth2TokenAvailable(const OAuth2TokenSpec& spec) const;
  bool IsSSOEnabledForAllUsers() const;
  int GetLdapDomainKey(wchar_t* buffer, int capacity);

  int DispatchEvent();
  bool HasEvent() const;

  // Not offered by this library: both outputs become 0 and the result is false.
  bool GetCloudStorageQuota(long long& used, long long& total) const;
  void EnableLog(bool enable);                       // does nothing
  bool IsLogEnabled() const;                         // always true
  void EnableMacAppStoreCompatibility(bool enable);  // does nothing
  bool IsMacAppStoreCompatibilityEnabled();          // always false

 private:
  WebServicesManagerImp* mpImp;
};

}  // namespace WebServices
}  // namespace Quenthal
