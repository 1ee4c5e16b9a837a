// Stories of the whole server against providers stricter than the test provider's defaults, and
// over https and a proxy: scopes that were not granted, refusals without a body, revocation
// refused, "bearer" in lower case, the proxy environment, and kept-alive connections.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "oidc/ConnectProxyFixture.h"
#include "oidc/OidcProviderFixture.h"

namespace QzSSO::ServerTest {
namespace {

using std::chrono::seconds;

// Sets or removes one environment variable of this process (and so of the servers it starts) for
// the scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : mName(name) {
    if (const char* old = std::getenv(name)) {
      mOld = old;
    }
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (mOld) {
      ::setenv(mName.c_str(), mOld->c_str(), 1);
    } else {
      ::unsetenv(mName.c_str());
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string mName;
  std::optional<std::string> mOld;
};

class ServerProviderStoriesTest : public ::testing::Test {
 protected:
  // extraMembers: more provider.json members (JSON text without braces); httpsProxy: the server's
  // https_proxy environment, without no_proxy, when not empty.
  void Start(const qzsso_test::ProviderOptions& options, const std::string& extraMembers = std::string(),
             const std::string& httpsProxy = std::string()) {
    mProvider = std::make_unique<qzsso_test::OidcProvider>(options);
    std::string members = extraMembers;
    if (options.https) {
      members += std::string(members.empty() ? "" : ", ") + "\"ca_file\": \"" + mProvider->CaFile() + "\"";
    }
    const std::string file =
        mProvider->WriteProviderJson(mEnvironment.config.Path(), "qzsso-test", "openid profile email", members);
    const bool proxied = !httpsProxy.empty();
    ScopedEnvironment proxy("https_proxy", proxied ? httpsProxy.c_str() : std::getenv("https_proxy"));
    ScopedEnvironment noProxy("no_proxy", proxied ? nullptr : std::getenv("no_proxy"));
    ScopedEnvironment noProxyUpper("NO_PROXY", proxied ? nullptr : std::getenv("NO_PROXY"));
    mServer = std::make_unique<ServerProcess>(
        mEnvironment, std::vector<std::string>{"--provider-config", file, "--http-timeout", "5"});
    ASSERT_TRUE(mServer->WaitUntilListening()) << mServer->Log();
    mClient = std::make_unique<LineClient>(mEnvironment.SocketPath());
  }

  Json::Value Call(const std::string& op, const Json::Value& arguments = Json::Value(Json::objectValue)) {
    const std::optional<Json::Value> answer = mClient->Call(op, arguments, seconds(20));
    return answer ? *answer : Json::Value();
  }

  Json::Value SignIn(const std::string& extraScope = std::string()) {
    Json::Value arguments = Args({{"username", "jane"}, {"password", "jane-password"}});
    if (!extraScope.empty()) {
      arguments["scope"] = extraScope;
    }
    return Call("login_password", arguments);
  }

  Json::Value ForcedRefresh(const std::string& scope = std::string()) {
    Json::Value arguments = Args({{"force_refresh", true}});
    if (!scope.empty()) {
      arguments["scope"] = scope;
    }
    return Call("token", arguments);
  }

  int ProviderConnections() const { return mProvider->Control("connections")["connections"].asInt(); }

