// The plug-in's web-services client: the signed-in user, tokens and sign-in through the server.
// What an OpenID provider has no notion of (caches, cookies, proxy dialogs) gives the library's
// neutral values.
#include <mutex>
#include <string>

#include "Account.h"
#include "ClientPlugin.h"
#include "ClientText.h"
#include "Entitlements.h"
#include "EventPump.h"
#include "JsonText.h"
#include "PluginLog.h"
#include "ProxyAuth.h"
#include "ServerSetup.h"
#include "Urls.h"

#include "Protocol/ScopeSet.h"

namespace {

using namespace Quenthal::WebServices;
using QzSSOClient::Account;
using QzSSOClient::CopyToBuffer;
using QzSSOClient::CopyWhole;
using QzSSOClient::FromUtf8;
using QzSSOClient::Reply;

LoginError ToLoginError(const Reply& reply) {
  if (reply.error == "access_denied") return kLoginErrorCredentials;
  if (reply.error == "timeout" || reply.error == "expired") return kLoginErrorCancelled;
  return kLoginErrorNetwork;
}

LoginErrorEx ToLoginErrorEx(const Reply& reply) {
  if (reply.error == "access_denied") return kLoginErrorExCredentials;
  if (reply.error == "timeout" || reply.error == "expired") return kLoginErrorExCancelled;
  if (reply.error == "unavailable" || reply.error == "broken") return kLoginErrorExNetwork;
  return kLoginErrorExServer;
}

// Starts a browser sign-in and copies its address out whole; the error is one of the library's
// two kinds, as the caller's operation has it.
template <typename Error>
int BeginBrowserLogin(wchar_t* buffer, int capacity, Error& error, int& detail, Error (*toError)(const Reply&),
                      Error none) {
  QzSSOClient::PendingLogin login;
  const Reply reply = Account::Instance().BeginBrowserLogin(login);
  detail = QzSSOClient::FailureFromReply(reply);
  if (!reply.ok) {
    error = toError(reply);
    return 0;
  }
  error = none;
  return CopyWhole(FromUtf8(login.address), buffer, capacity);
}

class Client : public Quenthal::SSOServices::ISSOClient {
 public:
  const WebServicesConfiguration& GetConfiguration() const override { return mConfiguration; }
  int SetConfiguration(const WebServicesConfiguration& configuration) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mConfiguration = configuration;
    QzSSOClient::SelectServer(configuration.GetServer());
    return QzSSOClient::kSucceeded;
  }
  // The folder of the server's session store.
  int GetCachePath(wchar_t* buffer, int capacity) const override {
    return CopyToBuffer(FromUtf8(QzSSOClient::CacheFolder(QzSSOClient::CurrentSetup())), buffer, capacity);
  }
  // 1 when the provider's entitlement claim names the service, 0 when it does not, 2 (the
  // library's neutral answer) when no one is signed in or the claims do not have it.
  int GetServiceEntitlement(const wchar_t* service) override {
    if (service == nullptr) return QzSSOClient::kEntitlementUnknown;
    return QzSSOClient::QueryEntitlement(service).answer;
  }
  // As above; once known, details receives the claim's values as a new[] JSON text.
  int GetServiceEntitlement(const wchar_t* service, wchar_t*& details) override {
    if (service == nullptr) return QzSSOClient::kEntitlementUnknown;
    const QzSSOClient::Entitlement entitlement = QzSSOClient::QueryEntitlement(service);
    if (entitlement.answer != QzSSOClient::kEntitlementUnknown) {
      details = QzSSOClient::NewCopy(FromUtf8(QzSSOClient::EntitlementValuesJson(entitlement)));
    }
    return entitlement.answer;
  }
  // The extended forms give the length of details, a new[] JSON text {"claim", "values",
  // "service", "entitled"}; 0 (neutral) while unknown.
  int GetServiceEntitlementEx(const wchar_t* service, wchar_t*& details) override {
    if (service == nullptr) return 0;
    return EntitlementDetails(QzSSOClient::QueryEntitlement(service), service, details);
  }
  int GetServiceEntitlementEx(wchar_t*& details) override {
    return EntitlementDetails(QzSSOClient::QueryEntitlement(nullptr), nullptr, details);
  }
  // Where the server keeps the session: its store file, or the keyring item that holds it.
  int GetLoginStateFile(wchar_t* buffer, int capacity) const override {
    return CopyToBuffer(FromUtf8(QzSSOClient::CurrentSetup().sessionStore), buffer, capacity);
  }

