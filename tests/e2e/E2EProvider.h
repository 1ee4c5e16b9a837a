// The real test OpenID provider of tests/oidc (oidc-provider on Node, 127.0.0.1, a free port),
// through the server tests' fixture, with the provider.json the server application reads.
#pragma once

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

  // The scripted user agent playing the person in the browser, or at the device page.
  qzsso_test::UserAgentResult Browser(const std::string& address, const std::string& login) const {
    return mProvider.Browser(address, login);
  }
  qzsso_test::UserAgentResult Device(const std::string& address, const std::string& code,
                                     const std::string& login) const {
    return mProvider.Device(address, code, login);
  }

 private:
  qzsso_test::TempDir mScratch;
  qzsso_test::OidcProvider mProvider;
};

}  // namespace qzsso_e2e
