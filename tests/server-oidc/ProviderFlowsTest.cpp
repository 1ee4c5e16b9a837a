// Each sign-in flow, refresh, revocation and sign-out against the real test provider, and what
// happens when the provider is down or slow.
#include <atomic>
#include <thread>

#include "Server/Oidc/HttpClient.h"
#include "server-oidc/ProviderTestSupport.h"

namespace QzSSO::Oidc {
namespace {

using ProviderFlows = ProviderTest;

TEST_F(ProviderFlows, DescribeReportsTheDiscoveredProvider) {
  OidcClient& client = Client();
  const ProviderInfo info = client.Describe();
  ASSERT_TRUE(info.discovered) << info.discoveryError;
  EXPECT_EQ(info.issuer, mProvider->Issuer());
  EXPECT_EQ(info.configFile, (mDir / "provider.json").string());
  EXPECT_EQ(info.flows, (std::vector<std::string>{"authorization_code", "device_code", "password", "refresh_token"}));
  EXPECT_TRUE(info.revocation);
  EXPECT_TRUE(info.endSession);
}

TEST_F(ProviderFlows, PasswordSignInGivesTokensAndMergedClaims) {
  OidcClient& client = Client();
  const SignIn signIn = PasswordSignIn(client, {"api.read"});
  EXPECT_EQ(signIn.claims["sub"].asString(), "jane");
  EXPECT_EQ(signIn.claims["iss"].asString(), mProvider->Issuer());
  // The ID token holds only sub; the profile comes from userinfo.
  EXPECT_EQ(signIn.claims["name"].asString(), "Jane Doe");
  EXPECT_EQ(signIn.claims["email"].asString(), "jane@example.test");
  EXPECT_FALSE(signIn.tokens.accessToken.empty());
  EXPECT_FALSE(signIn.tokens.refreshToken.empty());
  EXPECT_EQ(signIn.tokens.tokenType, "Bearer");
  EXPECT_EQ(signIn.tokens.grantedScope, "openid profile email api.read");
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(static_cast<double>(signIn.tokens.expiresAt), static_cast<double>(now + 120), 10.0);
}

TEST_F(ProviderFlows, PasswordSignInRefusedCredentialsNeverEchoThePassword) {
  const Result<SignIn> signIn = Client().PasswordLogin("jane", "wrong-pass-123", {});
  ASSERT_FALSE(signIn.Ok());
  EXPECT_EQ(signIn.Err().code, "access_denied");
  EXPECT_EQ(signIn.Err().message.find("wrong-pass-123"), std::string::npos);
}

TEST_F(ProviderFlows, BrowserSignInWithPkceAndTheLoopbackRedirect) {
  OidcClient& client = Client();
  std::atomic<int> observed{0};
  client.SetLoginObserver([&](const std::string&, const Result<SignIn>& outcome) {
    if (outcome.Ok()) ++observed;
  });
  const Result<BrowserLogin> login = client.BeginBrowserLogin({"api.read"});
  ASSERT_TRUE(login.Ok()) << login.Err().message;
  EXPECT_EQ(login.Value().authorizationUrl.rfind(mProvider->Issuer() + "/auth?", 0), 0u);
  EXPECT_EQ(login.Value().expiresIn, 300);
  EXPECT_EQ(client.WaitLogin(login.Value().loginId, std::chrono::milliseconds(50)).Err().code, "timeout");

  const qzsso_test::UserAgentResult browser = mProvider->Browser(login.Value().authorizationUrl, "jane");
  ASSERT_TRUE(browser.ok) << browser.error;
  EXPECT_EQ(browser.status, 200);
  EXPECT_NE(browser.body.find("signed in"), std::string::npos);

  // Two waiters (two connections of the server) both see the one outcome, observed once before.
  Result<SignIn> other = MakeError("none", "");
  std::thread secondWaiter([&] { other = client.WaitLogin(login.Value().loginId, std::chrono::seconds(20)); });
  const Result<SignIn> signIn = client.WaitLogin(login.Value().loginId, std::chrono::seconds(20));
  secondWaiter.join();
  ASSERT_TRUE(signIn.Ok()) << signIn.Err().code << ": " << signIn.Err().message;
  ASSERT_TRUE(other.Ok());
  EXPECT_EQ(observed.load(), 1);
  EXPECT_EQ(signIn.Value().claims["sub"].asString(), "jane");
  EXPECT_EQ(signIn.Value().claims["preferred_username"].asString(), "jane.doe");
  EXPECT_EQ(signIn.Value().tokens.grantedScope, "openid profile email api.read");
  EXPECT_EQ(client.WaitLogin("another-id", std::chrono::milliseconds(0)).Err().code, "unknown_login");
}

TEST_F(ProviderFlows, BrowserSignInRefusedExpiredOrCancelled) {
  ClientOptions shortLogin;
  shortLogin.loginTimeout = std::chrono::seconds(1);
  OidcClient& client = Client("qzsso-test", shortLogin);

  Result<BrowserLogin> login = client.BeginBrowserLogin({});
  ASSERT_TRUE(login.Ok());
  const Result<SignIn> expired = client.WaitLogin(login.Value().loginId, std::chrono::seconds(10));
  ASSERT_FALSE(expired.Ok());
  EXPECT_EQ(expired.Err().code, "expired");

  OidcClient& patient = Client();
  login = patient.BeginBrowserLogin({});
  ASSERT_TRUE(login.Ok());
  const qzsso_test::UserAgentResult browser = mProvider->Browser(login.Value().authorizationUrl, "jane", true);
  ASSERT_TRUE(browser.ok) << browser.error;
  const Result<SignIn> refused = patient.WaitLogin(login.Value().loginId, std::chrono::seconds(10));
  ASSERT_FALSE(refused.Ok());
  EXPECT_EQ(refused.Err().code, "access_denied");

  // A new login replaces the pending one; a cancelled one's listener answers only with its page.
  const Result<BrowserLogin> first = patient.BeginBrowserLogin({});
  const Result<BrowserLogin> second = patient.BeginBrowserLogin({});
  ASSERT_TRUE(first.Ok() && second.Ok());
  EXPECT_EQ(patient.WaitLogin(first.Value().loginId, std::chrono::milliseconds(0)).Err().code, "unknown_login");
  EXPECT_TRUE(patient.CancelLogin(second.Value().loginId));
  EXPECT_FALSE(patient.CancelLogin(second.Value().loginId));
  const std::string url = second.Value().authorizationUrl;
  const std::string redirect = PercentDecode(url.substr(
      url.find("redirect_uri=") + 13, url.find('&', url.find("redirect_uri=")) - url.find("redirect_uri=") - 13));
  const std::string state =
      url.substr(url.find("state=") + 6, url.find('&', url.find("state=")) - url.find("state=") - 6);
  const Result<HttpResponse> late =
      HttpClient(std::chrono::milliseconds(2000)).Get(redirect + "?code=x&state=" + state);
  ASSERT_TRUE(late.Ok()) << redirect;
  EXPECT_NE(late.Value().body.find("The sign-in was cancelled"), std::string::npos) << late.Value().body;
  EXPECT_EQ(patient.WaitLogin(second.Value().loginId, std::chrono::milliseconds(0)).Err().code, "unknown_login");
}

TEST_F(ProviderFlows, DeviceSignInPollsUntilThePersonConfirms) {
  OidcClient& client = Client();
  const Result<DeviceLogin> login = client.BeginDeviceLogin({});
  ASSERT_TRUE(login.Ok()) << login.Err().message;
  EXPECT_FALSE(login.Value().userCode.empty());
  EXPECT_EQ(login.Value().verificationUri, mProvider->Issuer() + "/device");
  EXPECT_NE(login.Value().verificationUriComplete.find("user_code="), std::string::npos);
  EXPECT_GE(login.Value().interval, 1);
  EXPECT_EQ(login.Value().expiresIn, 120);

  const qzsso_test::UserAgentResult person =
      mProvider->Device(login.Value().verificationUri, login.Value().userCode, "max");
  ASSERT_TRUE(person.ok) << person.error;
  const Result<SignIn> signIn = client.WaitLogin(login.Value().loginId, std::chrono::seconds(30));
  ASSERT_TRUE(signIn.Ok()) << signIn.Err().code << ": " << signIn.Err().message;
  EXPECT_EQ(signIn.Value().claims["sub"].asString(), "max");
  EXPECT_EQ(signIn.Value().claims["name"].asString(), "Max Mustermann");

  const Result<DeviceLogin> refused = client.BeginDeviceLogin({});
  ASSERT_TRUE(refused.Ok());
  ASSERT_TRUE(mProvider->Device(refused.Value().verificationUri, refused.Value().userCode, "max", true).ok);
  const Result<SignIn> denied = client.WaitLogin(refused.Value().loginId, std::chrono::seconds(30));
  ASSERT_FALSE(denied.Ok());
  EXPECT_EQ(denied.Err().code, "access_denied");
}

TEST_F(ProviderFlows, DevicePollingKeepsTheIntervalAndBacksOffOnSlowDown) {
  OidcClient& client = Client();
  Json::Value slowDown;
  slowDown["count"] = 1;
  mProvider->Control("slow-down", slowDown);
  const Result<DeviceLogin> login = client.BeginDeviceLogin({});
  ASSERT_TRUE(login.Ok()) << login.Err().message;
  EXPECT_EQ(login.Value().interval, 1);
  // The person confirms only after the first poll, so that this poll is the one slowed down.
  for (int i = 0; i < 50 && mProvider->Control("device-polls")["polls"].empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(mProvider->Device(login.Value().verificationUri, login.Value().userCode, "jane").ok);
  const Result<SignIn> signIn = client.WaitLogin(login.Value().loginId, std::chrono::seconds(30));
  ASSERT_TRUE(signIn.Ok()) << signIn.Err().code << ": " << signIn.Err().message;

  // The first poll came after the interval and was answered slow_down (the person had not
  // confirmed yet); the next one came at least 5 s later, and it signed in.
  const Json::Value polls = mProvider->Control("device-polls");
  ASSERT_EQ(polls["polls"].size(), 2u) << polls.toStyledString();
  EXPECT_GE(polls["polls"][0].asInt64() - polls["authorized_at"].asInt64(), 950);
  EXPECT_GE(polls["polls"][1].asInt64() - polls["polls"][0].asInt64(), 5950);
}

TEST_F(ProviderFlows, RefreshRotatesAndTheOldRefreshTokenIsThenRefused) {
  OidcClient& client = Client();
  const SignIn signIn = PasswordSignIn(client, {"api.read", "api.write"});
  const Result<TokenSet> narrowed = client.Refresh(signIn.tokens.refreshToken, {"openid", "api.read"});
  ASSERT_TRUE(narrowed.Ok()) << narrowed.Err().message;
  EXPECT_EQ(narrowed.Value().grantedScope, "openid api.read");
  EXPECT_NE(narrowed.Value().accessToken, signIn.tokens.accessToken);
  EXPECT_NE(narrowed.Value().refreshToken, signIn.tokens.refreshToken);  // the provider rotates

  const Result<TokenSet> replayed = client.Refresh(signIn.tokens.refreshToken, {});
  ASSERT_FALSE(replayed.Ok());
  EXPECT_EQ(replayed.Err().code, "invalid_grant");
  EXPECT_EQ(replayed.Err().message.find(signIn.tokens.refreshToken), std::string::npos);
}

TEST_F(ProviderFlows, WorkerThreadsShareOneClientFromTheFirstDiscoveryOn) {
  // The session layer calls from several worker threads at once, also before anything is cached.
  OidcClient& client = Client();
  std::atomic<int> refreshed{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 8; ++i) {
    workers.emplace_back([&] {
      Result<SignIn> signIn = client.PasswordLogin("jane", "jane-password", {});
      if (!signIn.Ok()) return;
      Result<TokenSet> tokens = client.Refresh(signIn.Value().tokens.refreshToken, {});
      if (tokens.Ok() && !tokens.Value().accessToken.empty()) ++refreshed;
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(refreshed.load(), 8);
  EXPECT_EQ(mProvider->Control("fetches")["discovery"].asInt(), 1);
}

TEST_F(ProviderFlows, RefreshAfterTheProviderDroppedTheGrantIsInvalidGrant) {
  const Result<TokenSet> refreshed = RefreshAfterTheGrantIsDropped(Client());
  ASSERT_FALSE(refreshed.Ok());
  EXPECT_EQ(refreshed.Err().code, "invalid_grant");
}

TEST_F(ProviderFlows, SignOutRevokesAtTheProviderAndGivesTheEndSessionAddress) {
  OidcClient& client = Client();
  const SignIn signIn = PasswordSignIn(client);
  Json::Value query;
  query["token"] = signIn.tokens.refreshToken;
  ASSERT_TRUE(mProvider->Control("refresh-token-active", query)["active"].asBool());
  EXPECT_FALSE(client.Revoke(signIn.tokens.refreshToken, "refresh_token").has_value());
  EXPECT_FALSE(mProvider->Control("refresh-token-active", query)["active"].asBool());
  EXPECT_EQ(client.Refresh(signIn.tokens.refreshToken, {}).Err().code, "invalid_grant");

  const std::string endSession = client.EndSessionUrl(signIn.tokens.idToken);
  EXPECT_EQ(endSession.rfind(mProvider->Issuer() + "/session/end?", 0), 0u) << endSession;
  const Parameters parameters = ParseQuery(endSession.substr(endSession.find('?') + 1));
  EXPECT_EQ(FindParameter(parameters, "id_token_hint"), signIn.tokens.idToken);
  EXPECT_EQ(FindParameter(parameters, "client_id"), "qzsso-test");
}

TEST_F(ProviderFlows, AConfidentialClientAuthenticatesWithItsSecret) {
  ProviderConfig config;
  config.issuer = mProvider->Issuer();
  config.clientId = "qzsso-test-confidential";
  config.clientSecret = "confidential-client-secret";
  config.scopes = {"openid", "profile"};
  OidcClient client(config, {});
  const SignIn signIn = PasswordSignIn(client);
  EXPECT_EQ(signIn.claims["name"].asString(), "Jane Doe");
  const Result<TokenSet> refreshed = client.Refresh(signIn.tokens.refreshToken, {});
  ASSERT_TRUE(refreshed.Ok()) << refreshed.Err().message;
  EXPECT_FALSE(client.Revoke(refreshed.Value().refreshToken, "refresh_token").has_value());

  config.clientSecret = "not-the-secret";
  OidcClient impostor(config, {});
  const Result<SignIn> refused = impostor.PasswordLogin("jane", "jane-password", {});
  ASSERT_FALSE(refused.Ok());
  EXPECT_EQ(refused.Err().code, "provider_error");
  EXPECT_NE(refused.Err().message.find("invalid_client"), std::string::npos) << refused.Err().message;
  EXPECT_EQ(refused.Err().message.find("not-the-secret"), std::string::npos);
}

TEST_F(ProviderFlows, ProviderDownGivesClearErrorsAtOnce) {
  OidcClient& client = Client();
  mProvider->Stop();
  const auto start = std::chrono::steady_clock::now();
  const ProviderInfo info = client.Describe();
  EXPECT_FALSE(info.discovered);
  EXPECT_NE(info.discoveryError.find("Cannot reach the provider"), std::string::npos) << info.discoveryError;
  const Result<SignIn> signIn = client.PasswordLogin("jane", "jane-password", {});
  ASSERT_FALSE(signIn.Ok());
  EXPECT_EQ(signIn.Err().code, "provider_unavailable");
  EXPECT_EQ(client.BeginBrowserLogin({}).Err().code, "provider_unavailable");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(ProviderFlows, ASlowProviderTimesOutAndDiscoveryIsRetriedLater) {
  ClientOptions impatient;
  impatient.httpTimeout = std::chrono::milliseconds(500);
  OidcClient& client = Client("qzsso-test", impatient);
  Json::Value delay;
  delay["ms"] = 3000;
  mProvider->Control("delay", delay);
  const auto start = std::chrono::steady_clock::now();
  const ProviderInfo slow = client.Describe();
  EXPECT_FALSE(slow.discovered);
  EXPECT_NE(slow.discoveryError.find("did not answer within 500 ms"), std::string::npos) << slow.discoveryError;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));

  delay["ms"] = 0;
  mProvider->Control("delay", delay);
  EXPECT_TRUE(client.Describe().discovered);

  delay["ms"] = 3000;
  delay["path"] = "/token";
  mProvider->Control("delay", delay);
  const Result<SignIn> signIn = client.PasswordLogin("jane", "jane-password", {});
  ASSERT_FALSE(signIn.Ok());
  EXPECT_EQ(signIn.Err().code, "timeout");
}

TEST(OidcClientIssuer, PlainHttpIssuersOtherThanLoopbackAreRefusedBeforeAnyRequest) {
  ProviderConfig config;
  config.issuer = "http://idp.example";
  config.clientId = "c";
  config.scopes = {"openid"};
  OidcClient client(config, {});
  const ProviderInfo info = client.Describe();
  EXPECT_FALSE(info.discovered);
  EXPECT_NE(info.discoveryError.find("must use https"), std::string::npos) << info.discoveryError;
}

class ProviderWithoutPasswordGrant : public ProviderTest {
 protected:
  qzsso_test::ProviderOptions ProviderSettings() const override {
    qzsso_test::ProviderOptions options;
    options.passwordGrant = false;
    return options;
  }
};

TEST_F(ProviderWithoutPasswordGrant, PasswordSignInNamesTheMissingGrant) {
  const Result<SignIn> signIn = Client().PasswordLogin("jane", "jane-password", {});
  ASSERT_FALSE(signIn.Ok());
  EXPECT_EQ(signIn.Err().code, "flow_unsupported");
  EXPECT_NE(signIn.Err().message.find("\"password\""), std::string::npos) << signIn.Err().message;
}

}  // namespace
}  // namespace QzSSO::Oidc