  int GetUserName(wchar_t* buffer, int capacity) const override {
    return UserText(buffer, capacity, [](const Json::Value& status) { return QzSSOClient::DisplayName(status); });
  }
  int GetLoginUserName(wchar_t* buffer, int capacity) const override { return GetUserName(buffer, capacity); }
  int GetUserId(wchar_t* buffer, int capacity) const override { return Claim(buffer, capacity, "sub"); }
  int GetUserEmail(wchar_t* buffer, int capacity) const override { return Claim(buffer, capacity, "email"); }
  int GetUserFirstName(wchar_t* buffer, int capacity) const override { return Claim(buffer, capacity, "given_name"); }
  int GetUserLastName(wchar_t* buffer, int capacity) const override { return Claim(buffer, capacity, "family_name"); }
  // The claims as one JSON text, new[]; the result is its length, 0 when no one is signed in.
  int GetUserInfo(wchar_t*& userInfo) override {
    const Reply status = SignedInStatus();
    if (!status.ok) return 0;
    const std::wstring text = FromUtf8(QzSSOClient::CompactJson(status.answer["claims"]));
    userInfo = QzSSOClient::NewCopy(text);
    return static_cast<int>(text.size());
  }

  bool IsTokenAvailable() const override { return SignedInStatus().ok; }
  int GetAccessToken(wchar_t* buffer, int capacity) override { return GetAccessToken(buffer, capacity, false); }
  // The access token of the provider's default scopes, whole or not at all.
  int GetAccessToken(wchar_t* buffer, int capacity, bool refresh) override {
    const Reply token = Account::Instance().Token(QzSSOClient::kProviderDefaultScopes, refresh);
    if (!token.ok) return 0;
    return CopyWhole(FromUtf8(token.answer.get("access_token", "").asString()), buffer, capacity);
  }

  bool IsCacheEnabled(CacheType /*cacheType*/) const override { return false; }
  void EnableCache(CacheType /*cacheType*/, bool /*enable*/) override {}
  bool IsCacheAvailable(CacheType /*cacheType*/) const override { return false; }
  void InvalidateCache(CacheType /*cacheType*/) override {}
  int GetLoginCookie(unsigned char*& /*cookie*/) override { return 0; }

  bool IsLoggedIn() const override { return SignedInStatus().ok; }
  int GetTokenExpiryDate() const override {
    std::int64_t expiresAt = 0;
    if (Account::Instance().ExpiryFromMemory(QzSSOClient::kProviderDefaultScopes, expiresAt))
      return static_cast<int>(expiresAt);
    const Reply status = SignedInStatus();
    return status.ok
               ? static_cast<int>(Account::Instance().ExpiryOf(status.answer, QzSSOClient::kProviderDefaultScopes))
               : 0;
  }
  bool IsTokenExpired() const override { return GetTokenExpiryDate() <= QzSSOClient::Now(); }
  // The session lasts while the server can refresh; without a refresh token, until its last
  // token expires.
  int GetLoginExpiryDate() const override {
    const Reply status = SignedInStatus();
    return status.ok ? static_cast<int>(QzSSOClient::LatestTokenExpiry(status.answer)) : 0;
  }
  bool IsLoginExpired() const override { return !IsLoginValid(); }
  bool IsLoginValid() const override {
    const Reply status = SignedInStatus();
    if (!status.ok) return false;
    return status.answer.get("refresh_possible", false).asBool() ||
           QzSSOClient::LatestTokenExpiry(status.answer) > QzSSOClient::Now();
  }
  int RefreshToken(bool force) override {
    return QzSSOClient::Succeeded(Account::Instance().Token(QzSSOClient::kProviderDefaultScopes, force).ok);
  }

