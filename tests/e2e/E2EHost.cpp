// A host program for the end-to-end tests: runs the steps named on its command line against the
// library, one line of results per step, and exits 0 only when every step worked.
//
//   qzsso_e2e_host [--server-arg ARG]... STEP...
//   STEP: login-password:USER | login-browser | login-ui | restore | whoami |
//         token:SCOPE | refresh:SCOPE | available:SCOPE | legacy-token | sign-request | logout | logout-ui | server |
//         start-server | quit-server | events:NAME[,NAME...]:SECONDS | expect-signed-out | sleep:MILLISECONDS |
//         wait-file:PATH:SECONDS | kill-timeout:SECONDS | freeze | sockets | hammer:SCOPE:THREADS:CALLS |
//         timed-token:SCOPE | thread-waits | fork:N | wait-child | one-shot-observer | dispatch |
//         a setting step of E2EHostSettings.h
//   A step written !STEP succeeds when STEP fails. A step's password (login-password, proxy-set)
//   is the next line of standard input. fork:N runs the next N steps in a child process (its
//   result lines begin with "child "), the rest in this one; wait-child waits for that child and
//   succeeds when every one of its steps worked.
//
// Tokens are never printed: a step shows a token's length and a fingerprint, enough to tell two
// tokens apart.
#include <QzSSOServices/QzSSOServices.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "E2EHostSettings.h"
#include "E2EHostText.h"

using namespace Quenthal::WebServices;
using Quenthal::SSOServices::SSOClientPrivate;
using Quenthal::SSOServices::SSOServerManager;
using Quenthal::WebServicesUI::WebServicesAutomation;

namespace {

using qzsso_e2e_host::Narrow;
using qzsso_e2e_host::NextSecret;
using qzsso_e2e_host::Split;
using qzsso_e2e_host::Widen;

// Taking the getter as a member pointer lets one helper serve all the name, e-mail and ID getters.
// The buffer starts zeroed, so a getter that writes nothing gives an empty text.
std::string Text(int (WebServicesManager::*getter)(wchar_t*, int) const, const WebServicesManager& manager) {
  wchar_t buffer[512] = {};
  (manager.*getter)(buffer, 512);
  return Narrow(buffer);
}

// Equal tokens give equal fingerprints. This is a plain hash for comparing output, so different
// tokens are only very likely, not certain, to differ.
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
  // Runs inside DispatchEvent, on the thread that runs the events step. mAwaited has no lock and
  // relies on that.
  void OnWebServicesEvent(std::int32_t event, const wchar_t* details) override {
    const std::string text = Narrow(details != nullptr ? details : L"");
    std::printf("event=%d %s\n", event, text.c_str());
    // Without a space, find gives npos and the whole text is the name. "browser_failed reason=x"
    // gives "browser_failed".
    const std::string name = text.substr(0, text.find(' '));
    for (auto awaited = mAwaited.begin(); awaited != mAwaited.end(); ++awaited) {
      if (*awaited == name) {
        // One event settles one entry, so a name listed twice must come twice. The loop has to
        // stop here because erase invalidates its iterator.
        mAwaited.erase(awaited);
        break;
      }
    }
  }
  bool AllCame() const { return mAwaited.empty(); }

 private:
  std::vector<std::string> mAwaited;
};

// Removes itself on its first event, as a host's one-shot observer that is then freed would;
// counts every call, so that one after the removal shows.
class OneShotObserver : public IWebServicesObserver {
 public:
  explicit OneShotObserver(WebServicesManager& manager) : mManager(manager) {}
  void OnWebServicesEvent(std::int32_t event, const wchar_t* /*details*/) override {
    ++mCalls;
    std::printf("one_shot_event=%d\n", event);
    // The removal happens while the manager is still delivering this event, which is the case this
    // observer exists to exercise.
    mManager.RemoveObserver(this);
  }
  int Calls() const { return mCalls; }

 private:
  WebServicesManager& mManager;
  int mCalls = 0;
};

