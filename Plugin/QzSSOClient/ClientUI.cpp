// The plug-in's sign-in user interface: the user's browser, or the device flow without a display.
#include "Account.h"
#include "Browser.h"
#include "ClientPlugin.h"
#include "ClientText.h"
#include "ClientUIBase.h"
#include "PluginLog.h"
#include "Urls.h"

namespace {

using QzSSOClient::Account;
using QzSSOClient::Reply;

// Browser when there is a display, else the device flow whose code and address go to the log
// (and from there to whoever watches it); then waits for the sign-in to finish.
Reply InteractiveLogin() {
  Account& account = Account::Instance();
  if (QzSSOClient::HasDisplay()) {
    QzSSOClient::PendingLogin login;
    const Reply begun = account.BeginBrowserLogin(login);
    if (!begun.ok) return begun;
    QzSSOClient::LogInfo("Sign-in: opening the provider's sign-in page in the browser");
    if (!QzSSOClient::OpenInBrowser(login.address)) {
      QzSSOClient::LogInfo("Sign-in: open this address in a browser: " + login.address);
    }
  } else {
    const Reply begun = account.BeginDeviceLogin();
    if (!begun.ok) return begun;
    const Json::Value& answer = begun.answer;
    const std::string complete = answer.get("verification_uri_complete", "").asString();
    QzSSOClient::LogInfo("Sign-in without a display: visit " + answer.get("verification_uri", "").asString() +
                         " and enter the code " + answer.get("user_code", "").asString() +
                         (complete.empty() ? std::string() : " (or open " + complete + ")"));
  }
  return account.WaitForLogin();
}

// The UI events of a sign-in: 1 when it starts, 2 when it ends.
constexpr std::int32_t kLoginStarted = 1;
constexpr std::int32_t kLoginEnded = 2;

std::wstring LoginEnded(const Reply& reply) {
  const std::string& error = reply.error;
  const char* result = reply.ok                                           ? "signed_in"
                       : error == "timeout" || error == "expired"         ? "timeout"
                       : error == "cancelled" || error == "unknown_login" ? "cancelled"
                                                                          : "failed";
  return QzSSOClient::FromUtf8(std::string("login_ended result=") + result +
                               " reason=" + (reply.ok ? std::string("none") : error));
}

std::wstring Describe(const Reply& reply) {
  if (reply.ok) return L"signed in";
  return QzSSOClient::FromUtf8(reply.error + (reply.message.empty() ? "" : ": " + reply.message));
}

class ClientUI : public QzSSOPluginCommon::ClientUIBase {
 public:
  int Login() override {
    return QzSSOClient::Succeeded(Observed(QzSSOClient::HasDisplay() ? "browser" : "device", &InteractiveLogin).ok);
  }
  // The provider asks for the user itself; the name cannot be handed on to it.
  int Login(const wchar_t* /*userName*/) override { return Login(); }
  // The automated sign-in: the provider's password grant.
  int Login(const wchar_t* userName, const wchar_t* password, bool /*remember*/) override {
    return QzSSOClient::Succeeded(PasswordLogin(userName, password).ok);
  }
  bool IsLoginInProgress() const override { return Account::Instance().HasPendingLogin(); }
  // Signs out at the provider; with a display, the provider's end-session page ends the
  // browser's session there too.
  int Logout() override {
    const Reply reply = Account::Instance().Logout();
    const std::string endSession = reply.answer.get("end_session_url", "").asString();
    if (reply.ok && !endSession.empty() && QzSSOClient::HasDisplay()) QzSSOClient::OpenInBrowser(endSession);
    return QzSSOClient::Succeeded(reply.ok);
  }
  // The provider configuration's "account_url" (or the user's override of it) in the browser.
  int ShowAccountSettings() override {
    const std::string address = QzSSOClient::UrlByName("account");
    if (address.empty()) {
      QzSSOClient::LogWarning("Account settings: the provider configuration names no \"account_url\"");
      return QzSSOClient::kFailed;
    }
    return QzSSOClient::Succeeded(QzSSOClient::OpenInBrowser(address));
  }
  // As the three-argument sign-in; result says "signed in" or the reason, never the password.
  int Login(const wchar_t* userName, const wchar_t* password, bool /*remember*/, bool /*silent*/,
            std::wstring& result) override {
    const Reply reply = PasswordLogin(userName, password);
    result = Describe(reply);
    return QzSSOClient::Succeeded(reply.ok);
  }

 private:
  // Runs the sign-in between its two UI events.
  template <typename SignIn>
  Reply Observed(const char* flow, SignIn signIn) {
    NotifyObservers(kLoginStarted, QzSSOClient::FromUtf8(std::string("login_started flow=") + flow));
    const Reply reply = signIn();
    NotifyObservers(kLoginEnded, LoginEnded(reply));
    return reply;
  }

  Reply PasswordLogin(const wchar_t* userName, const wchar_t* password) {
    return Observed("password", [userName, password] { return RunPasswordLogin(userName, password); });
  }

  static Reply RunPasswordLogin(const wchar_t* userName, const wchar_t* password) {
    if (userName == nullptr || *userName == 0 || password == nullptr) {
      Reply refused;
      refused.error = "bad_request";
      refused.message = "a user name and a password are needed";
      QzSSOClient::LogWarning("Automated sign-in refused: no user name or password");
      return refused;
    }
    return Account::Instance().PasswordLogin(QzSSOClient::Narrow(userName), QzSSOClient::Narrow(password));
  }
};

}  // namespace

namespace QzSSOClient {

std::shared_ptr<Quenthal::SSOServices::ISSOClientUI> MakeClientUI() { return std::make_shared<ClientUI>(); }

}  // namespace QzSSOClient
