// A host application that hammers the public API from many threads, starting all of them at once
// so that their first calls race on the plug-in load. Every result must be either the sample
// plug-in's answer or the library's neutral value, as the expectation given on the command line
// allows; the first wrong result is printed and ends the run with a failure. The summary goes to
// standard error, since the library writes its own error messages to standard output.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QzSSOServices/QzSSOServices.h>

namespace {

using Quenthal::SSOServices::SSOClientPrivate;
using Quenthal::WebServices::OAuth2Token;
using Quenthal::WebServices::OAuth2TokenSpec;
using Quenthal::WebServices::WebServicesManager;
using Quenthal::WebServicesUI::WebServicesAutomation;

// What a call may give back: the plug-in's answer only (it is loaded, and a call that arrives
// during the load waits for it), or the neutral value only (no plug-in can be loaded).
enum class Expect { kPlugin, kNeutral };

constexpr const wchar_t* kUser = L"stress.user";
constexpr const wchar_t* kMark = L"untouched";
constexpr const wchar_t* kLoginUrl = L"https://sso.example.com/login";
constexpr int kCapacity = 128;

struct Failures {
  std::mutex mutex;
  std::string first;
  std::atomic<long> count{0};

  void Add(const std::string& what) {
    if (count++ == 0) {
      std::lock_guard<std::mutex> lock(mutex);
      first = what;
    }
  }
};

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t character : text) narrow += character < 0x80 ? static_cast<char>(character) : '?';
  return narrow;
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix) { return text.rfind(prefix, 0) == 0; }

// One mixed call, chosen by its number; returns an empty text when its result is allowed.
std::string OneCall(int which, Expect expect, const std::wstring& expectedModule) {
  WebServicesManager manager;
  const bool plugin = expect == Expect::kPlugin;
  wchar_t buffer[kCapacity];
  std::wcscpy(buffer, kMark);
  switch (which) {
    case 0: {
      // Fixed answers that do not depend on the sign-in state, so only one value is right.
      const int stored = manager.GetUrl(Quenthal::WebServices::kUrlCodeLogin, buffer, kCapacity);
      const bool right = plugin
                             ? stored == static_cast<int>(std::wcslen(kLoginUrl)) && std::wcscmp(buffer, kLoginUrl) == 0
                             : stored == 0 && std::wcscmp(buffer, kMark) == 0;
      return right ? "" : "GetUrl gave " + std::to_string(stored) + " \"" + Narrow(buffer) + "\"";
    }
    case 1: {
      // An empty password is refused by the plug-in (1); the neutral value is 0.
      const int answer = WebServicesAutomation::Login(kUser, L"", false);
      return answer == (plugin ? 1 : 0) ? "" : "Login without a password gave " + std::to_string(answer);
    }
    case 2: {
      const int answer = WebServicesAutomation::Login(kUser, L"secret", false);
      return answer == 0 ? "" : "Login gave " + std::to_string(answer);
    }
    case 3: {
      // Signed in or not, depending on the other threads; the text is all or nothing.
      const int stored = manager.GetUserName(buffer, kCapacity);
      const bool signedIn = plugin && stored == static_cast<int>(std::wcslen(kUser)) && std::wcscmp(buffer, kUser) == 0;
      const bool untouched = stored == 0 && std::wcscmp(buffer, kMark) == 0;
      return signedIn || untouched ? "" : "GetUserName gave " + std::to_string(stored) + " \"" + Narrow(buffer) + "\"";
    }
    case 4: {
      // The state readers: each must give one of its two answers and nothing else.
      const int restored = manager.RestoreLogin();
      const bool loggedIn = manager.IsLoggedIn();
      const bool tokenAvailable = manager.IsTokenAvailable();
      const bool oauth2Enabled = manager.IsOAuth2Enabled();
      if (restored != 0 && !(plugin && restored == 1)) return "RestoreLogin gave " + std::to_string(restored);
      if (!plugin && (loggedIn || tokenAvailable || oauth2Enabled)) return "a state reader answered without a plug-in";
      return "";
    }
    case 5: {
      const int stored = manager.GetAccessToken(buffer, kCapacity);
      const bool issued = plugin && stored > 0 && StartsWith(buffer, L"sample-legacy-");
      const bool none = stored == 0 && std::wcscmp(buffer, kMark) == 0;
      return issued || none ? "" : "GetAccessToken gave " + std::to_string(stored) + " \"" + Narrow(buffer) + "\"";
    }
    case 6: {
      const int answer = manager.EnableOAuth2(true);
      return answer == 0 ? "" : "EnableOAuth2 gave " + std::to_string(answer);
    }
    case 7: {
      const OAuth2TokenSpec spec(Quenthal::WebServices::kOAuth2TokenTypeDefault, L"profile");
      OAuth2Token token;
      const bool got = manager.GetOAuth2AccessToken(spec, token, nullptr, false);
      const std::wstring text = token.GetToken() != nullptr ? token.GetToken() : L"";
      if (got) return plugin && StartsWith(text, L"sample-oauth2-") ? "" : "an OAuth2 token \"" + Narrow(text) + "\"";
      return text.empty() ? "" : "a refused OAuth2 token request filled the token";
    }
    case 8: {
      const int answer = manager.Logout();
      return answer == 0 ? "" : "Logout gave " + std::to_string(answer);
    }
    case 9: {
      // The path queries reach the resolver, which the load uses at the same time.
      const std::wstring module = SSOClientPrivate::GetSSOClientPluginModule();
      return module == expectedModule ? "" : "GetSSOClientPluginModule gave \"" + Narrow(module) + "\"";
    }
    default: {
      std::map<std::string, std::string> details;
      const int answer = SSOClientPrivate::Ping(details);
      const bool right = answer == 0 && (plugin ? details.count("plugin") == 1 : details.empty());
      return right ? ""
                   : "Ping gave " + std::to_string(answer) + " with " + std::to_string(details.size()) + " details";
    }
  }
}

constexpr int kKinds = 11;

}  // namespace

// Arguments: "plugin" or "neutral", the plug-in module path the library must choose (empty when
// none), the number of threads and the calls per thread.
int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s plugin|neutral <module> <threads> <calls>\n", argv[0]);
    return 2;
  }
  const Expect expect = std::string(argv[1]) == "plugin" ? Expect::kPlugin : Expect::kNeutral;
  std::wstring expectedModule;
  for (const char* at = argv[2]; *at != 0; ++at) expectedModule += static_cast<unsigned char>(*at);
  const int threadCount = std::atoi(argv[3]);
  const int callsPerThread = std::atoi(argv[4]);

  Failures failures;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<long> calls{0};
  std::vector<std::thread> threads;
  for (int index = 0; index < threadCount; ++index) {
    threads.emplace_back([&, index] {
      ++ready;
      while (!go) std::this_thread::yield();
      for (int call = 0; call < callsPerThread; ++call) {
        // Each thread starts on a different kind, so that the load is raced by all of them.
        const std::string wrong = OneCall((index + call * 7) % kKinds, expect, expectedModule);
        if (!wrong.empty()) failures.Add(wrong);
        ++calls;
      }
    });
  }
  while (ready < threadCount) std::this_thread::yield();
  go = true;
  for (std::thread& thread : threads) thread.join();

  std::fprintf(stderr, "calls=%ld\nfailures=%ld\n", calls.load(), failures.count.load());
  if (failures.count > 0) std::fprintf(stderr, "first failure: %s\n", failures.first.c_str());
  return failures.count == 0 ? 0 : 1;
}
