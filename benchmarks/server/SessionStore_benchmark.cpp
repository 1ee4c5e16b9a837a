// Where the session is kept, measured: writing it at a sign-in (a fresh item or file) and at a
// refresh (replacing it) in the desktop keyring (gnome-keyring on a private bus) against the 0600
// file; and a whole sign-in and refresh on the socket of a server keeping it in each.
#include <memory>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "Server/Session/FileSessionStore.h"
#include "Server/Session/KeyringSessionStore.h"
#include "benchmarks/BenchmarkRatios.h"
#include "oidc/OidcProviderFixture.h"
#include "server/SecretServiceFixture.h"
#include "server/ServerTestSupport.h"

namespace {

using QzSSO::ServerTest::LineClient;

// Both servers and the directly opened keyring store use this same name, so the two sides of a
// comparison do not differ by it.
constexpr char kServerName[] = "Bench.Server";

// The generation goes into the refresh token alone, so successive records differ there and nowhere
// else: generation 7 gives "rt-7" followed by 40 letters r. The long filler strings keep the
// record's size nearly constant from one write to the next.
QzSSO::Server::SessionRecord SampleRecord(int generation) {
  QzSSO::Server::SessionRecord record;
  record.issuer = "http://127.0.0.1:1/";
  record.clientId = "qzsso-test";
  record.refreshToken = "rt-" + std::to_string(generation) + std::string(40, 'r');
  record.idToken = std::string(900, 'i');
  record.claims["sub"] = "jane";
  record.claims["preferred_username"] = "jane.doe";
  record.claims["email"] = "jane@example.test";
  record.loginTime = 1766520000;
  record.tokens["email openid profile"] =
      QzSSO::Server::HeldToken{std::string(800, 'a'), "Bearer", "openid profile email", 1766520600};
  return record;
}

// One keyring, one provider, and a server keeping sessions in each store, for the whole run.
struct Stores {
  Stores() : keyring(home.Path()) {
    if (!keyring.Problem().empty()) {
      throw std::runtime_error(keyring.Problem());
    }
    // This process writes to the test keyring too, for the store-only figures.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring.Address().c_str(), 1);
    // The provider's settings are written once, into the keyring server's config folder, and both
    // servers are started with that one path. That folder therefore has to last as long as either
    // server.
    const std::string providerFile = provider.WriteProviderJson(keyringServer.config.Path());
    // The bus address and the home folder are the only settings given to one environment and not
    // to the other.
    keyringServer.dbusAddress = keyring.Address();
    keyringServer.home = home.Path();
    keyringServer.serverName = kServerName;
    fileServer.serverName = kServerName;
    for (QzSSO::ServerTest::ServerEnvironment* environment : {&keyringServer, &fileServer}) {
      servers.push_back(std::make_unique<QzSSO::ServerTest::ServerProcess>(
          *environment, std::vector<std::string>{"--provider-config", providerFile}));
      // Waiting here keeps the servers' start-up out of the timed loops. If it fails, the
      // exception unwinds the members already built, including a server started earlier in this
      // loop.
      if (!servers.back()->WaitUntilListening()) {
        throw std::runtime_error("the server did not start: " + servers.back()->Log());
      }
    }
  }
  // The order of these members matters. The keyring is built from this folder's path, so the
  // folder comes first; destruction runs in reverse, so the server processes go before the
  // environments, the provider and the keyring they were given.
  QzSSO::ServerTest::TemporaryFolder home;
  QzSSO::ServerTest::SecretServiceFixture keyring;
  qzsso_test::OidcProvider provider;
  QzSSO::ServerTest::ServerEnvironment keyringServer;
  QzSSO::ServerTest::ServerEnvironment fileServer;
  std::vector<std::unique_ptr<QzSSO::ServerTest::ServerProcess>> servers;
  QzSSO::ServerTest::TemporaryFolder fileFolder;
};

// The set-up happens on the first call and is reused afterwards. If the constructor throws, the
// static stays uninitialised and the next call tries again.
Stores& Shared() {
  static Stores stores;
  return stores;
}

// The issuer and client id passed here are the ones SampleRecord writes. Returning the common base
// type lets the same loop time either store.
std::unique_ptr<QzSSO::Server::SessionStore> StoreFor(bool keyring) {
  if (keyring) {
    return std::make_unique<QzSSO::Server::KeyringSessionStore>(kServerName, "http://127.0.0.1:1/", "qzsso-test",
                                                                std::chrono::milliseconds(3000));
  }
  return std::make_unique<QzSSO::Server::FileSessionStore>(Shared().fileFolder.Path(), "Bench.Server.session");
}

// A sign-in's write: the account has nothing stored (the sign-out before is not timed).
void BM_StoreSignInWrite(benchmark::State& state) {
  const bool keyring = state.range(0) == 1;
  const std::unique_ptr<QzSSO::Server::SessionStore> store = StoreFor(keyring);
  int generation = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string error;
    // The result is ignored on purpose: the first pass may find nothing to remove, and the Save
    // below decides whether the run counts.
    store->Remove(error);
    state.ResumeTiming();
    // Building the record falls inside the timed part, at the same cost for both stores.
    if (!store->Save(SampleRecord(++generation), std::chrono::milliseconds(0), error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetLabel(keyring ? "keyring" : "file");
}
// Arg(0) is the file and Arg(1) the keyring. Real time is used because work done in another
// process would not show in this process's processor time. The iteration count and the real-time
// setting become part of the reported name, which the ratio table at the end must match.
BENCHMARK(BM_StoreSignInWrite)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(100);

// A refresh's write: the stored session is replaced by one with the rotated refresh token.
void BM_StoreRefreshWrite(benchmark::State& state) {
  const bool keyring = state.range(0) == 1;
  const std::unique_ptr<QzSSO::Server::SessionStore> store = StoreFor(keyring);
  int generation = 0;
  std::string error;
  // This untimed write stores generation 1, so the first timed Save, with generation 2, already
  // has something to replace.
  store->Save(SampleRecord(++generation), std::chrono::milliseconds(0), error);
  for (auto _ : state) {
    if (!store->Save(SampleRecord(++generation), std::chrono::milliseconds(0), error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetLabel(keyring ? "keyring" : "file");
}
BENCHMARK(BM_StoreRefreshWrite)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(100);

const QzSSO::ServerTest::ServerEnvironment& ServerFor(bool keyring) {
  return keyring ? Shared().keyringServer : Shared().fileServer;
}

// A password sign-in on the socket, as the host sees it (the sign-out before is not timed).
void BM_ServerSignIn(benchmark::State& state) {
  const bool keyring = state.range(0) == 1;
  // One connection serves the whole loop, so connecting is not part of the figure.
  LineClient client(ServerFor(keyring).SocketPath());
  Json::Value login(Json::objectValue);
  login["username"] = "jane";
  login["password"] = "jane-password";
  for (auto _ : state) {
    state.PauseTiming();
    client.Call("logout", Json::Value(), std::chrono::seconds(20));
    state.ResumeTiming();
    const std::optional<Json::Value> answer = client.Call("login_password", login, std::chrono::seconds(20));
    // The empty answer is tested before it is dereferenced. An answer object without "ok" yields a
    // null value, which differs from true and so also counts as a failure.
    if (!answer || (*answer)["ok"] != true) {
      state.SkipWithError("the sign-in failed");
      break;
    }
  }
  state.SetLabel(keyring ? "keyring" : "file");
}
BENCHMARK(BM_ServerSignIn)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(30);

// Nothing here signs in. The benchmark relies on the session that the last pass of BM_ServerSignIn
// leaves in the same server, so that one has to be registered and run first.
void BM_ServerRefresh(benchmark::State& state) {
  const bool keyring = state.range(0) == 1;
  LineClient client(ServerFor(keyring).SocketPath());
  Json::Value force(Json::objectValue);
  force["force_refresh"] = true;
  for (auto _ : state) {
    const std::optional<Json::Value> answer = client.Call("token", force, std::chrono::seconds(20));
    if (!answer || (*answer)["ok"] != true) {
      state.SkipWithError("the refresh failed");
      break;
    }
  }
  state.SetLabel(keyring ? "keyring" : "file");
}
BENCHMARK(BM_ServerRefresh)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(40);

// The value itself is unimportant; initialising it runs the lambda before main, which registers
// the ratios.
const bool kRatios = [] {
  const struct {
    const char* name;
    const char* iterations;
    const char* meaning;
  } pairs[] = {
      {"BM_StoreSignInWrite", "100", "a sign-in's write: keyring vs file"},
      {"BM_StoreRefreshWrite", "100", "a refresh's write: keyring vs file"},
      {"BM_ServerSignIn", "30", "a sign-in on the socket: keyring server vs file server"},
      {"BM_ServerRefresh", "40", "a refresh on the socket: keyring server vs file server"},
  };
  for (const auto& pair : pairs) {
    // The names must equal the reported ones exactly, as in
    // BM_StoreSignInWrite/1/iterations:100/real_time for the keyring against the same name with /0
    // for the file. Changing an Iterations() call above means changing its count in this table
    // too.
    const std::string suffix = std::string("/iterations:") + pair.iterations + "/real_time";
    qzsso_bench::RegisterRatio(std::string(pair.name) + "/1" + suffix, std::string(pair.name) + "/0" + suffix,
                               pair.meaning);
  }
  return true;
}();

}  // namespace
