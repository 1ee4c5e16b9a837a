// A host program for the end-to-end tests: runs the steps named on its command line against the
// library, one line of results per step, and exits 0 only when every step worked.
//
//   qzsso_e2e_host [--server-arg ARG]... STEP...
//   STEP: login-password:USER:PASSWORD | login-browser | login-ui | restore | whoami |
//         token:SCOPE | refresh:SCOPE | legacy-token | sign-request | logout | server | start-server | quit-server |
//         events:NAME[,NAME...]:SECONDS | expect-signed-out | sleep:MILLISECONDS
//
// Tokens are never printed: a step shows a token's length and a fingerprint, enough to tell two
// tokens apart.
#include <QzSSOServices/QzSSOServices.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Quenthal::WebServices;
using Quenthal::SSOServices::SSOClientPrivate;
using Quenthal::SSOServices::SSOServerManager;
using Quenthal::WebServicesUI::WebServicesAutomation;

namespace {

std::wstring Widen(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  const std::size_t length = std::mbstowcs(&wide[0], text.c_str(), wide.size());
  wide.resize(length == static_cast<std::size_t>(-1) ? 0 : length);
  return wide;
}

std::string Narrow(const std::wstring& text) {
  std::string narrow(text.size() * 4 + 1, '\0');
  const std::size_t length = std::wcstombs(&narrow[0], text.c_str(), narrow.size());
  narrow.resize(length == static_cast<std::size_t>(-1) ? 0 : length);
  return narrow;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::string Text(int (WebServicesManager::*getter)(wchar_t*, int) const, const WebServicesManager& manager) {
  wchar_t buffer[512] = {};
  (manager.*getter)(buffer, 512);
  return Narrow(buffer);
}

std::string Fingerprint(const std::wstring& token) {
  char text[32];
  std::snprintf(text, sizeof text, "%016zx", std::hash<std::wstring>()(token));
  return text;
}

// Prints every event and notes which of the awaited ones (by the first word of their details)
// have come.
class Observer : public IWebServicesObserver {
 public:
  explicit Observer(std::vector<std::string> awaited) : mAwaited(std::move(awaited)) {}
  void OnWebServicesEvent(std::int32_t event, const wchar_t* details) override {
    const std::string text = Narrow(details != nullptr ? details : L"");
    std::printf("event=%d %s\n", event, text.c_str());
    const std::string name = text.substr(0, text.find(' '));
    for (auto awaited = mAwaited.begin(); awaited != mAwaited.end(); ++awaited) {
      if (*awaited == name) {
        mAwaited.erase(awaited);
        break;
      }
    }
  }
  bool AllCame() const { return mAwaited.empty(); }

 private:
  std::vector<std::string> mAwaited;
};

// Prints every UI event as it comes, with whether it came on the thread of the UI call.
class UIObserver : public Quenthal::WebServicesUI::IWebServicesUIObserver {
 public:
  void OnWebServicesUIEvent(std::int32_t event, const wchar_t* details) override {
    const bool onCallThread = std::this_thread::get_id() == mCallThread;
    std::printf("ui_event=%d thread=%s %s\n", event, onCallThread ? "login" : "other",
                Narrow(details != nullptr ? details : L"").c_str());
    std::fflush(stdout);
  }

 private:
  const std::thread::id mCallThread = std::this_thread::get_id();
};

bool RunStep(const std::string& step, WebServicesManager& manager, const OAuth2TokenSpec& spec) {
  const std::vector<std::string> parts = Split(step, ':');
  const std::string& name = parts[0];
  if (name == "login-password" && parts.size() == 3) {
    std::wstring result;
    const int status =
        WebServicesAutomation::Login(Widen(parts[1]).c_str(), Widen(parts[2]).c_str(), false, true, result);
    std::printf("login_result=%s\n", Narrow(result).c_str());
    return status != 0 && manager.IsLoggedIn();
  }
  if (name == "login-browser") {
    wchar_t address[4096] = {};
    if (manager.InitiateLogin(address, 4096) <= 0) return false;
    std::printf("authorization_url=%s\n", Narrow(address).c_str());
    std::fflush(stdout);
    return manager.CompleteLogin() != 0 && manager.IsLoggedIn();
  }
  if (name == "login-ui") {
    Quenthal::WebServicesUI::WebServicesUIManager::Initialize();
    Quenthal::WebServicesUI::WebServicesUIManager* ui = Quenthal::WebServicesUI::WebServicesUIManager::GetInstance();
    UIObserver observer;
    ui->AddObserver(&observer);
    const int status = ui->Login();
    ui->RemoveObserver(&observer);
    const bool signedIn = status != 0 && manager.IsLoggedIn();
    Quenthal::WebServicesUI::WebServicesUIManager::Uninitialize();
    return signedIn;
  }
  if (name == "refresh" && parts.size() == 2) {
    const OAuth2TokenSpec scoped(kOAuth2TokenTypeDefault, Widen(parts[1]).c_str());
    if (manager.RefreshOAuth2Token(scoped, true) == 0) return false;
    return RunStep("token:" + parts[1], manager, spec);
  }
  if (name == "sleep" && parts.size() == 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(parts[1].c_str())));
    return true;
  }
  if (name == "restore") return manager.RestoreLogin() != 0 && manager.IsLoggedIn();
  if (name == "whoami") {
    std::printf("logged_in=%d valid=%d\n", manager.IsLoggedIn() ? 1 : 0, manager.IsLoginValid() ? 1 : 0);
    std::printf("name=%s\n", Text(&WebServicesManager::GetUserName, manager).c_str());
    std::printf("email=%s\n", Text(&WebServicesManager::GetUserEmail, manager).c_str());
    std::printf("id=%s\n", Text(&WebServicesManager::GetUserId, manager).c_str());
    std::printf("first=%s\n", Text(&WebServicesManager::GetUserFirstName, manager).c_str());
    std::printf("last=%s\n", Text(&WebServicesManager::GetUserLastName, manager).c_str());
    wchar_t* info = nullptr;
    if (manager.GetUserInfo(info) > 0 && info != nullptr) {
      std::printf("claims=%s\n", Narrow(info).c_str());
      delete[] info;
    }
    return manager.IsLoggedIn();
  }
  if (name == "token" && parts.size() == 2) {
    const OAuth2TokenSpec scoped(kOAuth2TokenTypeDefault, Widen(parts[1]).c_str());
    OAuth2Token token;
    if (!manager.GetOAuth2AccessToken(scoped, token, nullptr, false) || !token.IsValid()) return false;
    std::printf("token_length=%zu token_fingerprint=%s expires=%d expired=%d available=%d\n", token.GetTokenSize(),
                Fingerprint(token.GetToken()).c_str(), manager.GetOAuth2TokenExpiryDate(scoped),
                manager.IsOAuth2TokenExpired(scoped) ? 1 : 0, manager.IsOAuth2TokenAvailable(scoped) ? 1 : 0);
    return token.GetSpec() == scoped;
  }
  if (name == "legacy-token") {
    const int length = manager.GetAccessToken(nullptr, 0);
    if (length <= 0) return false;
    std::wstring token(static_cast<std::size_t>(length) + 1, L'\0');
    if (manager.GetAccessToken(&token[0], length + 1) != length) return false;
    token.resize(static_cast<std::size_t>(length));
    std::printf("legacy_length=%d legacy_fingerprint=%s\n", length, Fingerprint(token).c_str());
    return true;
  }
  if (name == "sign-request") {
    wchar_t* header = manager.SignRequest(L"https://api.example/resource", nullptr, 0, kHttpMethodGet, kParsingModeNone,
                                          nullptr, nullptr, nullptr);
    if (header == nullptr) return false;
    const std::wstring text(header);
    delete[] header;
    const std::wstring prefix = L"Authorization: Bearer ";
    std::printf("signed_header_prefix_ok=%d\n", text.compare(0, prefix.size(), prefix) == 0 ? 1 : 0);
    return text.compare(0, prefix.size(), prefix) == 0 && text.size() > prefix.size();
  }
  if (name == "logout") return manager.Logout() != 0 && !manager.IsLoggedIn();
  if (name == "expect-signed-out")
    return !manager.IsLoggedIn() && Text(&WebServicesManager::GetUserName, manager).empty();
  if (name == "server") {
    std::int64_t processId = 0;
    const bool running = SSOServerManager::IsSSOServerProcessRunning(processId);
    std::printf("server_running=%d server_pid=%lld\n", running ? 1 : 0, static_cast<long long>(processId));
    return running;
  }
  if (name == "start-server") {
    std::int64_t processId = 0;
    const bool started = SSOServerManager::StartSSOServerProcess(std::chrono::milliseconds(10000), processId);
    std::printf("server_pid=%lld\n", static_cast<long long>(processId));
    return started;
  }
  if (name == "quit-server") return SSOServerManager::QuitSSOServerProcess(std::chrono::milliseconds(5000));
  if (name == "events" && parts.size() == 3) {
    Observer observer(Split(parts[1], ','));
    manager.AddObserver(&observer);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(parts[2].c_str()));
    std::printf("listening\n");
    std::fflush(stdout);
    // Bounded by the deadline; the host's own thread drains the plug-in's queue.
    while (!observer.AllCame() && std::chrono::steady_clock::now() < deadline) {
      if (manager.HasEvent()) manager.DispatchEvent();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    manager.RemoveObserver(&observer);
    return observer.AllCame();
  }
  (void)spec;
  std::printf("unknown step %s\n", step.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  std::vector<std::string> serverArguments;
  std::vector<std::string> steps;
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    if (argument == "--server-arg" && index + 1 < argc) {
      serverArguments.push_back(argv[++index]);
    } else {
      steps.push_back(argument);
    }
  }
  // Before the first request: the plug-in starts the server with these.
  if (!serverArguments.empty()) SSOClientPrivate::SetSSOServerProcessArguments(serverArguments);

  const OAuth2TokenSpec spec(kOAuth2TokenTypeDefault, L"openid profile email");
  WebServicesManager::Initialize(spec);
  WebServicesManager* manager = WebServicesManager::GetInstance();
  int status = 0;
  for (const std::string& step : steps) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = RunStep(step, *manager, spec);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s %s %lld ms\n", ok ? "ok" : "failed", step.c_str(), static_cast<long long>(elapsed));
    std::fflush(stdout);
    if (!ok) {
      status = 1;
      break;
    }
  }
  WebServicesManager::Uninitialize();
  return status;
}
