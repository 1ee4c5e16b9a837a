// The plug-in's private operations, through the server and the user's settings file. What has no
// counterpart at an OpenID provider (encryption for a web service) gives the library's neutral
// values.
#include <signal.h>

#include <mutex>

#include "Account.h"
#include "ClientPlugin.h"
#include "ClientText.h"
#include "ConfigurationJson.h"
#include "EventPump.h"
#include "JsonText.h"
#include "Protocol/ProtocolNames.h"
#include "ServerLink.h"
#include "ServerSetup.h"
#include "Urls.h"
#include "UserSettings.h"

namespace {

using namespace Quenthal::WebServices;
using QzSSOClient::Account;
using QzSSOClient::Reply;

class ClientPrivate : public Quenthal::SSOServices::ISSOClientPrivate {
 public:
  void Reserved2() override {}
  // The provider's addresses (see Urls.h), "" when unknown.
  std::wstring GetUrl(WebServicesUrlCode code) override {
    const std::string name = QzSSOClient::UrlName(code);
    return name.empty() ? std::wstring() : QzSSOClient::FromUtf8(QzSSOClient::UrlByName(name));
  }
  std::wstring GetUrl(std::wstring urlName) override {
    return QzSSOClient::FromUtf8(QzSSOClient::UrlByName(QzSSOClient::ToUtf8(urlName)));
  }
  std::map<std::wstring, std::wstring> GetUrlOverrides(Server server) override {
    return QzSSOClient::UrlOverrides(server);
  }
  int SetUrlOverrides(Server server, const std::map<std::wstring, std::wstring>& overrides) override {
    return QzSSOClient::SetUrlOverrides(server, overrides);
  }
  int ClearUrlOverrides(Server server) override { return QzSSOClient::ClearUrlOverrides(server); }
  std::wstring ServerToServerName(Server server) override {
    return QzSSOClient::FromUtf8(QzSSOClient::ServerName(server));
  }
  Server ServerNameToServer(std::wstring serverName) override {
    return QzSSOClient::ServerFromName(QzSSOClient::ToUtf8(serverName));
  }
  std::wstring Encrypt(const std::wstring& /*text*/) override { return std::wstring(); }
  // The consumer key is the provider configuration's client id; the secret is never handed out.
  void GetCurrentConfigurationConsumerKey(std::wstring& consumerKey, std::wstring& consumerSecret) override {
    consumerKey = QzSSOClient::FromUtf8(QzSSOClient::CurrentSetup().clientId);
    consumerSecret.clear();
  }
  // The user's settings file of the plug-in (address overrides).
  std::wstring GetSettingsPath() override { return QzSSOClient::FromUtf8(QzSSOClient::UserSettingsPath()); }
  std::wstring GetLoginStateFile() override { return SessionStore(); }
  void Reserved14() override {}
  void Reserved15() override {}
  void Reserved16() override {}
  Quenthal::StdUtil::RetrySchedule GetActiveOAuth2TokenRefreshRetrySchedule() override {
    return QzSSOClient::ActiveRetrySchedule();
  }
  int SetOAuth2TokenRefreshRetrySchedule(const Quenthal::StdUtil::RetrySchedule& schedule) override {
    return QzSSOClient::SetRetrySchedule(schedule);
  }
  // One store holds the session of the server, whatever the name and server asked for.
  std::wstring GetLoginStateCacheFile(std::wstring /*name*/, Server /*server*/) override { return SessionStore(); }
  std::wstring GetLoginStateCacheFile(std::wstring /*name*/, Server /*server*/, bool /*flag*/) override {
    return SessionStore();
  }
  // Takes over the session the server holds: 1 when someone is signed in.
  int RestoreLogin(bool /*flag*/) override {
    const Reply status = Account::Instance().Status();
    return QzSSOClient::Succeeded(status.ok && status.answer.get("signed_in", false).asBool());
  }
  // Every observing host of the user gets it through the server, this one included; the flag
  // changes nothing.
  void RaiseEvent(WebServicesPrivateCore::WebServicesEvent event, bool /*flag*/) override {
    QzSSOClient::RaiseEventForAllHosts(event);
  }
  std::string ToJsonString(const WebServicesConfiguration* configuration) override {
    return QzSSOClient::ConfigurationToJson(configuration);
  }
  int FromJsonString(WebServicesConfiguration* configuration, const std::string& json) override {
    return QzSSOClient::ConfigurationFromJson(configuration, json);
  }
  bool Equals(const WebServicesConfiguration& left, const WebServicesConfiguration& right) override {
    return QzSSOClient::ConfigurationsEqual(left, right);
  }
  // The server keeps the session's file and its locking to itself.
  void LockLoginStateFile() override {}
  void UnlockLoginStateFile() override {}
  // The server's `hello`, without starting a server: 1 with its name, version, process and
  // protocol in details, 0 when none answers. details["socket"] names where it was asked.
  int Ping(std::map<std::string, std::string>& details) override {
    QzSSOClient::ServerLink& link = QzSSOClient::ServerLink::Instance();
    details["socket"] = link.SocketPath();
    const Reply hello = link.Hello(QzSSOClient::kQuickRequestTimeout);
    if (!hello.ok) {
      details["error"] = hello.error + (hello.message.empty() ? "" : ": " + hello.message);
      return 0;
    }
    details["server_name"] = hello.answer.get("server_name", "").asString();
    details["server_version"] = hello.answer.get("server_version", "").asString();
    details["pid"] = std::to_string(hello.answer.get("pid", 0).asInt64());
    details["protocol"] = std::to_string(hello.answer.get("protocol", 0).asInt());
    return 1;
  }
  void Reserved29() override {}
  void ClearEventQueue() override { QzSSOClient::EventPump::Instance().Clear(); }
  // Stops the server that answers on this user's socket (SIGSTOP), as a hung server would be:
  // 1 when one was stopped. The next request that it leaves unanswered for the kill timeout ends
  // it, and the one after that starts a new server.
  int FreezeSSOServerProcess(WebServicesCallback /*callback*/) override {
    const std::int64_t process = QzSSOClient::ServerLink::Instance().ServerProcess(QzSSOClient::kQuickRequestTimeout);
    return QzSSOClient::Succeeded(process > 0 && kill(static_cast<pid_t>(process), SIGSTOP) == 0);
  }
  std::int64_t GetKillFrozenServerTimeout() override {
    return QzSSOClient::ServerLink::Instance().FreezeTimeout().count();
  }
  // Zero: a server that does not answer is never ended.
  int SetKillFrozenServerTimeout(std::int64_t timeoutSeconds) override {
    if (timeoutSeconds < 0) return QzSSOClient::kFailed;
    QzSSOClient::ServerLink::Instance().SetFreezeTimeout(std::chrono::seconds(timeoutSeconds));
    return QzSSOClient::kSucceeded;
  }
  std::wstring GetLoginInfo(WebServicesCallback /*callback*/) override {
    const Reply status = Account::Instance().Status();
    if (!status.ok || !status.answer.get("signed_in", false).asBool()) return std::wstring();
    return QzSSOClient::FromUtf8("signed in as " + QzSSOClient::DisplayName(status.answer));
  }
  // The server's status as one JSON object, with the provider's description under "provider":
  // who is signed in, the held tokens' scopes and expiry, never a token. "" when no server
  // answers; none is started for the question.
  std::string GetSessionState() override {
    QzSSOClient::ServerLink& link = QzSSOClient::ServerLink::Instance();
    const Reply status = link.Call(QzSSO::Protocol::Op::kStatus, Json::Value(Json::objectValue),
                                   QzSSOClient::kQuickRequestTimeout, false);
    if (!status.ok) return std::string();
    Json::Value state = WithoutEnvelope(status.answer);
    const Reply provider = link.Call(QzSSO::Protocol::Op::kProvider, Json::Value(Json::objectValue),
                                     QzSSOClient::kProviderRequestTimeout, false);
    if (provider.ok) {
      state["provider"] = WithoutEnvelope(provider.answer);
    } else {
      state["provider"]["error"] = provider.error + (provider.message.empty() ? "" : ": " + provider.message);
    }
    return QzSSOClient::CompactJson(state);
  }

 private:
  static std::wstring SessionStore() { return QzSSOClient::FromUtf8(QzSSOClient::CurrentSetup().sessionStore); }

  static Json::Value WithoutEnvelope(Json::Value answer) {
    for (const char* member : {"v", "id", "ok"}) answer.removeMember(member);
    return answer;
  }
};

}  // namespace

namespace QzSSOClient {

std::shared_ptr<Quenthal::SSOServices::ISSOClientPrivate> MakeClientPrivate() {
  return std::make_shared<ClientPrivate>();
}

}  // namespace QzSSOClient
