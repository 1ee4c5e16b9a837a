// The text forms of tokens and cookie jars, written and read through the shared library.
#include <string>

#include <benchmark/benchmark.h>

#include <QzSSOServices/NetworkCookie.h>
#include <QzSSOServices/OAuth2Token.h>
#include <QzSSOServices/SSOServicesPrivate.h>

#include "benchmarks/BenchmarkRatios.h"

namespace {

using Quenthal::WebServices::NetworkCookie;
using Quenthal::WebServices::NetworkCookieJar;
using Quenthal::WebServices::OAuth2Token;
using Quenthal::WebServices::OAuth2TokenSpec;

constexpr int kCookiesInJar = 50;

// A token of a realistic size: a 1 KiB text and a two-word scope.
OAuth2Token MakeToken() {
  OAuth2Token token;
  SSOServicesPrivate::Initialize(token, std::wstring(1024, L'k'),
                                 OAuth2TokenSpec(Quenthal::WebServices::kOAuth2TokenTypeDefault, L"read write"));
  return token;
}

void FillJar(NetworkCookieJar& jar) {
  for (int index = 0; index < kCookiesInJar; ++index) {
    NetworkCookie cookie;
    const std::string name = "cookie" + std::to_string(index);
    cookie.SetName(name.c_str());
    cookie.SetValue(std::string(64, 'v').c_str());
    cookie.SetDomain(L".example.com");
    cookie.SetPath(L"/");
    cookie.SetSecure(index % 2 == 0);
    cookie.SetHttpOnly(true);
    cookie.SetExpiryDate(1700000000 + index);
    jar.AddCookie(cookie);
  }
}

void BM_OAuth2TokenToJson(benchmark::State& state) {
  const OAuth2Token token = MakeToken();
  for (auto _ : state) {
    std::string text;
    benchmark::DoNotOptimize(SSOServicesPrivate::OAuth2TokenToJson(token, text));
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_OAuth2TokenToJson);

void BM_JsonToOAuth2Token(benchmark::State& state) {
  std::string text;
  if (!SSOServicesPrivate::OAuth2TokenToJson(MakeToken(), text)) {
    state.SkipWithError("the token cannot be written");
    return;
  }
  for (auto _ : state) {
    OAuth2Token token;
    benchmark::DoNotOptimize(SSOServicesPrivate::JsonToOAuth2Token(text.c_str(), token));
    benchmark::DoNotOptimize(token.GetToken());
  }
}
BENCHMARK(BM_JsonToOAuth2Token);

void BM_NetworkCookieJarToJson(benchmark::State& state) {
  NetworkCookieJar jar;
  FillJar(jar);
  for (auto _ : state) {
    std::string text;
    benchmark::DoNotOptimize(SSOServicesPrivate::NetworkCookieJarToJson(jar, text));
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * kCookiesInJar);
}
BENCHMARK(BM_NetworkCookieJarToJson);

void BM_JsonToNetworkCookieJar(benchmark::State& state) {
  NetworkCookieJar source;
  FillJar(source);
  std::string text;
  if (!SSOServicesPrivate::NetworkCookieJarToJson(source, text)) {
    state.SkipWithError("the jar cannot be written");
    return;
  }
  NetworkCookieJar jar;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SSOServicesPrivate::JsonToNetworkCookieJar(text.c_str(), jar));
    benchmark::DoNotOptimize(jar.GetCookieCount());
  }
  state.SetItemsProcessed(state.iterations() * kCookiesInJar);
}
BENCHMARK(BM_JsonToNetworkCookieJar);

// Reading and writing are expected to cost about the same; a large gap points at one side.
const bool kTokenReadOverWrite =
    qzsso_bench::RegisterRatio("BM_JsonToOAuth2Token", "BM_OAuth2TokenToJson", "token: reading over writing");
const bool kJarReadOverWrite = qzsso_bench::RegisterRatio("BM_JsonToNetworkCookieJar", "BM_NetworkCookieJarToJson",
                                                          "50-cookie jar: reading over writing");

}  // namespace