  // The request's authorisation as the header line to send with it, "Authorization: Bearer
  // <token>", with the token of the host's default specification; null when no token can be had.
  // The address, parameters and body are not altered.
  wchar_t* SignRequest(const wchar_t* /*url*/, const RequestParam* /*params*/, int /*paramCount*/,
                       HttpMethod /*method*/, ParsingMode /*parsingMode*/, const wchar_t* /*body*/,
                       const wchar_t* /*contentType*/, WebServicesCallback /*callback*/) override {
    const Reply token = Account::Instance().Token(Account::Instance().DefaultScope(), false);
    if (!token.ok) return nullptr;
    const std::string type = token.answer.get("token_type", "Bearer").asString();
    return QzSSOClient::NewCopy(FromUtf8("Authorization: " + (type.empty() ? std::string("Bearer") : type) + " " +
                                         token.answer.get("access_token", "").asString()));
  }
  // A bearer token never goes into an address, where browsers and servers log it: with
  // includeToken the answer is null; without, the address unchanged.
  wchar_t* SignUrlForBrowser(const wchar_t* url, bool includeToken, WebServicesCallback /*callback*/) override {
    if (includeToken || url == nullptr) return nullptr;
    return QzSSOClient::NewCopy(std::wstring(url));
  }

  // The server whose address overrides apply (see Urls.h); the provider stays the same.
  Server GetServer() const override { return QzSSOClient::SelectedServer(); }
  int SetServer(Server server) override {
    if (QzSSOClient::ServerName(server).empty()) return QzSSOClient::kFailed;
    std::lock_guard<std::mutex> lock(mMutex);
    mConfiguration.SetServer(server);
    QzSSOClient::SelectServer(server);
    return QzSSOClient::kSucceeded;
  }
  // The provider's address for the code, whole or not at all.
  int GetUrl(WebServicesUrlCode code, wchar_t* buffer, int capacity) const override {
    const std::string name = QzSSOClient::UrlName(code);
    return name.empty() ? 0 : CopyWhole(FromUtf8(QzSSOClient::UrlByName(name)), buffer, capacity);
  }
  void Reserved37() override {}

  // The provider's authorization address; CompleteLogin then waits for the browser to come back.
  int InitiateLogin(wchar_t* buffer, int capacity) override {
    LoginError error = kLoginErrorNone;
    int detail = 0;
    return InitiateLogin(buffer, capacity, error, detail);
  }
  int InitiateLogin(wchar_t* buffer, int capacity, LoginError& error, int& detail) override {
    return BeginBrowserLogin(buffer, capacity, error, detail, &ToLoginError, kLoginErrorNone);
  }
  int InitiateLogin(const wchar_t* /*request*/, int /*requestLength*/, wchar_t* buffer, int capacity, LoginError& error,
                    int& detail) override {
    return InitiateLogin(buffer, capacity, error, detail);
  }
  int CompleteLogin() override { return QzSSOClient::Succeeded(Account::Instance().WaitForLogin().ok); }
  int RestoreLogin() override {
    const Reply status = SignedInStatus();
    return QzSSOClient::Succeeded(status.ok);
  }
  int Logout() override { return QzSSOClient::Succeeded(Account::Instance().Logout().ok); }

  void AddObserver(IWebServicesObserver* observer) override {
    QzSSOClient::EventPump::Instance().AddObserver(observer);
  }
  void RemoveObserver(IWebServicesObserver* observer) override {
    QzSSOClient::EventPump::Instance().RemoveObserver(observer);
  }

  int GetProxyAuthenticationDialogText(wchar_t* /*title*/, int /*titleCapacity*/, wchar_t* /*message*/,
                                       int /*messageCapacity*/) override {
    return 0;
  }
  void SetProxyAuthenticationDialogText(const wchar_t* /*title*/, const wchar_t* /*message*/) override {}
  // Credentials per proxy host and port, kept by the server for its connection to the provider.
  bool HasProxyAuthentication(const wchar_t* host, int port) override {
    return QzSSOClient::HasProxyCredential(host, port);
  }
  int GetProxyAuthentication(const wchar_t* host, int port, wchar_t* user, int userCapacity, wchar_t* password,
                             int passwordCapacity, WebServicesCallback /*callback*/) override {
    return QzSSOClient::GetProxyCredential(host, port, user, userCapacity, password, passwordCapacity);
  }
  int SetProxyAuthentication(const wchar_t* host, int port, const wchar_t* user, const wchar_t* password,
                             WebServicesCallback /*callback*/) override {
    return QzSSOClient::SetProxyCredential(host, port, user, password);
  }
  void Reserved51() override {}
  bool HasProxyInfo() const override { return QzSSOClient::HasAnyProxyCredential(); }
  int ClearProxyInfo() override { return QzSSOClient::ClearProxyCredentials(); }

