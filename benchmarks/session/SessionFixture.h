// What the session benchmarks share: one test provider for the run, a session signed in by
// another host process, this process as a host of it, and bare requests on the server's socket.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QzSSOServices/QzSSOServices.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchmarks/BenchmarkRatios.h"
#include "e2e/E2EProvider.h"
#include "e2e/E2ESession.h"

namespace qzsso_session_bench {

using qzsso_e2e::DesktopSession;
using qzsso_e2e::TestProvider;

inline constexpr int kProcessRepetitions = 9;
// A process that only starts, asks once and ends takes milliseconds, and its start scatters by more
// than the difference being measured: its median needs many more runs.
inline constexpr int kShortProcessRepetitions = 51;

// The name the table gives a repeated benchmark with manual time, under which its median is found.
inline std::string ProcessRun(const std::string& name, int repetitions = kProcessRepetitions) {
  return name + "/iterations:1/repeats:" + std::to_string(repetitions) + "/manual_time";
}
inline std::string ShortProcessRun(const std::string& name) { return ProcessRun(name, kShortProcessRepetitions); }

// One provider for the whole run; sessions are made per benchmark.
inline TestProvider& Provider() {
  static TestProvider provider;
  return provider;
}
inline const std::string& ProviderConfig() {
  static const std::string config = Provider().WriteConfig();
  return config;
}
inline std::vector<std::string> ServerArguments(const DesktopSession& session) {
  return session.ServerArguments({"--provider-config", ProviderConfig()});
}

// A benchmark of whole processes: each repetition one run, its time the one the benchmark sets.
inline void AsRepeatedProcess(benchmark::internal::Benchmark* benchmark) {
  benchmark->UseManualTime()->Iterations(1)->Repetitions(kProcessRepetitions);
}
inline void AsRepeatedShortProcess(benchmark::internal::Benchmark* benchmark) {
  benchmark->UseManualTime()->Iterations(1)->Repetitions(kShortProcessRepetitions)->ReportAggregatesOnly(true);
}

inline void RecordProcess(benchmark::State& state, const qzsso_e2e::HostRun& run) {
  if (run.exitStatus != 0) state.SkipWithError(("host failed: " + run.output).c_str());
  state.SetIterationTime(static_cast<double>(run.elapsed.count()) / 1e6);
}

// A session signed in by another process; the host only takes it over and reads the user. It
// lasts the whole run and is ended after it, so that its server and folders do not outlive it.
inline DesktopSession& SignedInSession() {
  static DesktopSession* const session = [] {
    auto* made = new DesktopSession(DesktopSession::InstalledServerAppParent());
    qzsso_bench::AtEndOfRun([made] { delete made; });
    made->RunHost({"login-password:jane:jane-password"}, ServerArguments(*made));
    return made;
  }();
  return *session;
}

// This process as a host of the signed-in session.
inline Quenthal::WebServices::WebServicesManager& InProcessManager() {
  using namespace Quenthal::WebServices;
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
    // Before the session ends: the plug-in's connection goes first.
    qzsso_bench::AtEndOfRun([] { WebServicesManager::Uninitialize(); });
    return WebServicesManager::GetInstance();
  }();
  return *manager;
}

inline int ConnectTo(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// Writes one request line and reads until the first line feed; "" when that fails.
inline std::string RoundTrip(int fd, const std::string& requestLine) {
  if (write(fd, requestLine.data(), requestLine.size()) != static_cast<ssize_t>(requestLine.size())) return {};
  std::string answer;
  char chunk[4096];
  while (answer.find('\n') == std::string::npos) {
    const ssize_t count = read(fd, chunk, sizeof chunk);
    if (count <= 0) return {};
    answer.append(chunk, static_cast<std::size_t>(count));
  }
  return answer;
}

}  // namespace qzsso_session_bench
