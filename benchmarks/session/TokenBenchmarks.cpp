// Tokens of the signed-in session, each beside its reference from the same run:
//   the first token inside a fresh host process  vs  connect + one request + close, from a fresh
//                                                     process of its own
//   a host process that gets one token and ends  vs  a process that only links the library (both
//                                                     a host of its own and the test host)
//   a forced refresh through the library          vs  the provider's own refresh grant, sent directly
//   a million cached tokens                       the host's resident memory before and after
#include <json/reader.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "Server/Oidc/HttpClient.h"
#include "benchmarks/BenchmarkRatios.h"
#include "benchmarks/session/SessionFixture.h"

namespace {

using namespace Quenthal::WebServices;
using namespace qzsso_session_bench;

constexpr char kScope[] = "api.read";
constexpr char kClientId[] = "qzsso-test";

void RecordReportedTime(benchmark::State& state, const qzsso_e2e::HostRun& run) {
  const std::string microseconds = run.Value("token_us");
  if (run.exitStatus != 0 || microseconds.empty()) {
    state.SkipWithError(("host failed: " + run.output).c_str());
    return;
  }
  state.SetIterationTime(std::stod(microseconds) / 1e6);
}

// The host's process is fresh, the server runs and holds the token: what its first call costs,
// as the host measures it around the call.
void BM_FirstTokenInAFreshHost(benchmark::State& state) {
  DesktopSession& session = SignedInSession();
  for (auto _ : state) {
    RecordReportedTime(state, session.RunHost({std::string("timed-token:") + kScope}, ServerArguments(session)));
  }
}
BENCHMARK(BM_FirstTokenInAFreshHost)->Apply(AsRepeatedShortProcess)->Unit(benchmark::kMicrosecond);

void BM_BareTokenRequestInAFreshProcess(benchmark::State& state) {
  DesktopSession& session = SignedInSession();
  for (auto _ : state) {
    RecordReportedTime(state, session.RunInSession(QZSSO_BENCH_BARE_TOKEN_HOST, {session.SocketPath(), kScope}));
  }
}
BENCHMARK(BM_BareTokenRequestInAFreshProcess)->Apply(AsRepeatedShortProcess)->Unit(benchmark::kMicrosecond);

// Whole processes, started the same way from the host's folder.
void TimeWholeProcess(benchmark::State& state, const std::string& program, const std::vector<std::string>& arguments) {
  DesktopSession& session = SignedInSession();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const qzsso_e2e::HostRun run = session.RunInSession(program, arguments);
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run.exitStatus != 0) state.SkipWithError(("the process failed: " + run.output).c_str());
    state.SetIterationTime(elapsed);
    // Its processor time scatters far less than its start on a shared machine, and tells what
    // the process itself costs.
    state.counters["cpu_us"] = static_cast<double>(run.cpuTime.count());
  }
}

// A host that does nothing but get one token.
void BM_HostProcessGetsOneToken(benchmark::State& state) {
  TimeWholeProcess(state, QZSSO_BENCH_ONE_TOKEN_HOST, {kScope});
}
BENCHMARK(BM_HostProcessGetsOneToken)->Apply(AsRepeatedShortProcess)->Unit(benchmark::kMillisecond);

// The same through the end-to-end test host, which also sets its locale and reads its steps.
void BM_TestHostProcessGetsOneToken(benchmark::State& state) {
  TimeWholeProcess(state, SignedInSession().HostProgram(), {std::string("token:") + kScope});
}
BENCHMARK(BM_TestHostProcessGetsOneToken)->Apply(AsRepeatedShortProcess)->Unit(benchmark::kMillisecond);

void BM_ProcessLinkingTheLibrary(benchmark::State& state) { TimeWholeProcess(state, QZSSO_BENCH_LINK_ONLY_HOST, {}); }
BENCHMARK(BM_ProcessLinkingTheLibrary)->Apply(AsRepeatedShortProcess)->Unit(benchmark::kMillisecond);

// The host asks for a fresh token: plug-in, socket, server, provider.
void BM_ForcedRefreshThroughTheLibrary(benchmark::State& state) {
  WebServicesManager& manager = InProcessManager();
  const OAuth2TokenSpec spec(kOAuth2TokenTypeDefault, L"api.read");
  for (auto _ : state) {
    if (manager.RefreshOAuth2Token(spec, true) == 0) {
      state.SkipWithError("the refresh failed");
      break;
    }
  }
}
BENCHMARK(BM_ForcedRefreshThroughTheLibrary)->UseRealTime()->Unit(benchmark::kMicrosecond);