// Held outside the steps because one step registers the observer and later dispatch steps deliver
// to it and read its count. A local object would be gone by then.
std::unique_ptr<OneShotObserver> gOneShot;

// The socket descriptors this process holds, as "socket:[inode]" texts joined by commas.
std::string OpenSockets() {
  // An empty result means either that no socket is open or that the folder could not be read.
  std::string sockets;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return sockets;
  while (const dirent* entry = readdir(folder)) {
    // readlink adds no terminating zero, so the text is built from the returned length.
    char target[256] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    // "." and ".." are not links, so readlink fails on them. The descriptor opendir itself uses
    // points to a folder and is dropped by the "socket:" test.
    if (length > 0 && std::string(target, static_cast<std::size_t>(length)).rfind("socket:", 0) == 0)
      sockets += (sockets.empty() ? "" : ",") + std::string(target, static_cast<std::size_t>(length));
  }
  closedir(folder);
  return sockets;
}

// Each thread of this process but the main one, as "TID:N" joined by commas: N is how often the
// thread has waited and been woken so far.
std::string OtherThreadsWaits() {
  std::string waits;
  DIR* folder = opendir("/proc/self/task");
  if (folder == nullptr) return waits;
  while (const dirent* entry = readdir(folder)) {
    // On Linux the main thread's ID equals the process ID, so this skips it along with "." and
    // "..".
    if (entry->d_name[0] == '.' || std::atol(entry->d_name) == getpid()) continue;
    FILE* status = std::fopen((std::string("/proc/self/task/") + entry->d_name + "/status").c_str(), "r");
    // A thread may end between the listing and this open; it is then left out.
    if (status == nullptr) continue;
    char line[256];
    // Stays -1 in the output if the status text has no such line.
    long switches = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
      // sscanf matches from the start of the line, so the "nonvoluntary_ctxt_switches" line is not
      // taken by mistake.
      if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &switches) == 1) break;
    }
    std::fclose(status);
    waits += (waits.empty() ? "" : ",") + std::string(entry->d_name) + ":" + std::to_string(switches);
  }
  closedir(folder);
  return waits;
}

bool RunStep(const std::string& step, WebServicesManager& manager, const OAuth2TokenSpec& spec);

