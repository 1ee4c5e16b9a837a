// qzsso's account on the library: sign-in, status, tokens and sign-out through the public classes.
#include "QzssoSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include <json/writer.h>

#include <QzSSOServices/QzSSOServices.h>

#include "SessionStateJson.h"
#include "Utf8Text.h"

namespace Qzsso {
namespace {

using Quenthal::SSOServices::SSOClientPrivate;
using Quenthal::WebServices::kOAuth2TokenTypeDefault;
using Quenthal::WebServices::OAuth2Token;
using Quenthal::WebServices::OAuth2TokenSpec;
using Quenthal::WebServices::WebServicesManager;
using Quenthal::WebServicesUI::IWebServicesUIObserver;
using Quenthal::WebServicesUI::WebServicesAutomation;
using Quenthal::WebServicesUI::WebServicesUIManager;
using QzSSOUtf8Text::FromUtf8;
using QzSSOUtf8Text::ToUtf8;

// Wraps the single sign-on library for one run of qzsso. The constructor can point the library at
// another account, so it has to run before the library is first used, and Ready tells whether that
// worked. The two sign-ins initialise the manager with the scope wanted; Status, Token and Logout
// go through Restore, which initialises it if needed and brings back the saved login. The manager
// is shared by the whole process, and the destructor shuts it down before the private
// configuration is removed. DeviceCodeShower passes the device flow's address and code to the
// person during LoginInteractive.
constexpr int kDeviceCodeEvent = 3;
constexpr char kNotSignedIn[] = "not signed in (run: qzsso login)";

int HexDigit(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

// The value of key in "<word> key=value key=value", whose spaces, controls and '%' come
// percent-encoded.
std::string DetailOf(const std::string& details, const std::string& key) {
  // The "=" keeps "verification_uri" from matching "verification_uri_complete", and the space
  // keeps a key from matching the tail of a longer one.
  const std::string marker = " " + key + "=";
  const std::size_t start = details.find(marker);
  if (start == std::string::npos) return std::string();
  const std::size_t from = start + marker.size();
  // For the last pair find returns npos, and the huge count that results makes substr run to the
  // end.
  const std::string encoded = details.substr(from, details.find(' ', from) - from);
  std::string value;
  for (std::size_t at = 0; at < encoded.size(); ++at) {
    // A '%' with two hex digits after it is decoded, "%20" becoming 2 * 16 + 0 = 32, a space; a
    // cut-off one such as "%4" is kept as it stands.
    const int high = encoded[at] == '%' && at + 2 < encoded.size() ? HexDigit(encoded[at + 1]) : -1;
    const int low = high >= 0 ? HexDigit(encoded[at + 2]) : -1;
    if (low >= 0) {
      value += static_cast<char>(high * 16 + low);
      at += 2;
    } else {
      value += encoded[at];
    }
  }
  return value;
}

// The device flow's address and code for the person: on the controlling terminal when there is
// one, else on standard error; never in a log.
class DeviceCodeShower : public IWebServicesUIObserver {
 public:
  void OnWebServicesUIEvent(std::int32_t event, const wchar_t* details) override {
    if (event != kDeviceCodeEvent || details == nullptr) return;
    const std::string text = ToUtf8(details);
    const std::string complete = DetailOf(text, "verification_uri_complete");
    const std::string message = "To sign in, open this address in a browser:\n" + DetailOf(text, "verification_uri") +
                                "\nand enter this code:\n" + DetailOf(text, "user_code") + "\n" +
                                (complete.empty() ? "" : "(or open " + complete + ")\n");
    const int terminal = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    const int fd = terminal >= 0 ? terminal : STDERR_FILENO;
    std::size_t written = 0;
    // write may take only part of the message, so the rest is sent in further rounds; an error
    // ends the loop.
    while (written < message.size()) {
      const ssize_t count = ::write(fd, message.data() + written, message.size() - written);
      if (count <= 0) break;
      written += static_cast<std::size_t>(count);
    }
    if (terminal >= 0) ::close(terminal);
  }
};

// Needs an initialised manager; the methods below see to that first, through InitializeFor or
// Restore.
WebServicesManager& Manager() { return *WebServicesManager::GetInstance(); }

// Everything the library is asked goes through an initialised manager with OAuth2 on.
void InitializeFor(const std::string& scope) {
  WebServicesManager::Initialize(OAuth2TokenSpec(kOAuth2TokenTypeDefault, FromUtf8(scope).c_str()));
}

std::string SpecScope(const OAuth2TokenSpec& spec) {
  wchar_t scope[4096] = {};
  spec.GetScope(scope, 4096);
  return ToUtf8(scope);
}

}  // namespace

Session::Session(const std::string& serverName) {
  if (!serverName.empty()) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char folder[] = "/tmp/qzsso-account-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
      mError = std::string("cannot make a private folder for the account: ") + std::strerror(errno);
      return;
    }
    // Set only once the folder exists, because the destructor takes a non-empty value as a folder
    // to remove.
    mConfigFolder = folder;
    Json::Value config;
    config["ssoServer"]["serverName"] = serverName;
    Json::StreamWriterBuilder builder;
    const std::string text = Json::writeString(builder, config) + "\n";
    const std::string path = mConfigFolder + "/SSOClient.config";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // A short write counts as a failure, since a cut-off file is no usable configuration.
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      mError = std::string("cannot write the account's configuration: ") + std::strerror(errno);
    }
    if (fd >= 0) ::close(fd);
    SSOClientPrivate::SetSSOClientConfigFileOverride(FromUtf8(path));
  }
}

