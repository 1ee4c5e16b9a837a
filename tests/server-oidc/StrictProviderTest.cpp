// Providers stricter or terser than the test provider's defaults: grants left out of discovery,
// refusals without an error body, revocation refused for public clients, "bearer" in lower case.
#include "Server/Oidc/TokenResponse.h"
#include "server-oidc/ProviderTestSupport.h"

namespace QzSSO::Oidc {
namespace {

// Turns on one provider setting per fixture and checks how the client copes with that behaviour.
// The template parameter is a pointer to a boolean member of the provider's options, so each alias
// below is a fixture whose provider differs from the default in that setting alone. Tests sign in
// with a password and then refresh or revoke, comparing error codes; two others call the parsing
// functions directly, without a client.
template <bool qzsso_test::ProviderOptions::*kSetting>
class StrictProvider : public ProviderTest {
 protected:
  qzsso_test::ProviderOptions ProviderSettings() const override {
    qzsso_test::ProviderOptions options;
    options.*kSetting = true;
    return options;
  }
};

using GrantsLeftOutOfDiscovery = StrictProvider<&qzsso_test::ProviderOptions::hideGrantsInDiscovery>;
using EmptyRefreshErrors = StrictProvider<&qzsso_test::ProviderOptions::emptyRefreshErrors>;
using PublicRevocationRefused = StrictProvider<&qzsso_test::ProviderOptions::refusePublicRevocation>;
using LowercaseTokenType = StrictProvider<&qzsso_test::ProviderOptions::lowercaseTokenType>;

TEST_F(GrantsLeftOutOfDiscovery, TheConfiguredGrantListReplacesTheDiscoveredOne) {
  struct Row {
    const char* name;
    std::string members;
    std::vector<std::string> flows;
    std::string passwordOutcome;  // "" for a sign-in
  };
  // The configured list replaces the discovered one and is not merged with it: device_code
  // disappears as soon as grant_types_supported is given. Password login works only when the
  // effective list names it.
  const Row rows[] = {
      {"as discovered", "", {"authorization_code", "device_code"}, "flow_unsupported"},
      {"password and refresh named",
       "\"grant_types_supported\": [\"authorization_code\", \"password\", \"refresh_token\"]",
       {"authorization_code", "password", "refresh_token"},
       ""},
      {"only the code grant",
       "\"grant_types_supported\": [\"authorization_code\"]",
       {"authorization_code"},
       "flow_unsupported"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OidcClient& client = Client("qzsso-test", {}, "openid profile email", row.members);
    const ProviderInfo info = client.Describe();
    ASSERT_TRUE(info.discovered) << info.discoveryError;
    // Comparing whole vectors checks the order of the flows as well as their presence.
    EXPECT_EQ(info.flows, row.flows);
    const Result<SignIn> signIn = client.PasswordLogin("jane", "jane-password", {});
    // Success is mapped to an empty string, so one comparison covers both outcomes.
    EXPECT_EQ(signIn.Ok() ? std::string() : signIn.Err().code, row.passwordOutcome);
  }
}

TEST_F(GrantsLeftOutOfDiscovery, AGrantListThatIsNotOneIsRefusedWithTheFile) {
  // One value is a string where a list is due, the other a list holding a number; neither may be
  // quietly ignored.
  for (const char* members : {"\"grant_types_supported\": \"password\"", "\"grant_types_supported\": [1]"}) {
    // The text is parsed directly, and the path is passed along so that the message can name the
    // file to correct.
    const Result<ProviderConfig> config = ParseProviderConfig(
        std::string("{\"issuer\": \"https://id.example.test\", \"client_id\": \"c\", ") + members + "}",
        "/etc/qzsso/provider.json");
    ASSERT_FALSE(config.Ok()) << members;
    EXPECT_NE(config.Err().message.find("/etc/qzsso/provider.json"), std::string::npos);
    EXPECT_NE(config.Err().message.find("grant_types_supported"), std::string::npos);
  }
}

TEST_F(EmptyRefreshErrors, ARefusalWithoutABodyIsARefusedRefreshToken) {
  const Result<TokenSet> refreshed = RefreshAfterTheGrantIsDropped(Client());
  ASSERT_FALSE(refreshed.Ok());
  // The refusal has no body to take a code from, so the client itself must report it as
  // invalid_grant.
  EXPECT_EQ(refreshed.Err().code, "invalid_grant") << refreshed.Err().message;
}

TEST_F(EmptyRefreshErrors, AnUnreachableProviderIsNoRefusal) {
  OidcClient& client = Client();
  const SignIn signIn = PasswordSignIn(client);
  // Stopped after the sign-in, so the refresh token is good and only the connection fails.
  // Reporting invalid_grant here would mistake an outage for a lost session.
  mProvider->Stop();
  const Result<TokenSet> refreshed = client.Refresh(signIn.tokens.refreshToken, {});
  ASSERT_FALSE(refreshed.Ok());
  EXPECT_EQ(refreshed.Err().code, "provider_unavailable");
}

TEST_F(PublicRevocationRefused, TheRefusalCodeComesBackAndTheTokenStaysLive) {
  OidcClient& client = Client();
  const SignIn signIn = PasswordSignIn(client);
  // Revoke returns an empty optional on success, so a value means the provider refused.
  const std::optional<Error> refused = client.Revoke(signIn.tokens.refreshToken, "refresh_token");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->code, "invalid_client");
  // The message may end up in logs or on screen, so it must not contain the token.
  EXPECT_EQ(refused->message.find(signIn.tokens.refreshToken), std::string::npos);
  // Asks the provider itself whether the token is still active, since the client's error alone
  // would not show that. The lambda is called on the spot to build the request body.
  EXPECT_TRUE(mProvider
                  ->Control("refresh-token-active",
                            [&] {
                              Json::Value body(Json::objectValue);
                              body["token"] = signIn.tokens.refreshToken;
                              return body;
                            }())["active"]
                  .asBool());
}

TEST_F(LowercaseTokenType, TokensAreBearerTokensWhateverTheSpelling) {
  OidcClient& client = Client();
  const SignIn signIn = PasswordSignIn(client);
  EXPECT_EQ(signIn.tokens.tokenType, "Bearer");
  const Result<TokenSet> refreshed = client.Refresh(signIn.tokens.refreshToken, {});
  ASSERT_TRUE(refreshed.Ok()) << refreshed.Err().message;
  // Checked after the refresh too, because that response carries a token type of its own.
  EXPECT_EQ(refreshed.Value().tokenType, "Bearer");
}

TEST(TokenTypeTest, BearerIsSpelledOneWayOtherTypesStayAsGiven) {
  const std::pair<const char*, const char*> rows[] = {
      {"bearer", "Bearer"}, {"BEARER", "Bearer"},   {"Bearer", "Bearer"}, {"", "Bearer"},
      {"DPoP", "DPoP"},     {"bearers", "bearers"}, {"bear", "bear"},
  };
  for (const auto& [given, expected] : rows) {
    // Case is ignored but the whole word must match: "bearers" and "bear" stay as given. An empty
    // type counts as Bearer.
    EXPECT_EQ(NormalisedTokenType(given), expected) << given;
  }
}

}  // namespace
}  // namespace QzSSO::Oidc