std::string MemberOf(const std::string& body, const char* name) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(body.data(), body.data() + body.size(), &value, &errors) || !value.isObject()) return {};
  return value.get(name, "").asString();
}

// The same refresh grant straight to the provider's token endpoint, with a refresh token of its
// own, rotated as the provider hands out new ones.
void BM_ProviderRefreshGrantDirect(benchmark::State& state) {
  const QzSSO::Oidc::HttpClient http(std::chrono::milliseconds(10000));
  const std::string tokenUrl = Provider().Issuer() + "/token";
  QzSSO::Oidc::Result<QzSSO::Oidc::HttpResponse> signIn =
      http.PostForm(tokenUrl, {{"grant_type", "password"},
                               {"username", "jane"},
                               {"password", "jane-password"},
                               {"client_id", kClientId},
                               {"scope", "openid profile email api.read"}});
  std::string refreshToken = signIn.Ok() ? MemberOf(signIn.Value().body, "refresh_token") : std::string();
  if (refreshToken.empty()) {
    state.SkipWithError("no refresh token from the password grant");
    return;
  }
  for (auto _ : state) {
    QzSSO::Oidc::Result<QzSSO::Oidc::HttpResponse> refreshed = http.PostForm(tokenUrl, {{"grant_type", "refresh_token"},
                                                                                        {"refresh_token", refreshToken},
                                                                                        {"client_id", kClientId},
                                                                                        {"scope", kScope}});
    const std::string rotated = refreshed.Ok() ? MemberOf(refreshed.Value().body, "refresh_token") : std::string();
    if (!refreshed.Ok() || refreshed.Value().status != 200 ||
        MemberOf(refreshed.Value().body, "access_token").empty()) {
      state.SkipWithError("the provider refused the refresh");
      break;
    }
    if (!rotated.empty()) refreshToken = rotated;
  }
}
BENCHMARK(BM_ProviderRefreshGrantDirect)->UseRealTime()->Unit(benchmark::kMicrosecond);

long ResidentKilobytes() {
  long pages = 0;
  long resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A host that asks for its token a million times: the resident memory before and after.
void BM_MillionCachedTokensMemory(benchmark::State& state) {
  WebServicesManager& manager = InProcessManager();
  const OAuth2TokenSpec spec(kOAuth2TokenTypeDefault, L"api.read");
  auto ask = [&](int count) {
    for (int call = 0; call < count; ++call) {
      OAuth2Token token;
      if (!manager.GetOAuth2AccessToken(spec, token, nullptr, false)) return false;
      benchmark::DoNotOptimize(token.GetTokenSize());
    }
    return true;
  };
  for (auto _ : state) {
    if (!ask(10000)) {
      state.SkipWithError("no token");
      break;
    }
    const long before = ResidentKilobytes();
    if (!ask(1000000)) {
      state.SkipWithError("no token");
      break;
    }
    const long after = ResidentKilobytes();
    state.counters["rss_before_kB"] = static_cast<double>(before);
    state.counters["rss_after_kB"] = static_cast<double>(after);
    state.counters["growth_kB"] = static_cast<double>(after - before);
  }
}
BENCHMARK(BM_MillionCachedTokensMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

const bool kRatios =
    qzsso_bench::RegisterRatio(ShortProcessRun("BM_FirstTokenInAFreshHost"),
                               ShortProcessRun("BM_BareTokenRequestInAFreshProcess"),
                               "the first token in a fresh host vs a bare request from a fresh process") &&
    qzsso_bench::RegisterRatio(ShortProcessRun("BM_HostProcessGetsOneToken"),
                               ShortProcessRun("BM_ProcessLinkingTheLibrary"),
                               "a host getting one token vs a process linking the library (the difference counts)") &&
    qzsso_bench::RegisterRatio(ShortProcessRun("BM_HostProcessGetsOneToken") + ":cpu_us",
                               ShortProcessRun("BM_ProcessLinkingTheLibrary") + ":cpu_us",
                               "the same, processor time of the processes") &&
    qzsso_bench::RegisterRatio(ShortProcessRun("BM_TestHostProcessGetsOneToken"),
                               ShortProcessRun("BM_ProcessLinkingTheLibrary"),
                               "the test host getting one token vs a process linking the library") &&
    qzsso_bench::RegisterRatio("BM_ForcedRefreshThroughTheLibrary/real_time", "BM_ProviderRefreshGrantDirect/real_time",
                               "a forced refresh through the library vs the provider's refresh grant sent directly");

}  // namespace