Session::~Session() {
  if (WebServicesManager::IsInitialized()) WebServicesManager::Uninitialize();
  if (!mConfigFolder.empty()) {
    ::unlink((mConfigFolder + "/SSOClient.config").c_str());
    ::rmdir(mConfigFolder.c_str());
  }
}

bool Session::Ready(std::string& error) const {
  error = mError;
  return mError.empty();
}

bool Session::Restore() {
  // An initialised manager is left as it is, so the scope given at sign-in stays in place when
  // Status is asked right afterwards.
  if (!WebServicesManager::IsInitialized()) InitializeFor(std::string());
  return Manager().RestoreLogin() != 0 && Manager().IsLoggedIn();
}

bool Session::LoginInteractive(const std::string& scope, bool device, std::string& error) {
  if (device) {
    // The plug-in takes the device flow when there is no display to open a browser on.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
  }
  InitializeFor(scope);
  DeviceCodeShower shower;
  WebServicesUIManager::Initialize(OAuth2TokenSpec(kOAuth2TokenTypeDefault, FromUtf8(scope).c_str()));
  WebServicesUIManager* ui = WebServicesUIManager::GetInstance();
  bool signedIn = false;
  if (ui != nullptr) {
    // shower is a local object, so it has to be removed again before the function returns, or the
    // library could call an observer that is gone.
    ui->AddObserver(&shower);
    signedIn = ui->Login() != 0 && Manager().IsLoggedIn();
    ui->RemoveObserver(&shower);
  }
  WebServicesUIManager::Uninitialize();
  if (!signedIn) error = "the sign-in did not complete";
  return signedIn;
}

bool Session::LoginPassword(const std::string& user, const std::string& password, const std::string& scope,
                            std::string& error) {
  InitializeFor(scope);
  std::wstring result;
  const bool signedIn =
      WebServicesAutomation::Login(FromUtf8(user).c_str(), FromUtf8(password).c_str(), false, true, result) != 0 &&
      Manager().IsLoggedIn();
  if (!signedIn) error = "the provider refused the user name or password";
  return signedIn;
}

StatusReport Session::Status() {
  StatusReport report;
  // The result is ignored: a signed-out account gets a report as well, and signedIn is taken from
  // the session state below.
  Restore();
  std::map<std::string, std::string> details;
  SSOClientPrivate::Ping(details);
  report.serverName = details["server_name"];
  const Json::Value state = QzSSOTools::ParseSessionState(SSOClientPrivate::GetSessionState());
  report.signedIn = state.get("signed_in", false).asBool();
  const QzSSOTools::SessionUser user = QzSSOTools::SessionUserOf(state);
  report.subject = user.subject;
  report.name = user.name.empty() ? user.preferredUsername : user.name;
  report.email = user.email;
  report.tokens = QzSSOTools::SessionTokensOf(state);
  report.store = QzSSOTools::JsonText(state["store"]);
  report.providerConfigFile = QzSSOTools::JsonText(state["provider"]["config_file"]);
  if (report.store.empty()) report.store = ToUtf8(SSOClientPrivate::GetLoginStateFile());
  return report;
}

bool Session::Token(const std::string& scope, long minValidity, bool refresh, AccessToken& token, std::string& error) {
  if (!Restore()) {
    error = kNotSignedIn;
    return false;
  }
  const OAuth2TokenSpec spec(kOAuth2TokenTypeDefault, FromUtf8(scope).c_str());
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  if (!refresh && minValidity > 0) {
    const std::int64_t expiry = Manager().GetOAuth2TokenExpiryDate(spec);
    // An expiry of 0 or less does not lead to a refresh here. With minValidity 300, a token with
    // 120 seconds left is refreshed and one with exactly 300 is kept.
    refresh = expiry > 0 && expiry - now < minValidity;
  }
  // The outcome is not looked at; the lookup that follows decides whether there is a valid token.
  if (refresh) Manager().RefreshOAuth2Token(spec, true);
  OAuth2Token held;
  if (!Manager().GetOAuth2AccessToken(spec, held, nullptr, false) || !held.IsValid()) {
    // If the manager is still logged in, the scope is named as the trouble; otherwise the login
    // has gone since Restore.
    error = Manager().IsLoggedIn() ? "no token for the scope \"" + scope + "\" (the provider may not grant it)"
                                   : kNotSignedIn;
    return false;
  }
  token.token = ToUtf8(held.GetToken());
  // Asked for again rather than reusing expiry, because a refresh above may have changed the date.
  token.expiresAt = Manager().GetOAuth2TokenExpiryDate(spec);
  // This is the held token's own scope, which may differ from the one asked for, for instance when
  // that was empty.
  token.scope = SpecScope(held.GetSpec());
  return true;
}

bool Session::Logout(std::string& error) {
  if (!Restore()) return true;  // nothing to sign out of
  if (Manager().Logout() != 0 && !Manager().IsLoggedIn()) return true;
  error = "the sign-out did not complete";
  return false;
}

}  // namespace Qzsso
