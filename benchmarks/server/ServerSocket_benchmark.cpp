// The server on its socket: a cached token and a ping against a bare Unix-socket round trip, a
// refresh (`token` with force_refresh) against the provider's own refresh grant sent straight to its
// token endpoint over one kept-alive connection, over http and over https (a private CA trusted
// through ca_file), and sixteen clients at once.
#include <curl/curl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "Protocol/Messages.h"
#include "benchmarks/BenchmarkRatios.h"
#include "oidc/OidcProviderFixture.h"
#include "server/ServerTestSupport.h"

namespace {

using QzSSO::ServerTest::LineClient;

qzsso_test::ProviderOptions Transport(bool https) {
  qzsso_test::ProviderOptions options;
  options.https = https;
  return options;
}

// One provider and one server signed in to it, per transport, for the whole run.
struct SignedInServer {
  explicit SignedInServer(bool https) : provider(Transport(https)) {
    const std::string trust = https ? "\"ca_file\": \"" + provider.CaFile() + "\"" : std::string();
    const std::string providerFile =
        provider.WriteProviderJson(environment.config.Path(), "qzsso-test", "openid profile email", trust);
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

SignedInServer& Server(bool https = false) {
  static SignedInServer http(false);
  if (!https) {
    return http;
  }
  static SignedInServer tls(true);
  return tls;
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

void BM_SocketRefresh(benchmark::State& state) {
  const bool https = state.range(0) == 1;
  LineClient client(Server(https).environment.SocketPath());
  Json::Value force(Json::objectValue);
  force["force_refresh"] = true;
  for (auto _ : state) {
    std::optional<Json::Value> answer = client.Call("token", force, std::chrono::seconds(20));
    if (!answer || (*answer)["ok"] != true) {
      state.SkipWithError("the refresh failed");
      break;
    }
  }
  state.SetLabel(https ? "https" : "http");
}
BENCHMARK(BM_SocketRefresh)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(60);

std::size_t Append(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The floor: the token endpoint's own work plus one round trip, on a connection kept alive.
class DirectTokenEndpoint {
 public:
  explicit DirectTokenEndpoint(const qzsso_test::OidcProvider& provider)
      : mCurl(curl_easy_init(), &curl_easy_cleanup), mUrl(provider.Issuer() + "/token"), mCaFile(provider.CaFile()) {}

  // The answer's refresh_token; empty when the grant failed.
  std::string Grant(const std::string& form) {
    std::string answer;
    CURL* curl = mCurl.get();
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, mUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (!mCaFile.empty()) {
      curl_easy_setopt(curl, CURLOPT_CAINFO, mCaFile.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    if (curl_easy_perform(curl) != CURLE_OK) {
      return {};
    }
    Json::Value parsed;
    Json::CharReaderBuilder builder;
    std::istringstream in(answer);
    std::string errors;
    if (!Json::parseFromStream(builder, in, &parsed, &errors)) {
      return {};
    }
    return parsed.get("refresh_token", "").asString();
  }

 private:
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> mCurl;
  std::string mUrl;
  std::string mCaFile;
};

void BM_DirectRefreshGrant(benchmark::State& state) {
  const bool https = state.range(0) == 1;
  DirectTokenEndpoint endpoint(Server(https).provider);
  std::string refreshToken = endpoint.Grant(
      "grant_type=password&client_id=qzsso-test&username=jane&password=jane-password&scope=openid%20profile");
  for (auto _ : state) {
    refreshToken = endpoint.Grant("grant_type=refresh_token&client_id=qzsso-test&refresh_token=" + refreshToken);
    if (refreshToken.empty()) {
      state.SkipWithError("the direct refresh failed");
      break;
    }
  }
  state.SetLabel(https ? "https" : "http");
}
BENCHMARK(BM_DirectRefreshGrant)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(60);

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
const bool kRefreshRatios =
    qzsso_bench::RegisterRatio("BM_SocketRefresh/0/iterations:60/real_time",
                               "BM_DirectRefreshGrant/0/iterations:60/real_time",
                               "a refresh through the socket vs the provider's own refresh grant, http") &&
    qzsso_bench::RegisterRatio("BM_SocketRefresh/1/iterations:60/real_time",
                               "BM_DirectRefreshGrant/1/iterations:60/real_time",
                               "a refresh through the socket vs the provider's own refresh grant, https");

}  // namespace
