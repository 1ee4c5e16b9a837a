// The sample web-services client: the signed-in user, legacy and OAuth2 tokens, caches, proxy
// credentials and observers, all held in memory.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "SampleJson.h"
#include "SamplePlugin.h"
#include "SampleSession.h"

namespace {

using namespace Quenthal::WebServices;
using QzSSOSample::CopyToBuffer;
using QzSSOSample::SampleSession;

constexpr const wchar_t* kLoginUrl = L"https://sso.example.com/login";
constexpr const wchar_t* kLogoutUrl = L"https://sso.example.com/logout";
constexpr const wchar_t* kAccountUrl = L"https://sso.example.com/account";
constexpr const wchar_t* kTokenUrl = L"https://sso.example.com/token";

// Answers return 0 for success and 1 for "not signed in", which is what the sample can refuse.
constexpr int kOk = 0;
constexpr int kNotSignedIn = 1;

std::vector<IWebServicesObserver*> gObservers;
std::mutex gObserversMutex;

struct ProxyCredentials {
  std::wstring user;
  std::wstring password;
};

class SampleClient : public Quenthal::SSOServices::ISSOClient {
 public:
  const WebServicesConfiguration& GetConfiguration() const override { return mConfiguration; }
  int SetConfiguration(const WebServicesConfiguration& configuration) override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    mConfiguration = configuration;
    return kOk;
  }
  int GetCachePath(wchar_t* buffer, int capacity) const override {
    return CopyToBuffer(L"/tmp/qzsso-sample-cache", buffer, capacity);
  }

  int GetServiceEntitlement(const wchar_t* service) override { return Entitled(service) ? 1 : 0; }
  int GetServiceEntitlement(const wchar_t* service, wchar_t*& details) override {
    details = QzSSOSample::NewCopy(EntitlementText(service));
    return Entitled(service) ? 1 : 0;
  }
  int GetServiceEntitlementEx(const wchar_t* service, wchar_t*& details) override {
    return GetServiceEntitlement(service, details);
  }
  int GetServiceEntitlementEx(wchar_t*& details) override {
    details = QzSSOSample::NewCopy(EntitlementText(L"*"));
    return Session().IsSignedIn() ? 1 : 0;
  }

