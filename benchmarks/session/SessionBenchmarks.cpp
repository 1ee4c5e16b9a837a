// The signed-in session through the real plug-in, server and test provider, each measurement
// beside its reference from the same run:
//   a host's first call until signed in  vs  the same password grant sent to the provider by curl
//   a second host process joining        vs  a host process that loads the plug-in and stops
//   a cached token through the library   vs  a bare round trip on the server's socket
// The process benchmarks are repeated (--benchmark_repetitions is set per benchmark); their
// medians make the ratios.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <QzSSOServices/QzSSOServices.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "benchmarks/BenchmarkRatios.h"
#include "e2e/E2EProvider.h"
#include "e2e/E2ESession.h"

namespace {

using namespace Quenthal::WebServices;
using qzsso_e2e::DesktopSession;
using qzsso_e2e::TestProvider;

constexpr int kProcessRepetitions = 9;

// The name the table gives a repeated benchmark with manual time, under which its median is found.
std::string ProcessRun(const std::string& name) {
  return name + "/iterations:1/repeats:" + std::to_string(kProcessRepetitions) + "/manual_time";
}

// One provider for the whole run; sessions are made per benchmark.
TestProvider& Provider() {
  static TestProvider provider;
  return provider;
}
const std::string& ProviderConfig() {
  static const std::string config = Provider().WriteConfig();
  return config;
}
std::vector<std::string> ServerArguments(const DesktopSession& session) {
  return session.ServerArguments({"--provider-config", ProviderConfig()});
}

void RecordProcess(benchmark::State& state, const qzsso_e2e::HostRun& run) {
  if (run.exitStatus != 0) state.SkipWithError(("host failed: " + run.output).c_str());
  state.SetIterationTime(static_cast<double>(run.elapsed.count()) / 1e6);
}

void BM_HostFirstCallUntilSignedIn(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh session: no server runs, so the plug-in starts one.
    DesktopSession session(DesktopSession::InstalledServerAppParent());
    RecordProcess(state, session.RunHost({"login-password:jane:jane-password"}, ServerArguments(session)));
  }
}
BENCHMARK(BM_HostFirstCallUntilSignedIn)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kProcessRepetitions)
    ->Unit(benchmark::kMillisecond);

void BM_HostFirstCallUntilSignedIn_ServerRunning(benchmark::State& state) {
  for (auto _ : state) {
    DesktopSession session(DesktopSession::InstalledServerAppParent());
    state.PauseTiming();
    session.RunHost({"start-server"}, ServerArguments(session));
    state.ResumeTiming();
    RecordProcess(state, session.RunHost({"login-password:jane:jane-password"}, ServerArguments(session)));
  }
}
BENCHMARK(BM_HostFirstCallUntilSignedIn_ServerRunning)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kProcessRepetitions)
    ->Unit(benchmark::kMillisecond);

// The reference: the same grant, sent by a script straight to the provider's token endpoint.
void BM_DirectPasswordGrantByScript(benchmark::State& state) {
  const std::string command =
      "curl -sf -o /dev/null -d grant_type=password -d username=jane -d password=jane-password "
      "-d client_id=qzsso-test --data-urlencode 'scope=openid profile email api.read' " +
      qzsso_test::ShellQuote(Provider().Issuer() + "/token");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const qzsso_test::ProgramResult result = qzsso_test::RunProgram(command);
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.exitStatus != 0) state.SkipWithError(("curl failed: " + result.output).c_str());
    state.SetIterationTime(elapsed);
  }
}
BENCHMARK(BM_DirectPasswordGrantByScript)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kProcessRepetitions)
    ->Unit(benchmark::kMillisecond);

const bool kFirstCallRatios =
    qzsso_bench::RegisterRatio(ProcessRun("BM_HostFirstCallUntilSignedIn"),
                               ProcessRun("BM_DirectPasswordGrantByScript"),
                               "a host's first call until signed in (server started) vs the grant by curl") &&
    qzsso_bench::RegisterRatio(ProcessRun("BM_HostFirstCallUntilSignedIn_ServerRunning"),
                               ProcessRun("BM_DirectPasswordGrantByScript"),
                               "a host's first call until signed in (server running) vs the grant by curl");

// A session signed in by another process; the host only takes it over and reads the user.
DesktopSession& SignedInSession() {
  static DesktopSession* const session = [] {
    auto* made = new DesktopSession(DesktopSession::InstalledServerAppParent());
    made->RunHost({"login-password:jane:jane-password"}, ServerArguments(*made));
    return made;
  }();
  return *session;
}