  bool IsOAuth2Enabled() const override { return Account::Instance().IsOAuth2Enabled(); }
  int EnableOAuth2(bool enable) override {
    Account::Instance().SetOAuth2Enabled(enable);
    return QzSSOClient::kSucceeded;
  }
  // The default specification's token, whole or not at all.
  int GetOAuth2AccessToken(wchar_t* buffer, int capacity, WebServicesCallback /*callback*/, bool refresh) override {
    if (!Account::Instance().IsOAuth2Enabled()) return 0;
    const Reply token = Account::Instance().Token(Account::Instance().DefaultScope(), refresh);
    if (!token.ok) return 0;
    return CopyWhole(FromUtf8(token.answer.get("access_token", "").asString()), buffer, capacity);
  }
  int RefreshOAuth2Token(bool force) override {
    return RefreshOAuth2Token(Account::Instance().DefaultSpecJson().c_str(), force);
  }
  bool IsOAuth2TokenExpired() const override {
    return IsOAuth2TokenExpired(Account::Instance().DefaultSpecJson().c_str());
  }
  int GetOAuth2TokenExpiryDate() const override {
    return GetOAuth2TokenExpiryDate(Account::Instance().DefaultSpecJson().c_str());
  }
  bool IsOAuth2TokenAvailable() const override {
    return IsOAuth2TokenAvailable(Account::Instance().DefaultSpecJson().c_str());
  }
  // The provider configuration in use is the machine's, the same for every user.
  bool IsSSOEnabledForAllUsers() const override { return QzSSOClient::CurrentSetup().machineWide; }
  int GetLdapDomainKey(wchar_t* /*buffer*/, int /*capacity*/) override { return 0; }
  int DispatchEvent() override { return QzSSOClient::EventPump::Instance().Dispatch(); }
  bool HasEvent() const override { return QzSSOClient::EventPump::Instance().HasEvent(); }
  int InitiateLogin(const wchar_t* /*request*/, wchar_t* buffer, int capacity, LoginErrorEx& error,
                    int& detail) override {
    return BeginBrowserLogin(buffer, capacity, error, detail, &ToLoginErrorEx, kLoginErrorExNone);
  }

