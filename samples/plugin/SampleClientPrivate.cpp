// The sample plug-in's private operations: URLs and their overrides, servers, settings and timers.
#include <map>
#include <mutex>

#include "SamplePlugin.h"
#include "SampleSession.h"

namespace {

using namespace Quenthal::WebServices;
using QzSSOSample::SampleSession;

constexpr int kOk = 0;

const std::map<std::wstring, std::wstring>& DefaultUrls() {
  static const std::map<std::wstring, std::wstring> urls = {
      {L"login", L"https://sso.example.com/login"},
      {L"logout", L"https://sso.example.com/logout"},
      {L"account", L"https://sso.example.com/account"},
      {L"token", L"https://sso.example.com/token"},
  };
  return urls;
}

std::wstring UrlName(WebServicesUrlCode code) {
  switch (code) {
    case kUrlCodeLogin:
      return L"login";
    case kUrlCodeLogout:
      return L"logout";
    case kUrlCodeAccount:
      return L"account";
    case kUrlCodeToken:
      return L"token";
  }
  return std::wstring();
}

// Configurations are compared and written through their JSON form, field by field, by name.
std::wstring Field(int (WebServicesConfiguration::*getter)(wchar_t*, int) const,
                   const WebServicesConfiguration& configuration) {
  const int length = (configuration.*getter)(nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int stored = (configuration.*getter)(&text[0], length + 1);
  text.resize(stored > 0 ? static_cast<std::size_t>(stored) : 0);
  return text;
}

class SampleClientPrivate : public Quenthal::SSOServices::ISSOClientPrivate {
 public:
  void Reserved2() override {}
  std::wstring GetUrl(WebServicesUrlCode code) override { return GetUrl(UrlName(code)); }
  std::wstring GetUrl(std::wstring urlName) override {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto overrides = mOverrides.find(mServer);
    if (overrides != mOverrides.end()) {
      const auto found = overrides->second.find(urlName);
      if (found != overrides->second.end()) return found->second;
    }
    const auto found = DefaultUrls().find(urlName);
    return found == DefaultUrls().end() ? std::wstring() : found->second;
  }
  std::map<std::wstring, std::wstring> GetUrlOverrides(Server server) override {
    std::lock_guard<std::mutex> lock(mMutex);
    return mOverrides[server];
  }
  int SetUrlOverrides(Server server, const std::map<std::wstring, std::wstring>& overrides) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mOverrides[server] = overrides;
    return kOk;
  }
  int ClearUrlOverrides(Server server) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mOverrides.erase(server);
    return kOk;
  }
  std::wstring ServerToServerName(Server server) override {
    switch (server) {
      case kServerProduction:
        return L"production";
      case kServerStaging:
        return L"staging";
      case kServerDevelopment:
        return L"development";
      case kServerUnknown:
        break;
    }
    return std::wstring();
  }
  Server ServerNameToServer(std::wstring serverName) override {
    for (const Server server : {kServerProduction, kServerStaging, kServerDevelopment}) {
      if (ServerToServerName(server) == serverName) return server;
    }
    return kServerUnknown;
  }
  // Not encryption worth the name: the sample reverses the text so that a caller can see that
  // it passed through the plug-in.
  std::wstring Encrypt(const std::wstring& text) override { return std::wstring(text.rbegin(), text.rend()); }
  void GetCurrentConfigurationConsumerKey(std::wstring& consumerKey, std::wstring& consumerSecret) override {
    consumerKey = L"sample-consumer-key";
    consumerSecret = L"sample-consumer-secret";
  }
  std::wstring GetSettingsPath() override { return L"/tmp/qzsso-sample-settings"; }
  std::wstring GetLoginStateFile() override { return L"/tmp/qzsso-sample-login.state"; }
  void Reserved14() override {}
  void Reserved15() override {}
  void Reserved16() override {}
  Quenthal::StdUtil::RetrySchedule GetActiveOAuth2TokenRefreshRetrySchedule() override {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRetrySchedule;
  }
  int SetOAuth2TokenRefreshRetrySchedule(const Quenthal::StdUtil::RetrySchedule& schedule) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mRetrySchedule = schedule;
    return kOk;
  }
  std::wstring GetLoginStateCacheFile(std::wstring name, Server server) override {
    return L"/tmp/qzsso-sample-" + ServerToServerName(server) + L"-" + name + L".cache";
  }
  std::wstring GetLoginStateCacheFile(std::wstring name, Server server, bool flag) override {
    return GetLoginStateCacheFile(flag ? name + L"-shared" : name, server);
  }
  int RestoreLogin(bool /*flag*/) override { return SampleSession::Instance().IsSignedIn() ? kOk : 1; }
  void RaiseEvent(WebServicesPrivateCore::WebServicesEvent event, bool /*flag*/) override {
    if (event == WebServicesPrivateCore::kWebServicesEventNone) return;
    SampleSession& session = SampleSession::Instance();
    std::lock_guard<std::recursive_mutex> lock(session.mMutex);
    ++session.mEventsPending;
  }
  std::string ToJsonString(const WebServicesConfiguration* configuration) override {
    if (configuration == nullptr) return std::string();
    return "{\"server\":" + std::to_string(configuration->GetServer()) + ",\"consumerKey\":\"" +
           QzSSOSample::ToUtf8(Field(&WebServicesConfiguration::GetConsumerKey, *configuration)) +
           "\",\"productLineCode\":\"" +
           QzSSOSample::ToUtf8(Field(&WebServicesConfiguration::GetProductLineCode, *configuration)) + "\"}";
  }
  // The sample reads configurations only as it writes them; anything else is refused.
  int FromJsonString(WebServicesConfiguration* configuration, const std::string& json) override {
    return configuration != nullptr && json == ToJsonString(configuration) ? kOk : 1;
  }
  bool Equals(const WebServicesConfiguration& left, const WebServicesConfiguration& right) override {
    return ToJsonString(&left) == ToJsonString(&right);
  }
  void LockLoginStateFile() override { mLoginStateMutex.lock(); }
  void UnlockLoginStateFile() override { mLoginStateMutex.unlock(); }
  int Ping(std::map<std::string, std::string>& details) override {
    details["plugin"] = "QzSSO sample client plug-in";
    details["signedIn"] = SampleSession::Instance().IsSignedIn() ? "yes" : "no";
    return kOk;
  }
  void Reserved29() override {}
  void ClearEventQueue() override {
    SampleSession& session = SampleSession::Instance();
    std::lock_guard<std::recursive_mutex> lock(session.mMutex);
    session.mEventsPending = 0;
  }
  int FreezeSSOServerProcess(WebServicesCallback /*callback*/) override { return 1; }
  std::int64_t GetKillFrozenServerTimeout() override {
    std::lock_guard<std::mutex> lock(mMutex);
    return mKillFrozenServerTimeout;
  }
  int SetKillFrozenServerTimeout(std::int64_t timeoutSeconds) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mKillFrozenServerTimeout = timeoutSeconds;
    return kOk;
  }
  std::wstring GetLoginInfo(WebServicesCallback /*callback*/) override {
    SampleSession& session = SampleSession::Instance();
    std::lock_guard<std::recursive_mutex> lock(session.mMutex);
    return session.mSignedIn ? L"signed in as " + session.mUser.name : L"signed out";
  }
  std::string GetSessionState() override {
    SampleSession& session = SampleSession::Instance();
    std::lock_guard<std::recursive_mutex> lock(session.mMutex);
    return session.mSignedIn ? "active " + session.mSessionId : "none";
  }

 private:
  std::mutex mMutex;
  std::recursive_mutex mLoginStateMutex;
  Server mServer = kServerProduction;
  std::map<int, std::map<std::wstring, std::wstring>> mOverrides;
  Quenthal::StdUtil::RetrySchedule mRetrySchedule{3, 1000, 60000, 2};
  std::int64_t mKillFrozenServerTimeout = 30;
};

}  // namespace

namespace QzSSOSample {

std::shared_ptr<Quenthal::SSOServices::ISSOClientPrivate> MakeClientPrivate() {
  return std::make_shared<SampleClientPrivate>();
}

}  // namespace QzSSOSample
