// ID tokens the provider's answer carries in a broken or forged form are refused, and a rotation of
// the provider's keys is followed.
#include "Server/Oidc/IdToken.h"
#include "server-oidc/ProviderTestSupport.h"

namespace QzSSO::Oidc {
namespace {

using IdTokenRefusal = ProviderTest;

TEST_F(IdTokenRefusal, EachAlteredIdTokenFailsTheSignIn) {
  OidcClient& client = Client();
  const struct {
    const char* mode;
    const char* refusal;
  } cases[] = {
      {"tampered", "signature is invalid"},
      {"expired", "expired"},
      {"wrong-audience", "not meant for this client"},
      {"multiple-audiences", "does not trust"},
      {"wrong-issuer", "issuer"},
      {"alg-none", "algorithm \"none\""},
      {"hs256", "algorithm \"HS256\""},
      {"unpublished-key", "no key of the provider fits"},  // even after fetching the key set again
  };
  for (const auto& row : cases) {
    Json::Value body;
    body["mode"] = row.mode;
    mProvider->Control("next-id-token", body);
    const Result<SignIn> signIn = client.PasswordLogin("jane", "jane-password", {});
    ASSERT_FALSE(signIn.Ok()) << row.mode;
    EXPECT_EQ(signIn.Err().code, "provider_error") << row.mode;
    EXPECT_NE(signIn.Err().message.find(row.refusal), std::string::npos) << row.mode << ": " << signIn.Err().message;
  }
  // The same client still signs in once the provider answers properly again.
  EXPECT_EQ(PasswordSignIn(client).claims["sub"].asString(), "jane");
}

TEST_F(IdTokenRefusal, AWrongNonceFailsTheBrowserSignIn) {
  OidcClient& client = Client();
  Json::Value body;
  body["mode"] = "wrong-nonce";
  mProvider->Control("next-id-token", body);
  const Result<BrowserLogin> login = client.BeginBrowserLogin({});
  ASSERT_TRUE(login.Ok()) << login.Err().message;
  const qzsso_test::UserAgentResult browser = mProvider->Browser(login.Value().authorizationUrl, "jane");
  ASSERT_TRUE(browser.ok) << browser.error;
  const Result<SignIn> signIn = client.WaitLogin(login.Value().loginId, std::chrono::seconds(20));
  ASSERT_FALSE(signIn.Ok());
  EXPECT_EQ(signIn.Err().code, "provider_error");
  EXPECT_NE(signIn.Err().message.find("nonce"), std::string::npos) << signIn.Err().message;
}

TEST_F(IdTokenRefusal, KeysAreCachedAndFetchedAgainOnlyAfterARotation) {
  for (const char* clientId : {"qzsso-test", "qzsso-test-es256"}) {
    OidcClient& client = Client(clientId);
    const SignIn before = PasswordSignIn(client);
    ASSERT_FALSE(before.tokens.idToken.empty()) << clientId;
    const Json::Value cached = mProvider->Control("fetches");
    PasswordSignIn(client);
    EXPECT_EQ(mProvider->Control("fetches"), cached) << clientId << ": discovery and keys are kept";

    mProvider->Control("rotate-keys");
    const Result<SignIn> after = client.PasswordLogin("jane", "jane-password", {});
    ASSERT_TRUE(after.Ok()) << clientId << ": " << after.Err().message;
    EXPECT_EQ(after.Value().claims["sub"].asString(), "jane");
    EXPECT_NE(DecodeJws(after.Value().tokens.idToken).Value().kid, DecodeJws(before.tokens.idToken).Value().kid);
    const Json::Value refetched = mProvider->Control("fetches");
    EXPECT_EQ(refetched["jwks"].asInt(), cached["jwks"].asInt() + 1) << clientId;
    EXPECT_EQ(refetched["discovery"].asInt(), cached["discovery"].asInt()) << clientId;
  }
}

}  // namespace
}  // namespace QzSSO::Oidc