  int EnableOAuth2(const char* tokenSpecJson) override {
    Json::Value spec;
    std::string scope;
    if (!QzSSOClient::ReadTokenSpec(tokenSpecJson, spec, scope)) return QzSSOClient::kFailed;
    Account::Instance().SetDefaultSpec(tokenSpecJson);
    return QzSSOClient::kSucceeded;
  }
  int DisableOAuth2() override {
    Account::Instance().SetOAuth2Enabled(false);
    return QzSSOClient::kSucceeded;
  }
  // The token of the specification's scope set, as the library's token JSON; the server answers
  // from its cache and refreshes when the token is close to its expiry or refresh is asked for.
  bool GetOAuth2AccessToken(const char* tokenSpecJson, char*& tokenJson, WebServicesCallback /*callback*/,
                            bool refresh) override {
    if (!Account::Instance().IsOAuth2Enabled()) return false;
    const QzSSOClient::TokenSpecReading* reading = QzSSOClient::ReadTokenSpec(tokenSpecJson);
    if (reading == nullptr) return false;
    // From memory without a detour through the server's answer form: the call a host makes most.
    QzSSOClient::HeldToken held;
    if (!Account::Instance().TokenFromMemory(reading->scopeKey, refresh, held)) {
      const Reply token = Account::Instance().Token(reading->scope, reading->scopeKey, refresh);
      if (!token.ok) return false;
      held.accessToken = token.answer["access_token"].asString();
    }
    tokenJson = QzSSOClient::NewCopy(QzSSOClient::TokenJson(*reading, held.accessToken));
    return true;
  }
  int RefreshOAuth2Token(const char* tokenSpecJson, bool force) override {
    const QzSSOClient::TokenSpecReading* reading = QzSSOClient::ReadTokenSpec(tokenSpecJson);
    if (reading == nullptr) return QzSSOClient::kFailed;
    return QzSSOClient::Succeeded(Account::Instance().Token(reading->scope, reading->scopeKey, force).ok);
  }
  bool IsOAuth2TokenExpired(const char* tokenSpecJson) const override {
    return GetOAuth2TokenExpiryDate(tokenSpecJson) <= QzSSOClient::Now();
  }
  // From the token this process holds, else from the server's status, which lists the held
  // tokens' scopes and expiry, never the tokens.
  int GetOAuth2TokenExpiryDate(const char* tokenSpecJson) const override {
    Json::Value spec;
    std::string scope;
    if (!QzSSOClient::ReadTokenSpec(tokenSpecJson, spec, scope)) return 0;
    std::int64_t expiresAt = 0;
    if (Account::Instance().ExpiryFromMemory(scope, expiresAt)) return static_cast<int>(expiresAt);
    const Reply status = SignedInStatus();
    return status.ok ? static_cast<int>(Account::Instance().ExpiryOf(status.answer, scope)) : 0;
  }
  // A token can be had: this process or the server holds one for the scope set, or the server
  // can obtain one.
  bool IsOAuth2TokenAvailable(const char* tokenSpecJson) const override {
    Json::Value spec;
    std::string scope;
    if (!QzSSOClient::ReadTokenSpec(tokenSpecJson, spec, scope)) return false;
    std::int64_t expiresAt = 0;
    if (Account::Instance().ExpiryFromMemory(scope, expiresAt)) return true;
    const Reply status = SignedInStatus();
    if (!status.ok) return false;
    // A set the session was found not to be granted needs a new sign-in first.
    const std::string scopeKey = QzSSO::Protocol::CanonicalScope(scope);
    for (const Json::Value& refused : status.answer["insufficient_scopes"]) {
      if (!scopeKey.empty() && refused.asString() == scopeKey) return false;
    }
    return Account::Instance().ExpiryOf(status.answer, scope) > QzSSOClient::Now() ||
           status.answer.get("refresh_possible", false).asBool();
  }
  // Signs out at the provider; the buffer receives the provider's end-session address for the
  // browser when it has one. No cookies are involved.
  bool InitiateLogout(wchar_t* buffer, int capacity, char*& /*cookieJarJson*/,
                      WebServicesCallback /*callback*/) override {
    const Reply reply = Account::Instance().Logout();
    if (!reply.ok) return false;
    CopyWhole(FromUtf8(reply.answer.get("end_session_url", "").asString()), buffer, capacity);
    return true;
  }
  int CompleteLogout() override {
    const Reply status = Account::Instance().Status();
    if (!status.ok) return QzSSOClient::kFailed;
    return status.answer.get("signed_in", false).asBool() ? QzSSOClient::kFailed : QzSSOClient::kSucceeded;
  }
  int CompleteLogin(const char* /*cookieJarJson*/) override { return CompleteLogin(); }

 private:
  static int EntitlementDetails(const QzSSOClient::Entitlement& entitlement, const wchar_t* service,
                                wchar_t*& details) {
    if (entitlement.answer == QzSSOClient::kEntitlementUnknown) return 0;
    const std::wstring text = FromUtf8(QzSSOClient::EntitlementDetailsJson(entitlement, service));
    details = QzSSOClient::NewCopy(text);
    return static_cast<int>(text.size());
  }

  // The status when someone is signed in; otherwise a failed reply ("not_signed_in" when the
  // server answered).
  static Reply SignedInStatus() {
    Reply status = Account::Instance().Status();
    if (status.ok && !status.answer.get("signed_in", false).asBool()) {
      status.ok = false;
      status.error = "not_signed_in";
    }
    return status;
  }

  template <typename Pick>
  static int UserText(wchar_t* buffer, int capacity, Pick pick) {
    const Reply status = SignedInStatus();
    if (!status.ok) return 0;
    return CopyToBuffer(FromUtf8(pick(status.answer)), buffer, capacity);
  }

  static int Claim(wchar_t* buffer, int capacity, const char* claim) {
    return UserText(buffer, capacity,
                    [claim](const Json::Value& status) { return QzSSOClient::ClaimText(status, claim); });
  }

  std::mutex mMutex;
  WebServicesConfiguration mConfiguration;
};

}  // namespace

namespace QzSSOClient {

std::shared_ptr<Quenthal::SSOServices::ISSOClient> MakeClient() { return std::make_shared<Client>(); }

}  // namespace QzSSOClient
