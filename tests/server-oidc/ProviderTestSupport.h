// A test provider and an OidcClient configured for it, for the tests against the real provider.
#pragma once

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <memory>
#include <string>

#include "Server/Oidc/OidcClient.h"
#include "oidc/OidcProviderFixture.h"

namespace QzSSO::Oidc {

class ProviderTest : public ::testing::Test {
 protected:
  virtual qzsso_test::ProviderOptions ProviderSettings() const { return {}; }

  void SetUp() override {
    mDir = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("qzsso-oidc-%%%%-%%%%");
    boost::filesystem::create_directories(mDir);
    mProvider = std::make_unique<qzsso_test::OidcProvider>(ProviderSettings());
  }
  void TearDown() override {
    mClients.clear();
    mProvider.reset();
    boost::system::error_code ignored;
    boost::filesystem::remove_all(mDir, ignored);
  }

  // A client of the test provider, read from a provider.json as the server reads it.
  // extraMembers: more provider.json members, as JSON text ("\"proxy\": \"...\"").
  OidcClient& Client(const std::string& clientId = "qzsso-test", ClientOptions options = {},
                     const std::string& scopes = "openid profile email", const std::string& extraMembers = {}) {
    const std::string file = mProvider->WriteProviderJson(mDir.string(), clientId, scopes, extraMembers);
    ProviderConfigLocations locations;
    locations.explicitFile = file;
    Result<ProviderConfig> config = LoadProviderConfig(locations);
    EXPECT_TRUE(config.Ok()) << (config.Ok() ? "" : config.Err().message);
    mClients.push_back(std::make_unique<OidcClient>(std::move(config).Value(), options));
    return *mClients.back();
  }

  SignIn PasswordSignIn(OidcClient& client, const std::vector<std::string>& extraScopes = {}) {
    Result<SignIn> signIn = client.PasswordLogin("jane", "jane-password", extraScopes);
    EXPECT_TRUE(signIn.Ok()) << (signIn.Ok() ? "" : signIn.Err().code + ": " + signIn.Err().message);
    return signIn.Ok() ? signIn.Value() : SignIn{};
  }

  // Signs in, has the provider forget every refresh token, and refreshes.
  Result<TokenSet> RefreshAfterTheGrantIsDropped(OidcClient& client) {
    const SignIn signIn = PasswordSignIn(client);
    mProvider->Control("revoke-refresh-tokens");
    return client.Refresh(signIn.tokens.refreshToken, {});
  }

  std::unique_ptr<qzsso_test::OidcProvider> mProvider;
  boost::filesystem::path mDir;
  std::vector<std::unique_ptr<OidcClient>> mClients;
};

}  // namespace QzSSO::Oidc
