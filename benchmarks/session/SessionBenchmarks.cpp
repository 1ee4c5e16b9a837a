// The signed-in session through the real plug-in, server and test provider, each measurement
// beside its reference from the same run:
//   a host's first call until signed in  vs  the same password grant sent to the provider by curl
//   a second host process joining        vs  a host process that loads the plug-in and stops
//   a cached token through the library   vs  a bare round trip on the server's socket
// The process benchmarks are repeated (--benchmark_repetitions is set per benchmark); their
// medians make the ratios.
#include "benchmarks/BenchmarkRatios.h"
#include "benchmarks/session/SessionFixture.h"

namespace {

using namespace Quenthal::WebServices;
using namespace qzsso_session_bench;

void BM_HostFirstCallUntilSignedIn(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh session: no server runs, so the plug-in starts one.
    DesktopSession session(DesktopSession::InstalledServerAppParent());
    RecordProcess(state, session.RunHost({"login-password:jane:jane-password"}, ServerArguments(session)));
  }
}
BENCHMARK(BM_HostFirstCallUntilSignedIn)->Apply(AsRepeatedProcess)->Unit(benchmark::kMillisecond);

void BM_HostFirstCallUntilSignedIn_ServerRunning(benchmark::State& state) {
  for (auto _ : state) {
    DesktopSession session(DesktopSession::InstalledServerAppParent());
    state.PauseTiming();
    session.RunHost({"start-server"}, ServerArguments(session));
    state.ResumeTiming();
    RecordProcess(state, session.RunHost({"login-password:jane:jane-password"}, ServerArguments(session)));
  }
}
BENCHMARK(BM_HostFirstCallUntilSignedIn_ServerRunning)->Apply(AsRepeatedProcess)->Unit(benchmark::kMillisecond);

// The reference: the same grant, sent by a script straight to the provider's token endpoint; the
// form, password and all, goes to curl on its standard input, not on its command line.
void BM_DirectPasswordGrantByScript(benchmark::State& state) {
  const std::string command = "curl -sf -o /dev/null -d @- " + qzsso_test::ShellQuote(Provider().Issuer() + "/token");
  const std::string form =
      "grant_type=password&username=jane&password=jane-password&client_id=qzsso-test&scope=openid%20profile%20email%20"
      "api.read";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const qzsso_test::ProgramResult result = qzsso_test::RunProgram(command, form);
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.exitStatus != 0) state.SkipWithError(("curl failed: " + result.output).c_str());
    state.SetIterationTime(elapsed);
  }
}
BENCHMARK(BM_DirectPasswordGrantByScript)->Apply(AsRepeatedProcess)->Unit(benchmark::kMillisecond);

const bool kFirstCallRatios =
    qzsso_bench::RegisterRatio(ProcessRun("BM_HostFirstCallUntilSignedIn"),
                               ProcessRun("BM_DirectPasswordGrantByScript"),
                               "a host's first call until signed in (server started) vs the grant by curl") &&
    qzsso_bench::RegisterRatio(ProcessRun("BM_HostFirstCallUntilSignedIn_ServerRunning"),
                               ProcessRun("BM_DirectPasswordGrantByScript"),
                               "a host's first call until signed in (server running) vs the grant by curl");

void BM_SecondHostJoinsTheSession(benchmark::State& state) {
  DesktopSession& session = SignedInSession();
  for (auto _ : state) {
    RecordProcess(state, session.RunHost({"restore", "whoami"}, ServerArguments(session)));
  }
}
BENCHMARK(BM_SecondHostJoinsTheSession)->Apply(AsRepeatedProcess)->Unit(benchmark::kMillisecond);

// The reference: the same host process, loading the library and the plug-in, asking nothing.
void BM_HostProcessAlone(benchmark::State& state) {
  DesktopSession& session = SignedInSession();
  for (auto _ : state) RecordProcess(state, session.RunHost({}, ServerArguments(session)));
}
BENCHMARK(BM_HostProcessAlone)->Apply(AsRepeatedProcess)->Unit(benchmark::kMillisecond);

const bool kJoinRatio =
    qzsso_bench::RegisterRatio(ProcessRun("BM_SecondHostJoinsTheSession"), ProcessRun("BM_HostProcessAlone"),
                               "a second host joining vs the same host asking nothing");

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

// One `ping` and its answer line on an open connection.
bool Ping(int fd) { return !RoundTrip(fd, "{\"v\":1,\"id\":1,\"op\":\"ping\"}\n").empty(); }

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
