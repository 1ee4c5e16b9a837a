// A refresh against the local test provider, against a bare HTTP round trip to the same server, and
// the ID token check that a sign-in or refresh pays on top.
#include <cstdio>
#include <memory>

#include <benchmark/benchmark.h>

#include "Server/Oidc/HttpClient.h"
#include "Server/Oidc/OidcClient.h"
#include "Server/Oidc/Provider.h"
#include "benchmarks/BenchmarkRatios.h"
#include "oidc/OidcProviderFixture.h"

namespace {

using namespace QzSSO::Oidc;

// One provider for the whole run; node starts in about a second.
qzsso_test::OidcProvider& TestProvider() {
  static qzsso_test::OidcProvider provider;
  return provider;
}

ProviderConfig ConfigFor(const std::string& clientId) {
  ProviderConfig config;
  config.issuer = TestProvider().Issuer();
  config.clientId = clientId;
  config.scopes = {"openid", "profile"};
  return config;
}

// The floor: a GET to the same node server that does no OAuth work.
void BM_ProviderHttpRoundTrip(benchmark::State& state) {
  const HttpClient http(std::chrono::milliseconds(5000));
  const std::string url = TestProvider().Issuer() + "/control/fetches";
  for (auto _ : state) {
    Result<HttpResponse> response = http.Get(url);
    if (!response.Ok()) state.SkipWithError(response.Err().message.c_str());
    benchmark::DoNotOptimize(response);
  }
}
BENCHMARK(BM_ProviderHttpRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A refresh with rotation: token request, answer parsed, ID token verified; the next iteration
// uses the rotated refresh token.
void BM_OidcRefresh(benchmark::State& state) {
  OidcClient client(ConfigFor(state.range(0) == 0 ? "qzsso-test" : "qzsso-test-es256"), {});
  Result<SignIn> signIn = client.PasswordLogin("jane", "jane-password", {});
  if (!signIn.Ok()) {
    state.SkipWithError(signIn.Err().message.c_str());
    return;
  }
  std::string refreshToken = signIn.Value().tokens.refreshToken;
  for (auto _ : state) {
    Result<TokenSet> tokens = client.Refresh(refreshToken, {});
    if (!tokens.Ok()) {
      state.SkipWithError(tokens.Err().message.c_str());
      break;
    }
    refreshToken = tokens.Value().refreshToken;
  }
  state.SetLabel(state.range(0) == 0 ? "RS256" : "ES256");
}
BENCHMARK(BM_OidcRefresh)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The ID token check alone, with the key set cached: signature and claims.
void BM_IdTokenValidate(benchmark::State& state) {
  Provider provider(ConfigFor(state.range(0) == 0 ? "qzsso-test" : "qzsso-test-es256"), {});
  OidcClient client(ConfigFor(state.range(0) == 0 ? "qzsso-test" : "qzsso-test-es256"), {});
  Result<SignIn> signIn = client.PasswordLogin("jane", "jane-password", {});
  if (!signIn.Ok()) {
    state.SkipWithError(signIn.Err().message.c_str());
    return;
  }
  const std::string idToken = signIn.Value().tokens.idToken;
  for (auto _ : state) {
    Result<Json::Value> claims = provider.ValidateIdToken(idToken, {});
    if (!claims.Ok()) {
      state.SkipWithError(claims.Err().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(claims);
  }
  state.SetLabel(state.range(0) == 0 ? "RS256" : "ES256");
}
BENCHMARK(BM_IdTokenValidate)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

const bool kRatios = qzsso_bench::RegisterRatio("BM_OidcRefresh/0/real_time", "BM_ProviderHttpRoundTrip/real_time",
                                                "a refresh (RS256) against a bare round trip to the same provider") &&
                     qzsso_bench::RegisterRatio("BM_OidcRefresh/1/real_time", "BM_ProviderHttpRoundTrip/real_time",
                                                "a refresh (ES256) against a bare round trip to the same provider") &&
                     qzsso_bench::RegisterRatio("BM_IdTokenValidate/0/real_time", "BM_ProviderHttpRoundTrip/real_time",
                                                "the ID token check (RS256) against a bare round trip");

}  // namespace
