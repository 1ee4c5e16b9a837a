// The real test OpenID provider of tests/oidc (oidc-provider on Node, 127.0.0.1, a free port),
// through the server tests' fixture, with the provider.json the server application reads.
#pragma once

#include <memory>
#include <string>

#include "oidc/OidcProviderFixture.h"
#include "support/TestTree.h"

namespace qzsso_e2e {

class TestProvider {
 public:
  explicit TestProvider(const qzsso_test::ProviderOptions& options = {}) : mProvider(options) {}

  const std::string& Issuer() const { return mProvider.Issuer(); }
  void Stop() { mProvider.Stop(); }
  // An action of the provider's control endpoint, e.g. "revoke-refresh-tokens".
  Json::Value Control(const std::string& action) const { return mProvider.Control(action); }

  // A provider.json for the server; its path.
  std::string WriteConfig(const std::string& scopes = "openid profile email api.read") const {
    return mProvider.WriteProviderJson(mScratch.Path(), "qzsso-test", scopes);
  }

  // A provider.json with more members, given as JSON text ("\"account_url\": \"...\""); its path.
  std::string WriteConfigWith(const std::string& moreMembers,
                              const std::string& scopes = "openid profile email api.read") const {
    const std::string path = mScratch.Path("provider.json");
    qzsso_test::WriteFile(path, "{\"issuer\": \"" + Issuer() + "\", \"client_id\": \"qzsso-test\", \"scopes\": \"" +
                                    scopes + "\"" + (moreMembers.empty() ? "" : ", " + moreMembers) + "}\n");
    return path;
  }

  // The provider's own discovery document, fetched directly.
  Json::Value Discovery() const { return GetJson(Issuer() + "/.well-known/openid-configuration"); }
  Json::Value Control(const std::string& action, const Json::Value& body) const {
    return mProvider.Control(action, body);
  }

  // The scripted user agent playing the person in the browser, or at the device page.
  qzsso_test::UserAgentResult Browser(const std::string& address, const std::string& login, bool abort = false) const {
    return mProvider.Browser(address, login, abort);
  }
  qzsso_test::UserAgentResult Device(const std::string& address, const std::string& code,
                                     const std::string& login) const {
    return mProvider.Device(address, code, login);
  }

 private:
  static Json::Value GetJson(const std::string& url) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    std::string answer;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &qzsso_test::detail::CollectBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
    if (curl_easy_perform(curl.get()) != CURLE_OK) return Json::Value();
    return qzsso_test::detail::ParseJson(answer);
  }

  qzsso_test::TempDir mScratch;
  qzsso_test::OidcProvider mProvider;
};

}  // namespace qzsso_e2e
