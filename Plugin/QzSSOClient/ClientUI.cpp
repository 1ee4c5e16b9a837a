// The plug-in's sign-in user interface: the user's browser, or the device flow without a display.
#include "Account.h"
#include "Browser.h"
#include "ClientPlugin.h"
#include "ClientText.h"
#include "ClientUIBase.h"
#include "PluginLog.h"
#include "Terminal.h"
#include "Urls.h"

namespace {

using QzSSOClient::Account;
using QzSSOClient::Reply;

// A value of an event's "key=value" list: white space and control characters would end it early.
std::string EventValue(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string value;
  for (const char character : text) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte <= ' ' || byte == 0x7f || character == '%') {
      value += '%';
      value += kHex[byte >> 4];
      value += kHex[byte & 15];
    } else {
      value += character;
    }
  }
  return value;
}

// The UI events of a sign-in: 1 when it starts, 2 when it ends, 3 the device flow's code, 4 when
// the browser cannot be started.
constexpr std::int32_t kLoginStarted = 1;
constexpr std::int32_t kLoginEnded = 2;
constexpr std::int32_t kUIEventDeviceCode = 3;
constexpr std::int32_t kUIEventBrowserFailed = 4;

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
    return QzSSOClient::Succeeded(
        Observed(QzSSOClient::HasDisplay() ? "browser" : "device", [this] { return InteractiveLogin(); }).ok);
  }
  // The provider asks for the user itself; the name cannot be handed on to it.
  int Login(const wchar_t* /*userName*/) override { return Login(); }
  // The automated sign-in: the provider's password grant.
  int Login(const wchar_t* userName, const wchar_t* password, bool /*remember*/) override {
    return QzSSOClient::Succeeded(PasswordLogin(userName, password).ok);
  }
  bool IsLoginInProgress() const override { return Account::Instance().HasPendingLogin(); }
  // Signs out at the provider (and ends a sign-in still pending); with a display, the provider's
  // end-session page ends the browser's session there too.
  int Logout() override {
    const Reply reply = Account::Instance().Logout();
    const std::string endSession = reply.answer.get("end_session_url", "").asString();
    std::string reason;
    if (reply.ok && !endSession.empty() && QzSSOClient::HasDisplay() &&
        !QzSSOClient::OpenInBrowser(endSession, reason)) {
      QzSSOClient::LogWarning("Cannot open the browser for the provider's sign-out page: " + reason);
    }
    return QzSSOClient::Succeeded(reply.ok);
  }
  // The provider configuration's "account_url" (or the user's override of it) in the browser.
  int ShowAccountSettings() override {
    const std::string address = QzSSOClient::UrlByName("account");
    if (address.empty()) {
      QzSSOClient::LogWarning("Account settings: the provider configuration names no \"account_url\"");
      return QzSSOClient::kFailed;
    }
    std::string reason;
    if (!QzSSOClient::OpenInBrowser(address, reason)) {
      QzSSOClient::LogWarning("Cannot open the browser for the account settings: " + reason);
      return QzSSOClient::kFailed;
    }
    return QzSSOClient::kSucceeded;
  }
  // As the three-argument sign-in; result says "signed in" or the reason, never the password.
  int Login(const wchar_t* userName, const wchar_t* password, bool /*remember*/, bool /*silent*/,
            std::wstring& result) override {
    const Reply reply = PasswordLogin(userName, password);
    result = Describe(reply);
    return QzSSOClient::Succeeded(reply.ok);
  }

 private:
  // The device flow. Its code and address go to the host (the UI event, on this thread) and to the
  // controlling terminal, never to the log: whoever reads them can sign the person in as themselves.
  Reply DeviceLogin() {
    Account& account = Account::Instance();
    const Reply begun = account.BeginDeviceLogin();
    if (!begun.ok) return begun;
    const Json::Value& answer = begun.answer;
    const std::string address = answer.get("verification_uri", "").asString();
    const std::string code = answer.get("user_code", "").asString();
    const std::string complete = answer.get("verification_uri_complete", "").asString();
    QzSSOClient::LogInfo("Sign-in without a display: the device code went to the host and the terminal, if any");
    NotifyObservers(
        kUIEventDeviceCode,
        QzSSOClient::FromUtf8("device_code verification_uri=" + EventValue(address) + " user_code=" + EventValue(code) +
                              (complete.empty() ? "" : " verification_uri_complete=" + EventValue(complete))));
    QzSSOClient::TellTerminal("To sign in, visit " + address + " and enter the code " + code +
                              (complete.empty() ? std::string() : " (or open " + complete + ")") + "\n");
    return account.WaitForLogin();
  }

  // The browser when there is a display, opened once for a sign-in that others join; when it
  // cannot be started, the observers hear why and the device flow takes over.
  Reply InteractiveLogin() {
    if (!QzSSOClient::HasDisplay()) return DeviceLogin();
    Account& account = Account::Instance();
    QzSSOClient::PendingLogin login;
    const Reply begun = account.BeginBrowserLogin(login);
    if (!begun.ok) return begun;
    if (!login.joined) {
      QzSSOClient::LogInfo("Sign-in: opening the provider's sign-in page in the browser");
      std::string reason;
      if (!QzSSOClient::OpenInBrowser(login.address, reason)) {
        QzSSOClient::LogWarning("Cannot open the browser: " + reason + "; signing in with a device code instead");
        NotifyObservers(kUIEventBrowserFailed, L"browser_failed reason=" + QzSSOClient::FromUtf8(reason));
        account.CancelLogin();
        Reply device = DeviceLogin();
        if (!device.ok && device.error == "flow_unsupported") device.message = reason + "; " + device.message;
        return device;
      }
    }
    return account.WaitForLogin();
  }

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