  ServerEnvironment mEnvironment;
  std::unique_ptr<qzsso_test::OidcProvider> mProvider;
  std::unique_ptr<ServerProcess> mServer;
  std::unique_ptr<LineClient> mClient;
};

// Whether the provider refuses the wider scope (invalid_scope) or quietly answers the narrower one,
// the host hears which scopes a new sign-in must ask for, and that sign-in then gets them.
TEST_F(ServerProviderStoriesTest, AScopeNotGrantedIsNamedAndASignInThatAsksGetsIt) {
  for (const bool keepRefreshScope : {true, false}) {
    SCOPED_TRACE(keepRefreshScope ? "the provider answers the original scopes" : "the provider refuses");
    qzsso_test::ProviderOptions options;
    options.keepRefreshScope = keepRefreshScope;
    Start(options);
    ASSERT_EQ(SignIn()["ok"], true);
    const std::string wider = "openid profile email api.read";
    const Json::Value refused = Call("token", Args({{"scope", wider}}));
    EXPECT_EQ(refused["ok"], false) << refused["scope"];
    EXPECT_EQ(refused["error"], "insufficient_scope") << refused["message"];
    EXPECT_EQ(refused["missing_scopes"], [] {
      Json::Value list(Json::arrayValue);
      list.append("api.read");
      return list;
    }()) << refused["message"];
    EXPECT_FALSE(refused.isMember("access_token"));
    const Json::Value status = Call("status");
    for (const Json::Value& held : status["tokens"]) {
      EXPECT_NE(held["scope"], "api.read email openid profile") << "a token is held for scopes it lacks";
    }
    EXPECT_EQ(status["insufficient_scopes"].size(), 1u);
    EXPECT_EQ(status["insufficient_scopes"][0], "api.read email openid profile");

    ASSERT_EQ(SignIn("api.read")["ok"], true);
    const Json::Value granted = Call("token", Args({{"scope", wider}}));
    ASSERT_EQ(granted["ok"], true) << granted;
    EXPECT_NE(granted["scope"].asString().find("api.read"), std::string::npos);
    EXPECT_EQ(Call("status")["insufficient_scopes"].size(), 0u);
    mClient.reset();
    mServer.reset();
  }
}

TEST_F(ServerProviderStoriesTest, ARefreshRefusedWithAnEmptyBodyEndsTheSession) {
  qzsso_test::ProviderOptions options;
  options.emptyRefreshErrors = true;
  Start(options);
  LineClient watcher(mEnvironment.SocketPath());
  ASSERT_TRUE(watcher.Call("subscribe").has_value());
  ASSERT_EQ(SignIn()["ok"], true);
  mProvider->Control("revoke-refresh-tokens");
  const Json::Value refused = ForcedRefresh();
  EXPECT_EQ(refused["error"], "invalid_grant") << refused;
  EXPECT_EQ(Call("status")["signed_in"], false);
  std::optional<Json::Value> event;
  do {
    event = watcher.NextEvent(seconds(5));
  } while (event && (*event)["event"] != "session_expired");
  ASSERT_TRUE(event.has_value()) << "no session_expired event";
  EXPECT_EQ((*event)["reason"], "invalid_grant");
}

TEST_F(ServerProviderStoriesTest, SignOutSaysWhetherTheProviderRevokedAndStatusRemembersIt) {
  struct Row {
    bool refusePublicRevocation;
    bool revoked;
    const char* revocationError;
  };
  for (const Row& row : {Row{false, true, ""}, Row{true, false, "invalid_client"}}) {
    SCOPED_TRACE(row.revoked ? "revoked" : "refused");
    qzsso_test::ProviderOptions options;
    options.refusePublicRevocation = row.refusePublicRevocation;
    Start(options);
    ASSERT_EQ(SignIn()["ok"], true);
    EXPECT_FALSE(Call("status").isMember("last_sign_out"));
    const Json::Value loggedOut = Call("logout");
    ASSERT_EQ(loggedOut["ok"], true) << loggedOut;
    EXPECT_EQ(loggedOut["revoked"], row.revoked) << loggedOut;
    EXPECT_EQ(loggedOut.get("revocation_error", "").asString(), row.revocationError) << loggedOut;
    const Json::Value status = Call("status");
    EXPECT_EQ(status["signed_in"], false);
    EXPECT_EQ(status["last_sign_out"]["revoked"], row.revoked) << status;
    EXPECT_EQ(status["last_sign_out"].get("revocation_error", "").asString(), row.revocationError);
    EXPECT_GT(status["last_sign_out"]["at"].asInt64(), 0);
    mClient.reset();
    mServer.reset();
  }
}

TEST_F(ServerProviderStoriesTest, ALowerCaseTokenTypeGoesOutAsBearer) {
  qzsso_test::ProviderOptions options;
  options.lowercaseTokenType = true;
  Start(options);
  ASSERT_EQ(SignIn()["ok"], true);
  EXPECT_EQ(Call("token")["token_type"], "Bearer");
  EXPECT_EQ(ForcedRefresh()["token_type"], "Bearer");
}

TEST_F(ServerProviderStoriesTest, OverHttpsRefreshesShareOneConnection) {
  qzsso_test::ProviderOptions options;
  options.https = true;
  Start(options);
  ASSERT_EQ(SignIn()["ok"], true);
  const int before = ProviderConnections();
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(ForcedRefresh()["ok"], true);
  }
  EXPECT_LE(ProviderConnections() - before - 1, 1);
}

// A provider whose certificate is refused has been reached all the same: another try cannot help,
// so the refresh is answered at once instead of after the retry schedule.
TEST_F(ServerProviderStoriesTest, ARefreshRefusedForTheCertificateIsNotRetried) {
  qzsso_test::ProviderOptions options;
  options.https = true;
  Start(options);
  ASSERT_EQ(SignIn()["ok"], true);
  mClient.reset();
  mServer.reset();
  // The same provider without its ca_file: the stored session is taken up, the certificate refused.
  const std::string file =
      mProvider->WriteProviderJson(mEnvironment.config.Path(), "qzsso-test", "openid profile email", "");
  mServer = std::make_unique<ServerProcess>(mEnvironment,
                                            std::vector<std::string>{"--provider-config", file, "--http-timeout", "5"});
  ASSERT_TRUE(mServer->WaitUntilListening()) << mServer->Log();
  mClient = std::make_unique<LineClient>(mEnvironment.SocketPath());
  ASSERT_EQ(Call("status")["signed_in"], true) << mServer->Log();
  const Json::Value refused = ForcedRefresh();
  EXPECT_EQ(refused["error"], "provider_unavailable") << refused;
  EXPECT_NE(refused["message"].asString().find("is not trusted"), std::string::npos) << refused;
  EXPECT_EQ(mServer->Log().find("retry 1 of"), std::string::npos) << mServer->Log();
}

// The proxy from provider.json, and the server's https_proxy environment when there is none.
TEST_F(ServerProviderStoriesTest, AProxyCarriesTheServersProviderTraffic) {
  for (const bool fromEnvironment : {false, true}) {
    SCOPED_TRACE(fromEnvironment ? "https_proxy" : "provider.json");
    qzsso_test::ConnectProxy proxy;
    qzsso_test::ProviderOptions options;
    options.https = true;
    if (fromEnvironment) {
      Start(options, std::string(), proxy.Address());
    } else {
      Start(options, "\"proxy\": \"" + proxy.Address() + "\"");
    }
    ASSERT_EQ(SignIn()["ok"], true) << mServer->Log();
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(ForcedRefresh()["ok"], true);
    }
    const std::string provider = mProvider->Issuer().substr(std::string("https://").size());
    EXPECT_EQ(proxy.Tunnels(), std::vector<std::string>{provider});
    mClient.reset();
    mServer.reset();
  }
}

}  // namespace
}  // namespace QzSSO::ServerTest