void BM_SecondHostJoinsTheSession(benchmark::State& state) {
  DesktopSession& session = SignedInSession();
  for (auto _ : state) {
    RecordProcess(state, session.RunHost({"restore", "whoami"}, ServerArguments(session)));
  }
}
BENCHMARK(BM_SecondHostJoinsTheSession)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kProcessRepetitions)
    ->Unit(benchmark::kMillisecond);

// The reference: the same host process, loading the library and the plug-in, asking nothing.
void BM_HostProcessAlone(benchmark::State& state) {
  DesktopSession& session = SignedInSession();
  for (auto _ : state) RecordProcess(state, session.RunHost({}, ServerArguments(session)));
}
BENCHMARK(BM_HostProcessAlone)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kProcessRepetitions)
    ->Unit(benchmark::kMillisecond);

const bool kJoinRatio =
    qzsso_bench::RegisterRatio(ProcessRun("BM_SecondHostJoinsTheSession"), ProcessRun("BM_HostProcessAlone"),
                               "a second host joining vs the same host asking nothing");

// This process as a host of the signed-in session.
WebServicesManager& InProcessManager() {
  static WebServicesManager* const manager = [] {
    DesktopSession& session = SignedInSession();
    setenv("XDG_RUNTIME_DIR", session.Path("runtime").c_str(), 1);
    setenv("XDG_STATE_HOME", session.Path("state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", session.Path("config").c_str(), 1);
    const std::string host = session.Path("host");
    const std::wstring searchPaths(host.begin(), host.end());
    WebServicesManager::SetSupportFileSearchPaths(searchPaths.c_str());
    Quenthal::SSOServices::SSOClientPrivate::SetSSOServerProcessArguments(ServerArguments(session));
    WebServicesManager::Initialize(OAuth2TokenSpec(kOAuth2TokenTypeDefault, L"openid profile email"));
    return WebServicesManager::GetInstance();
  }();
  return *manager;
}

void BM_CachedTokenThroughTheLibrary(benchmark::State& state) {
  WebServicesManager& manager = InProcessManager();
  const OAuth2TokenSpec spec(kOAuth2TokenTypeDefault, L"api.read");
  for (auto _ : state) {
    OAuth2Token token;
    if (!manager.GetOAuth2AccessToken(spec, token, nullptr, false)) {
      state.SkipWithError("no token");
      break;
    }
    benchmark::DoNotOptimize(token.GetTokenSize());
  }
}
BENCHMARK(BM_CachedTokenThroughTheLibrary)->Unit(benchmark::kMicrosecond);

int ConnectTo(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// One `ping` and its answer line on an open connection.
bool Ping(int fd) {
  static const std::string request = "{\"v\":1,\"id\":1,\"op\":\"ping\"}\n";
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return false;
  char answer[512];
  std::size_t received = 0;
  while (received < sizeof answer) {
    const ssize_t count = read(fd, answer + received, sizeof answer - received);
    if (count <= 0) return false;
    received += static_cast<std::size_t>(count);
    if (std::memchr(answer, '\n', received) != nullptr) return true;
  }
  return false;
}

// The reference: connect, ping, close, as the plug-in does per request.
void BM_BareSocketRoundTrip_NewConnection(benchmark::State& state) {
  InProcessManager();
  const std::string path = SignedInSession().SocketPath();
  for (auto _ : state) {
    const int fd = ConnectTo(path);
    if (fd < 0 || !Ping(fd)) {
      state.SkipWithError("no answer on the socket");
      if (fd >= 0) close(fd);
      break;
    }
    close(fd);
  }
}
BENCHMARK(BM_BareSocketRoundTrip_NewConnection)->Unit(benchmark::kMicrosecond);

void BM_BareSocketRoundTrip_OpenConnection(benchmark::State& state) {
  InProcessManager();
  const int fd = ConnectTo(SignedInSession().SocketPath());
  for (auto _ : state) {
    if (fd < 0 || !Ping(fd)) {
      state.SkipWithError("no answer on the socket");
      break;
    }
  }
  if (fd >= 0) close(fd);
}
BENCHMARK(BM_BareSocketRoundTrip_OpenConnection)->Unit(benchmark::kMicrosecond);

const bool kTokenRatios =
    qzsso_bench::RegisterRatio("BM_CachedTokenThroughTheLibrary", "BM_BareSocketRoundTrip_NewConnection",
                               "a cached token through the library vs connect + ping + close") &&
    qzsso_bench::RegisterRatio("BM_CachedTokenThroughTheLibrary", "BM_BareSocketRoundTrip_OpenConnection",
                               "a cached token through the library vs ping on an open connection");

}  // namespace
