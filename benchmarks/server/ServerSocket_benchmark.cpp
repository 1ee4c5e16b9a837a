// The server on its socket: a cached token and a ping against a bare Unix-socket round trip, a
// refresh against the local provider, and sixteen clients at once.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "Protocol/Messages.h"
#include "benchmarks/BenchmarkRatios.h"
#include "oidc/OidcProviderFixture.h"
#include "server/ServerTestSupport.h"

namespace {

using QzSSO::ServerTest::LineClient;

// One provider and one signed-in server for the whole run.
struct SignedInServer {
  SignedInServer() : provider() {
    const std::string providerFile = provider.WriteProviderJson(environment.config.Path());
    server = std::make_unique<QzSSO::ServerTest::ServerProcess>(
        environment, std::vector<std::string>{"--provider-config", providerFile});
    if (!server->WaitUntilListening()) {
      throw std::runtime_error("the server did not start: " + server->Log());
    }
    LineClient client(environment.SocketPath());
    Json::Value login(Json::objectValue);
    login["username"] = "jane";
    login["password"] = "jane-password";
    const std::optional<Json::Value> answer = client.Call("login_password", login, std::chrono::seconds(20));
    if (!answer || (*answer)["ok"] != true) {
      throw std::runtime_error("the benchmark's sign-in failed");
    }
  }
  QzSSO::ServerTest::ServerEnvironment environment;
  qzsso_test::OidcProvider provider;
  std::unique_ptr<QzSSO::ServerTest::ServerProcess> server;
};

SignedInServer& Server() {
  static SignedInServer server;
  return server;
}

// The reference: a thread that echoes each line back on a Unix socket, with nothing in between.
class EchoServer {
 public:
  EchoServer() {
    mPath = mFolder.Path() + "/echo.sock";
    mListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", mPath.c_str());
    ::bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(mListener, 4);
    mThread = std::thread([this] {
      const int connection = ::accept(mListener, nullptr, nullptr);
      char buffer[65536];
      for (ssize_t count; (count = ::read(connection, buffer, sizeof(buffer))) > 0;) {
        if (::write(connection, buffer, static_cast<std::size_t>(count)) != count) {
          break;
        }
      }
      ::close(connection);
    });
  }
  ~EchoServer() {
    ::shutdown(mListener, SHUT_RDWR);
    mThread.join();
    ::close(mListener);
  }
  const std::string& Path() const { return mPath; }

 private:
  QzSSO::ServerTest::TemporaryFolder mFolder;
  std::string mPath;
  int mListener = -1;
  std::thread mThread;
};

void BM_BareSocketRoundTrip(benchmark::State& state) {
  EchoServer echo;
  LineClient client(echo.Path());
  const Json::Value request = QzSSO::Protocol::MakeRequest(1, "token");
  for (auto _ : state) {
    client.Send(request);
    std::optional<Json::Value> answer = client.Receive();
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_BareSocketRoundTrip)->UseRealTime();

void BM_ServerPing(benchmark::State& state) {
  LineClient client(Server().environment.SocketPath());
  for (auto _ : state) {
    std::optional<Json::Value> answer = client.Call("ping");
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_ServerPing)->UseRealTime();

void BM_CachedToken(benchmark::State& state) {
  LineClient client(Server().environment.SocketPath());
  for (auto _ : state) {
    std::optional<Json::Value> answer = client.Call("token");
    if (!answer || (*answer)["ok"] != true) {
      state.SkipWithError("no cached token");
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_CachedToken)->UseRealTime();

void BM_RefreshAgainstLocalProvider(benchmark::State& state) {
  LineClient client(Server().environment.SocketPath());
  Json::Value force(Json::objectValue);
  force["force_refresh"] = true;
  for (auto _ : state) {
    std::optional<Json::Value> answer = client.Call("token", force, std::chrono::seconds(20));
    if (!answer || (*answer)["ok"] != true) {
      state.SkipWithError("the refresh failed");
      break;
    }
  }
}
BENCHMARK(BM_RefreshAgainstLocalProvider)->UseRealTime()->Iterations(40);

// Each of sixteen threads has its own connection; items are answered token requests.
void BM_SixteenClientsCachedToken(benchmark::State& state) {
  LineClient client(Server().environment.SocketPath());
  for (auto _ : state) {
    std::optional<Json::Value> answer = client.Call("token");
    if (!answer || (*answer)["ok"] != true) {
      state.SkipWithError("no answer");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SixteenClientsCachedToken)->UseRealTime()->Threads(16);

const bool kCachedRatio = qzsso_bench::RegisterRatio("BM_CachedToken/real_time", "BM_BareSocketRoundTrip/real_time",
                                                     "cached token on the server vs a bare socket round trip");
const bool kPingRatio = qzsso_bench::RegisterRatio("BM_ServerPing/real_time", "BM_BareSocketRoundTrip/real_time",
                                                   "ping on the server vs a bare socket round trip");

}  // namespace