  int GetLoginStateFile(wchar_t* buffer, int capacity) const override {
    return CopyToBuffer(L"/tmp/qzsso-sample-login.state", buffer, capacity);
  }
  int GetUserName(wchar_t* buffer, int capacity) const override {
    return UserText(&QzSSOSample::SampleUser::name, buffer, capacity);
  }
  int GetLoginUserName(wchar_t* buffer, int capacity) const override {
    return UserText(&QzSSOSample::SampleUser::name, buffer, capacity);
  }
  int GetUserId(wchar_t* buffer, int capacity) const override {
    return UserText(&QzSSOSample::SampleUser::id, buffer, capacity);
  }
  int GetUserEmail(wchar_t* buffer, int capacity) const override {
    return UserText(&QzSSOSample::SampleUser::email, buffer, capacity);
  }
  int GetUserFirstName(wchar_t* buffer, int capacity) const override {
    return UserText(&QzSSOSample::SampleUser::firstName, buffer, capacity);
  }
  int GetUserLastName(wchar_t* buffer, int capacity) const override {
    return UserText(&QzSSOSample::SampleUser::lastName, buffer, capacity);
  }
  int GetUserInfo(wchar_t*& userInfo) override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    if (!Session().mSignedIn) return kNotSignedIn;
    const QzSSOSample::SampleUser& user = Session().mUser;
    userInfo = QzSSOSample::NewCopy(L"name=" + user.name + L";id=" + user.id + L";email=" + user.email);
    return kOk;
  }

  bool IsTokenAvailable() const override { return Session().IsSignedIn(); }
  int GetAccessToken(wchar_t* buffer, int capacity) override { return GetAccessToken(buffer, capacity, false); }
  int GetAccessToken(wchar_t* buffer, int capacity, bool refresh) override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    if (!Session().mSignedIn) return 0;
    if (refresh || Session().mLegacyToken.expiry <= QzSSOSample::Now()) RefreshToken(true);
    return CopyToBuffer(QzSSOSample::FromUtf8(Session().mLegacyToken.text), buffer, capacity);
  }

  bool IsCacheEnabled(CacheType cacheType) const override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    return Session().mEnabledCaches.count(cacheType) > 0;
  }
  void EnableCache(CacheType cacheType, bool enable) override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    if (enable) {
      Session().mEnabledCaches.insert(cacheType);
    } else {
      Session().mEnabledCaches.erase(cacheType);
      Session().mFilledCaches.erase(cacheType);
    }
  }
  bool IsCacheAvailable(CacheType cacheType) const override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    return Session().mEnabledCaches.count(cacheType) > 0 && Session().mSignedIn;
  }
  void InvalidateCache(CacheType cacheType) override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    Session().mFilledCaches.erase(cacheType);
  }

  int GetLoginCookie(unsigned char*& cookie) override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    if (!Session().mSignedIn) return 0;
    const std::string& id = Session().mSessionId;
    cookie = new unsigned char[id.size() + 1];
    std::copy(id.begin(), id.end(), cookie);
    cookie[id.size()] = 0;
    return static_cast<int>(id.size());
  }

  bool IsLoggedIn() const override { return Session().IsSignedIn(); }
  int GetTokenExpiryDate() const override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    return static_cast<int>(Session().mLegacyToken.expiry);
  }
  bool IsTokenExpired() const override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    return Session().mLegacyToken.expiry <= QzSSOSample::Now();
  }
  int GetLoginExpiryDate() const override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    return static_cast<int>(Session().mLoginExpiry);
  }
  bool IsLoginExpired() const override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    return Session().mLoginExpiry <= QzSSOSample::Now();
  }
  bool IsLoginValid() const override { return IsLoggedIn() && !IsLoginExpired(); }
  int RefreshToken(bool /*force*/) override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    if (!Session().mSignedIn) return kNotSignedIn;
    Session().mLegacyToken = Session().IssueToken("legacy");
    return kOk;
  }

  wchar_t* SignRequest(const wchar_t* url, const RequestParam* params, int paramCount, HttpMethod /*method*/,
                       ParsingMode /*parsingMode*/, const wchar_t* /*body*/, const wchar_t* /*contentType*/,
                       WebServicesCallback /*callback*/) override {
    std::wstring signedUrl = url != nullptr ? url : L"";
    wchar_t separator = signedUrl.find(L'?') == std::wstring::npos ? L'?' : L'&';
    for (int index = 0; params != nullptr && index < paramCount; ++index) {
      if (params[index].mName == nullptr) continue;
      signedUrl += separator;
      signedUrl += params[index].mName;
      signedUrl += L'=';
      signedUrl += params[index].mValue != nullptr ? params[index].mValue : L"";
      separator = L'&';
    }
    signedUrl += separator;
    signedUrl += L"sample_signature=" + QzSSOSample::FromUtf8(CurrentLegacyToken());
    return QzSSOSample::NewCopy(signedUrl);
  }
  wchar_t* SignUrlForBrowser(const wchar_t* url, bool includeToken, WebServicesCallback callback) override {
    if (!includeToken) return QzSSOSample::NewCopy(std::wstring(url != nullptr ? url : L""));
    return SignRequest(url, nullptr, 0, kHttpMethodGet, kParsingModeNone, nullptr, nullptr, callback);
  }

  Server GetServer() const override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    return mServer;
  }
  int SetServer(Server server) override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    mServer = server;
    return kOk;
  }
  int GetUrl(WebServicesUrlCode code, wchar_t* buffer, int capacity) const override {
    switch (code) {
      case kUrlCodeLogin:
        return CopyToBuffer(kLoginUrl, buffer, capacity);
      case kUrlCodeLogout:
        return CopyToBuffer(kLogoutUrl, buffer, capacity);
      case kUrlCodeAccount:
        return CopyToBuffer(kAccountUrl, buffer, capacity);
      case kUrlCodeToken:
        return CopyToBuffer(kTokenUrl, buffer, capacity);
    }
    return 0;
  }
  void Reserved37() override {}

  // A login starts with the login page's address in the buffer and ends with CompleteLogin.
  int InitiateLogin(wchar_t* buffer, int capacity) override { return StartLogin(L"", buffer, capacity); }
  int InitiateLogin(wchar_t* buffer, int capacity, LoginError& error, int& detail) override {
    error = kLoginErrorNone;
    detail = 0;
    return StartLogin(L"", buffer, capacity);
  }
  int InitiateLogin(const wchar_t* request, int requestLength, wchar_t* buffer, int capacity, LoginError& error,
                    int& detail) override {
    error = kLoginErrorNone;
    detail = 0;
    const std::wstring user = request != nullptr && requestLength > 0
                                  ? std::wstring(request, static_cast<std::size_t>(requestLength))
                                  : std::wstring();
    return StartLogin(user, buffer, capacity);
  }
  int CompleteLogin() override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    Session().SignIn(Session().mPendingLoginUser);
    Session().mPendingLoginUser.clear();
    return kOk;
  }
  int RestoreLogin() override { return Session().IsSignedIn() ? kOk : kNotSignedIn; }
  int Logout() override {
    Session().SignOut();
    return kOk;
  }

  void AddObserver(IWebServicesObserver* observer) override {
    std::lock_guard<std::mutex> lock(gObserversMutex);
    if (observer != nullptr && std::find(gObservers.begin(), gObservers.end(), observer) == gObservers.end()) {
      gObservers.push_back(observer);
    }
  }
  void RemoveObserver(IWebServicesObserver* observer) override {
    std::lock_guard<std::mutex> lock(gObserversMutex);
    gObservers.erase(std::remove(gObservers.begin(), gObservers.end(), observer), gObservers.end());
  }

  int GetProxyAuthenticationDialogText(wchar_t* title, int titleCapacity, wchar_t* message,
                                       int messageCapacity) override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    CopyToBuffer(mProxyTitle, title, titleCapacity);
    CopyToBuffer(mProxyMessage, message, messageCapacity);
    return kOk;
  }
  void SetProxyAuthenticationDialogText(const wchar_t* title, const wchar_t* message) override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    mProxyTitle = title != nullptr ? title : L"";
    mProxyMessage = message != nullptr ? message : L"";
  }
  bool HasProxyAuthentication(const wchar_t* host, int port) override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    return mProxies.count(ProxyKey(host, port)) > 0;
  }
  int GetProxyAuthentication(const wchar_t* host, int port, wchar_t* user, int userCapacity, wchar_t* password,
                             int passwordCapacity, WebServicesCallback /*callback*/) override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    const auto found = mProxies.find(ProxyKey(host, port));
    if (found == mProxies.end()) return kNotSignedIn;
    CopyToBuffer(found->second.user, user, userCapacity);
    CopyToBuffer(found->second.password, password, passwordCapacity);
    return kOk;
  }
  int SetProxyAuthentication(const wchar_t* host, int port, const wchar_t* user, const wchar_t* password,
                             WebServicesCallback /*callback*/) override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    mProxies[ProxyKey(host, port)] =
        ProxyCredentials{user != nullptr ? user : L"", password != nullptr ? password : L""};
    return kOk;
  }
  void Reserved51() override {}
  bool HasProxyInfo() const override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    return !mProxies.empty();
  }
  int ClearProxyInfo() override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    mProxies.clear();
    return kOk;
  }

  bool IsOAuth2Enabled() const override { return Session().IsOAuth2Enabled(); }
  int EnableOAuth2(bool enable) override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    Session().mOAuth2Enabled = enable;
    return kOk;
  }
  int GetOAuth2AccessToken(wchar_t* buffer, int capacity, WebServicesCallback callback, bool refresh) override {
    char* tokenJson = nullptr;
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    if (!GetOAuth2AccessToken(Session().mOAuth2Spec.c_str(), tokenJson, callback, refresh)) return 0;
    delete[] tokenJson;
    return CopyToBuffer(QzSSOSample::FromUtf8(Session().mOAuth2Tokens[DefaultSpec()].text), buffer, capacity);
  }
  int RefreshOAuth2Token(bool force) override { return RefreshOAuth2Token(DefaultSpec().c_str(), force); }
  bool IsOAuth2TokenExpired() const override { return IsOAuth2TokenExpired(DefaultSpec().c_str()); }
  int GetOAuth2TokenExpiryDate() const override { return GetOAuth2TokenExpiryDate(DefaultSpec().c_str()); }
  bool IsOAuth2TokenAvailable() const override { return IsOAuth2TokenAvailable(DefaultSpec().c_str()); }
  bool IsSSOEnabledForAllUsers() const override { return false; }
  int GetLdapDomainKey(wchar_t* buffer, int capacity) override { return CopyToBuffer(L"EXAMPLE", buffer, capacity); }
  int DispatchEvent() override { return QzSSOSample::DispatchPendingEvents(); }
  bool HasEvent() const override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    return Session().mEventsPending > 0;
  }
  int InitiateLogin(const wchar_t* request, wchar_t* buffer, int capacity, LoginErrorEx& error, int& detail) override {
    error = kLoginErrorExNone;
    detail = 0;
    return StartLogin(request != nullptr ? request : L"", buffer, capacity);
  }

  int EnableOAuth2(const char* tokenSpecJson) override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    Session().mOAuth2Enabled = true;
    Session().mOAuth2Spec = tokenSpecJson != nullptr ? tokenSpecJson : "";
    return kOk;
  }
  int DisableOAuth2() override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    Session().mOAuth2Enabled = false;
    Session().mOAuth2Tokens.clear();
    return kOk;
  }
  // A token is issued on the first request for a specification, and again when it has expired
  // or the caller asks for a refresh; it is handed back as the library's token JSON.
  bool GetOAuth2AccessToken(const char* tokenSpecJson, char*& tokenJson, WebServicesCallback /*callback*/,
                            bool refresh) override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    if (!Session().mSignedIn || !Session().mOAuth2Enabled || tokenSpecJson == nullptr) return false;
    const std::string spec = QzSSOSample::CanonicalSpec(tokenSpecJson);
    auto found = Session().mOAuth2Tokens.find(spec);
    if (found == Session().mOAuth2Tokens.end() || refresh || found->second.expiry <= QzSSOSample::Now()) {
      found = Session().mOAuth2Tokens.insert_or_assign(spec, Session().IssueToken("oauth2")).first;
    }
    tokenJson = QzSSOSample::NewCopy(QzSSOSample::TokenJson(tokenSpecJson, found->second.text));
    return true;
  }
  int RefreshOAuth2Token(const char* tokenSpecJson, bool /*force*/) override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    if (!Session().mSignedIn || tokenSpecJson == nullptr) return kNotSignedIn;
    Session().mOAuth2Tokens[QzSSOSample::CanonicalSpec(tokenSpecJson)] = Session().IssueToken("oauth2");
    return kOk;
  }
  bool IsOAuth2TokenExpired(const char* tokenSpecJson) const override {
    return GetOAuth2TokenExpiryDate(tokenSpecJson) <= QzSSOSample::Now();
  }
  int GetOAuth2TokenExpiryDate(const char* tokenSpecJson) const override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    if (tokenSpecJson == nullptr) return 0;
    const auto found = Session().mOAuth2Tokens.find(QzSSOSample::CanonicalSpec(tokenSpecJson));
    return found == Session().mOAuth2Tokens.end() ? 0 : static_cast<int>(found->second.expiry);
  }
  bool IsOAuth2TokenAvailable(const char* tokenSpecJson) const override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    return Session().mSignedIn && tokenSpecJson != nullptr &&
           Session().mOAuth2Tokens.count(QzSSOSample::CanonicalSpec(tokenSpecJson)) > 0;
  }
  // The logout page's address goes to the buffer and the session's cookies to the jar; the
  // sign-out itself happens at CompleteLogout.
  bool InitiateLogout(wchar_t* buffer, int capacity, char*& cookieJarJson, WebServicesCallback /*callback*/) override {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    if (!Session().mSignedIn) return false;
    CopyToBuffer(kLogoutUrl, buffer, capacity);
    cookieJarJson =
        QzSSOSample::NewCopy(QzSSOSample::SessionCookieJarJson(Session().mSessionId, Session().mLoginExpiry));
    return true;
  }
  int CompleteLogout() override { return Logout(); }
  // A jar with a "SampleUser" cookie signs that user in; any other jar signs in the user whose
  // login was started.
  int CompleteLogin(const char* cookieJarJson) override {
    const std::string user = cookieJarJson != nullptr ? QzSSOSample::UserFromCookieJar(cookieJarJson) : "";
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    if (!user.empty()) Session().mPendingLoginUser = QzSSOSample::FromUtf8(user);
    return CompleteLogin();
  }

 private:
  static SampleSession& Session() { return SampleSession::Instance(); }

  static std::string DefaultSpec() {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    return QzSSOSample::CanonicalSpec(Session().mOAuth2Spec.empty() ? "{}" : Session().mOAuth2Spec);
  }

  static std::string CurrentLegacyToken() {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    return Session().mLegacyToken.text;
  }

  static bool Entitled(const wchar_t* service) { return service != nullptr && *service != 0 && Session().IsSignedIn(); }

  static std::wstring EntitlementText(const wchar_t* service) {
    return std::wstring(L"service=") + (service != nullptr ? service : L"") +
           (Entitled(service) || (service != nullptr && std::wstring(service) == L"*" && Session().IsSignedIn())
                ? L";entitled=yes"
                : L";entitled=no");
  }

  template <typename Field>
  static int UserText(Field field, wchar_t* buffer, int capacity) {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    if (!Session().mSignedIn) return 0;
    return CopyToBuffer(Session().mUser.*field, buffer, capacity);
  }

  static std::wstring ProxyKey(const wchar_t* host, int port) {
    return std::wstring(host != nullptr ? host : L"") + L":" + std::to_wstring(port);
  }

  int StartLogin(const std::wstring& user, wchar_t* buffer, int capacity) {
    std::lock_guard<std::recursive_mutex> lock(Session().mMutex);
    Session().mPendingLoginUser = user;
    return CopyToBuffer(kLoginUrl, buffer, capacity);
  }

  WebServicesConfiguration mConfiguration;
  Server mServer = kServerProduction;
  std::wstring mProxyTitle = L"Proxy authentication";
  std::wstring mProxyMessage = L"The proxy asks for your user name and password.";
  std::map<std::wstring, ProxyCredentials> mProxies;
};

}  // namespace

namespace QzSSOSample {

std::shared_ptr<Quenthal::SSOServices::ISSOClient> MakeClient() { return std::make_shared<SampleClient>(); }

int DispatchPendingEvents() {
  SampleSession& session = SampleSession::Instance();
  int pending = 0;
  std::wstring user;
  bool signedIn = false;
  {
    std::lock_guard<std::recursive_mutex> lock(session.mMutex);
    pending = session.mEventsPending;
    session.mEventsPending = 0;
    user = session.mUser.name;
    signedIn = session.mSignedIn;
  }
  if (pending == 0) return 0;
  std::vector<IWebServicesObserver*> observers;
  {
    std::lock_guard<std::mutex> lock(gObserversMutex);
    observers = gObservers;
  }
  const auto event = signedIn ? Quenthal::WebServices::WebServicesPrivateCore::kWebServicesEventLogin
                              : Quenthal::WebServices::WebServicesPrivateCore::kWebServicesEventLogout;
  for (IWebServicesObserver* observer : observers) observer->OnWebServicesEvent(event, user.c_str());
  return pending;
}

}  // namespace QzSSOSample