// Threads that each ask for the scope's token over and over; true when every call gave one.
bool Hammer(WebServicesManager& manager, const std::string& scope, int threads, int calls) {
  const OAuth2TokenSpec scoped(kOAuth2TokenTypeDefault, Widen(scope).c_str());
  // Atomic because the workers add to it at the same time.
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int worker = 0; worker < threads; ++worker) {
    // Capturing by reference works because all workers are joined before this function returns.
    workers.emplace_back([&] {
      for (int call = 0; call < calls; ++call) {
        OAuth2Token token;
        // A round can count two failures, one for the token and one for its availability and
        // expiry. With 4 threads and 100 calls there are 400 rounds and at most 800 failures.
        if (!manager.GetOAuth2AccessToken(scoped, token, nullptr, false) || !token.IsValid()) ++failures;
        if (!manager.IsOAuth2TokenAvailable(scoped) || manager.GetOAuth2TokenExpiryDate(scoped) <= 0) ++failures;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  std::printf("hammer_failures=%d\n", failures.load());
  return failures.load() == 0;
}

// Runs one step and returns whether it worked; main prints the result line. A known name with the
// wrong number of parts matches no branch here and falls through to the settings steps and then to
// the unknown step message.
bool RunStep(const std::string& step, WebServicesManager& manager, const OAuth2TokenSpec& spec) {
  // The recursive call still prints what the step prints; only the result is turned round.
  if (!step.empty() && step[0] == '!') return !RunStep(step.substr(1), manager, spec);
  const std::vector<std::string> parts = Split(step, ':');
  const std::string& name = parts[0];
  // Each such step takes the next line of standard input, so the passwords must be given in the
  // order of the steps that use them.
  if (name == "login-password" && parts.size() == 2) {
    std::wstring result;
    const int status =
        WebServicesAutomation::Login(Widen(parts[1]).c_str(), Widen(NextSecret()).c_str(), false, true, result);
    std::printf("login_result=%s\n", Narrow(result).c_str());
    // The call's own status and the manager's view must agree; one alone is not enough.
    return status != 0 && manager.IsLoggedIn();
  }
  if (name == "login-browser") {
    wchar_t address[4096] = {};
    if (manager.InitiateLogin(address, 4096) <= 0) return false;
    std::printf("authorization_url=%s\n", Narrow(address).c_str());
    // Standard output is buffered when it goes to a pipe. Without the flush the address would stay
    // here while CompleteLogin waits for a browser visit that needs it.
    std::fflush(stdout);
    return manager.CompleteLogin() != 0 && manager.IsLoggedIn();
  }
  if (name == "login-ui") {
    Quenthal::WebServicesUI::WebServicesUIManager::Initialize();
    const int status = Quenthal::WebServicesUI::WebServicesUIManager::GetInstance()->Login();
    // Read before the UI manager is shut down, which happens whether or not the sign-in worked.
    const bool signedIn = status != 0 && manager.IsLoggedIn();
    Quenthal::WebServicesUI::WebServicesUIManager::Uninitialize();
    return signedIn;
  }
  if (name == "refresh" && parts.size() == 2) {
    const OAuth2TokenSpec scoped(kOAuth2TokenTypeDefault, Widen(parts[1]).c_str());
    if (manager.RefreshOAuth2Token(scoped, true) == 0) return false;
    // The token step then fetches and prints the refreshed token, so its fingerprint can be
    // compared with an earlier one, and its result becomes this step's result.
    return RunStep("token:" + parts[1], manager, spec);
  }
  if (name == "sleep" && parts.size() == 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(parts[1].c_str())));
    return true;
  }
  if (name == "restore") return manager.RestoreLogin() != 0 && manager.IsLoggedIn();
  // Everything is printed even when nobody is signed in, so a failed whoami still shows what the
  // library answered.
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
      // GetUserInfo hands over an array that the caller must free with delete[].
      delete[] info;
    }
    return manager.IsLoggedIn();
  }
  if (name == "available" && parts.size() == 2) {
    const OAuth2TokenSpec scoped(kOAuth2TokenTypeDefault, Widen(parts[1]).c_str());
    std::printf("available=%d\n", manager.IsOAuth2TokenAvailable(scoped) ? 1 : 0);
    // The step succeeds whatever the answer; a test reads it from the printed value.
    return true;
  }
  if (name == "token" && parts.size() == 2) {
    const OAuth2TokenSpec scoped(kOAuth2TokenTypeDefault, Widen(parts[1]).c_str());
    OAuth2Token token;
    if (!manager.GetOAuth2AccessToken(scoped, token, nullptr, false) || !token.IsValid()) return false;
    std::printf("token_length=%zu token_fingerprint=%s expires=%d expired=%d available=%d\n", token.GetTokenSize(),
                Fingerprint(token.GetToken()).c_str(), manager.GetOAuth2TokenExpiryDate(scoped),
                manager.IsOAuth2TokenExpired(scoped) ? 1 : 0, manager.IsOAuth2TokenAvailable(scoped) ? 1 : 0);
    // The token must also carry the spec it was asked for, so one for another scope fails here
    // although its line was printed.
    return token.GetSpec() == scoped;
  }
  if (name == "timed-token" && parts.size() == 2) {
    // The call alone, in microseconds: what a benchmark compares with a bare request.
    const OAuth2TokenSpec scoped(kOAuth2TokenTypeDefault, Widen(parts[1]).c_str());
    OAuth2Token token;
    // The spec and the token object are built before the clock starts and the printing comes after
    // it stops, so neither counts.
    const auto start = std::chrono::steady_clock::now();
    const bool got = manager.GetOAuth2AccessToken(scoped, token, nullptr, false) && token.IsValid();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::printf("token_us=%lld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
    return got;
  }
  if (name == "legacy-token") {
    // A null buffer asks for the length alone, without the terminating zero. For a length of 40
    // the buffer gets 41 characters, the second call is told 41 and must again return 40.
    const int length = manager.GetAccessToken(nullptr, 0);
    if (length <= 0) return false;
    std::wstring token(static_cast<std::size_t>(length) + 1, L'\0');
    if (manager.GetAccessToken(&token[0], length + 1) != length) return false;
    // Drops the terminating zero. It would otherwise go into the hash, and the fingerprint would
    // not match the one the token step prints for the same token.
    token.resize(static_cast<std::size_t>(length));
    std::printf("legacy_length=%d legacy_fingerprint=%s\n", length, Fingerprint(token).c_str());
    return true;
  }
  if (name == "sign-request") {
    wchar_t* header = manager.SignRequest(L"https://api.example/resource", nullptr, 0, kHttpMethodGet, kParsingModeNone,
                                          nullptr, nullptr, nullptr);
    if (header == nullptr) return false;
    const std::wstring text(header);
    // The header is copied first because the array belongs to the caller and is freed here, before
    // the checks.
    delete[] header;
    const std::wstring prefix = L"Authorization: Bearer ";
    std::printf("signed_header_prefix_ok=%d\n", text.compare(0, prefix.size(), prefix) == 0 ? 1 : 0);
    // The prefix has 22 characters, so the header needs at least 23: a header without a token
    // after "Bearer " fails.
    return text.compare(0, prefix.size(), prefix) == 0 && text.size() > prefix.size();
  }
  if (name == "logout") return manager.Logout() != 0 && !manager.IsLoggedIn();
  if (name == "logout-ui") {
    Quenthal::WebServicesUI::WebServicesUIManager::Initialize();
    const int status = Quenthal::WebServicesUI::WebServicesUIManager::GetInstance()->Logout();
    Quenthal::WebServicesUI::WebServicesUIManager::Uninitialize();
    return status != 0 && !manager.IsLoggedIn();
  }
  // An empty name is required as well, so details left over from an earlier user make the step
  // fail.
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
  // Steps are split at colons, so the path itself must not contain one.
  if (name == "wait-file" && parts.size() == 3) {
    // Bounded: the test creates the file when the host may go on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(parts[2].c_str()));
    // The file is checked before the clock, so one that is already there passes even with a limit
    // of 0 seconds.
    while (access(parts[1].c_str(), F_OK) != 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  if (name == "kill-timeout" && parts.size() == 2)
    return SSOClientPrivate::SetKillFrozenServerTimeout(std::chrono::seconds(std::atoi(parts[1].c_str()))) != 0;
  if (name == "freeze") return SSOClientPrivate::FreezeSSOServerProcess(nullptr) != 0;
  if (name == "thread-waits") {
    std::printf("thread_waits=%s\n", OtherThreadsWaits().c_str());
    return true;
  }
  if (name == "sockets") {
    std::printf("sockets=%s\n", OpenSockets().c_str());
    return true;
  }
  if (name == "hammer" && parts.size() == 4)
    return Hammer(manager, parts[1], std::atoi(parts[2].c_str()), std::atoi(parts[3].c_str()));
  if (name == "one-shot-observer") {
    // This step only registers the observer; events reach it in a later dispatch step.
    gOneShot = std::make_unique<OneShotObserver>(manager);
    manager.AddObserver(gOneShot.get());
    return true;
  }
  if (name == "dispatch") {
    const int dispatched = manager.DispatchEvent();
    // The count covers all dispatch steps so far. After the observer's first event it should stay
    // at 1, and a 2 would mean it was called after its removal. It is 0 when no observer was made.
    std::printf("dispatched=%d one_shot_calls=%d\n", dispatched, gOneShot ? gOneShot->Calls() : 0);
    return true;
  }
  if (name == "quit-server") return SSOServerManager::QuitSSOServerProcess(std::chrono::milliseconds(5000));
  if (name == "events" && parts.size() == 3) {
    Observer observer(Split(parts[1], ','));
    manager.AddObserver(&observer);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(parts[2].c_str()));
    // Printed and flushed only after the observer is registered, so a test that waits for this
    // line can cause events without missing any.
    std::printf("listening\n");
    std::fflush(stdout);
    // Bounded by the deadline; the host's own thread drains the plug-in's queue.
    while (!observer.AllCame() && std::chrono::steady_clock::now() < deadline) {
      if (manager.HasEvent()) manager.DispatchEvent();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The observer lives on this function's stack, so the manager must let go of it before the
    // return, also when the time ran out.
    manager.RemoveObserver(&observer);
    return observer.AllCame();
  }
  // Tried last, so a step name handled above wins over a settings step. The call returns whether
  // it knew the step, and settingsOk tells how the step went.
  bool settingsOk = false;
  if (qzsso_e2e_host::RunSettingsStep(step, manager, settingsOk)) return settingsOk;
  (void)spec;
  std::printf("unknown step %s\n", step.c_str());
  return false;
}

}  // namespace

// Sorts the arguments, sets up the library, then runs the steps in order until one fails. Forking
// and waiting are handled here and not in RunStep because they change which steps this process
// runs. The clean-up at the end is reached after a failure too, and in a forked child as well.
int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  std::vector<std::string> serverArguments;
  std::vector<std::string> steps;
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    // Without a value after it, a final "--server-arg" is taken as a step.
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
  const char* resultPrefix = "";
  pid_t child = -1;
  // One past the last step this process runs; a forked child lowers it to its own share.
  std::size_t end = steps.size();
  for (std::size_t index = 0; index < end; ++index) {
    const std::string& step = steps[index];
    const std::vector<std::string> parts = Split(step, ':');
    if (parts[0] == "fork" && parts.size() == 2) {
      // Capped at the steps that are left, so fork:5 with two steps after it gives the child two.
      const std::size_t childSteps =
          std::min<std::size_t>(std::strtoul(parts[1].c_str(), nullptr, 10), end - index - 1);
      // Text still in the buffer would be copied into the child and printed by both processes.
      std::fflush(stdout);
      child = fork();
      if (child < 0) {
        std::printf("failed %s\n", step.c_str());
        status = 1;
        break;
      }
      if (child == 0) {
        resultPrefix = "child ";
        // For the steps a, fork:2, b, c, d the fork is at index 1. The child's end becomes 4, so
        // it runs b and c; the parent's index becomes 3 and the loop moves it on to d.
        end = index + 1 + childSteps;
      } else {
        index += childSteps;
      }
      continue;
    }
    bool ok = false;
    const auto start = std::chrono::steady_clock::now();
    if (step == "wait-child") {
      int childStatus = 0;
      // The check for a positive ID matters because waitpid gives 0 and -1 other meanings. A child
      // killed by a signal counts as failed. Only the latest fork is remembered, so an earlier
      // child can't be waited for.
      ok = child > 0 && waitpid(child, &childStatus, 0) == child && WIFEXITED(childStatus) &&
           WEXITSTATUS(childStatus) == 0;
    } else {
      ok = RunStep(step, *manager, spec);
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s%s %s %lld ms\n", resultPrefix, ok ? "ok" : "failed", step.c_str(), static_cast<long long>(elapsed));
    // Tests read these lines while the host is still running, so each result has to leave the
    // buffer at once.
    std::fflush(stdout);
    // Later steps usually build on earlier ones, so the first failure ends the run and the
    // remaining steps print nothing.
    if (!ok) {
      status = 1;
      break;
    }
  }
  // The settings steps are ended while the manager still exists; it is shut down right after.
  qzsso_e2e_host::EndSettingsSteps();
  WebServicesManager::Uninitialize();
  return status;
}
