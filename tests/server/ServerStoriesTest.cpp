// Stories of the whole server against the real test provider: sign in by each flow, tokens per scope
// set, refresh and rotation, a second client with events, restart, sign-out, and the session ending.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/writer.h>
#include <boost/filesystem.hpp>

#include "Protocol/Messages.h"
#include "ServerTestSupport.h"
#include "oidc/OidcProviderFixture.h"

namespace QzSSO::ServerTest {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

class ServerStoriesTest : public ::testing::Test {
 protected:
  void StartProvider(const qzsso_test::ProviderOptions& options = {}) {
    mProvider = std::make_unique<qzsso_test::OidcProvider>(options);
    mProviderFile = mProvider->WriteProviderJson(mEnvironment.config.Path());
  }
  void StartServer(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"--provider-config", mProviderFile, "--http-timeout", "3"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    mServer.reset();
    mServer = std::make_unique<ServerProcess>(mEnvironment, arguments);
    ASSERT_TRUE(mServer->WaitUntilListening()) << mServer->Log();
  }
  void SetUp() override {
    StartProvider();
    StartServer();
  }

  // The stored refresh token, read as the user the server runs as. The store is written after the
  // answer goes out, so wait (bounded) for one other than `previous`.
  std::string StoredRefreshToken(const std::string& previous = std::string()) const {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::optional<Json::Value> stored = Protocol::ParseObjectLine(ReadFile(mEnvironment.StorePath()));
      if (stored && (*stored)["refresh_token"].isString() && (*stored)["refresh_token"].asString() != previous) {
        return (*stored)["refresh_token"].asString();
      }
      std::this_thread::sleep_for(milliseconds(50));
    }
    return previous;
  }

  bool RefreshTokenActive(const std::string& token) const {
    return mProvider->Control("refresh-token-active", Args({{"token", token}}))["active"].asBool();
  }

  Json::Value PasswordSignIn(LineClient& client, const std::string& extraScope = std::string()) {
    Json::Value arguments = Args({{"username", "jane"}, {"password", "jane-password"}});
    if (!extraScope.empty()) {
      arguments["scope"] = extraScope;
    }
    std::optional<Json::Value> answer = client.Call("login_password", arguments, seconds(20));
    return answer ? *answer : Json::Value();
  }

  // Everything the server wrote to its log must be free of what it guards.
  void ExpectSecretsNotLogged(const std::vector<std::string>& secrets) const {
    const std::string log = mServer->Log();
    for (const std::string& secret : secrets) {
      ASSERT_FALSE(secret.empty());
      EXPECT_EQ(log.find(secret), std::string::npos) << "a secret is in the log";
    }
  }

  ServerEnvironment mEnvironment;
  std::unique_ptr<qzsso_test::OidcProvider> mProvider;
  std::string mProviderFile;
  std::unique_ptr<ServerProcess> mServer;
};

TEST_F(ServerStoriesTest, BrowserSignInIsSeenByASecondClientWithEvents) {
  LineClient watcher(mEnvironment.SocketPath());
  ASSERT_TRUE(watcher.Call("subscribe").has_value());
  LineClient host(mEnvironment.SocketPath());

  const std::optional<Json::Value> begun = host.Call("login_begin", Args({{"flow", "browser"}}), seconds(20));
  ASSERT_TRUE(begun.has_value());
  ASSERT_EQ((*begun)["ok"], true) << *begun;
  const std::string url = (*begun)["authorization_url"].asString();
  EXPECT_EQ(url.rfind(mProvider->Issuer(), 0), 0u) << url;
  EXPECT_GT((*begun)["expires_in"].asInt64(), 0);
  const std::optional<Json::Value> status = watcher.Call("status");
  EXPECT_EQ((*status)["login_pending"], true);

  // The wait is sent before the person signs in, and answered when the browser comes back.
  ASSERT_TRUE(host.Send([&] {
    Json::Value wait = Protocol::MakeRequest("wait-1", "login_wait");
    wait["login_id"] = (*begun)["login_id"];
    wait["timeout_ms"] = 30000;
    return wait;
  }()));
  const qzsso_test::UserAgentResult browser = mProvider->Browser(url, "jane");
  ASSERT_TRUE(browser.ok) << browser.error;
  const std::optional<Json::Value> signedIn = host.ReceiveAnswer(seconds(30));
  ASSERT_TRUE(signedIn.has_value());
  ASSERT_EQ((*signedIn)["ok"], true) << *signedIn;
  EXPECT_EQ((*signedIn)["id"], "wait-1");
  EXPECT_EQ((*signedIn)["signed_in"], true);
  EXPECT_EQ((*signedIn)["claims"]["sub"], "jane");
  EXPECT_EQ((*signedIn)["claims"]["email"], "jane@example.test");

  const std::optional<Json::Value> event = watcher.NextEvent();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ((*event)["event"], "signed_in");
  EXPECT_EQ((*event)["subject"], "jane");
  EXPECT_EQ((*event)["name"], "jane.doe");

  // A login that finished stays readable for a later waiter; the second client sees the session.
  const std::optional<Json::Value> again =
      watcher.Call("login_wait", Args({{"login_id", (*begun)["login_id"]}, {"timeout_ms", 0}}));
  EXPECT_EQ((*again)["signed_in"], true);
  const std::optional<Json::Value> seen = watcher.Call("status");
  EXPECT_EQ((*seen)["signed_in"], true);
  EXPECT_EQ((*seen)["refresh_possible"], true);
  EXPECT_EQ((*seen)["login_pending"], false);
  ASSERT_EQ((*seen)["tokens"].size(), 1u);
  EXPECT_EQ((*seen)["tokens"][0]["scope"], "email openid profile");
  EXPECT_FALSE((*seen)["tokens"][0].isMember("access_token"));

  const std::optional<Json::Value> token = watcher.Call("token");
  ASSERT_EQ((*token)["ok"], true) << *token;
  EXPECT_FALSE((*token)["access_token"].asString().empty());
  EXPECT_EQ((*token)["token_type"], "Bearer");
  ExpectSecretsNotLogged({(*token)["access_token"].asString(), StoredRefreshToken()});
}

// A begin that joins one still starting is answered with it, even when a begin of another flow
// comes in before the first has started.
TEST_F(ServerStoriesTest, ABeginThatJoinedIsAnsweredWhenAnotherFlowBeginsMeanwhile) {
  mProvider->Control("delay", Args({{"ms", 1000}, {"path", "/.well-known"}}));
  LineClient host(mEnvironment.SocketPath());
  std::string lines;
  for (const auto& [id, flow] : {std::pair{"first", "browser"}, {"joiner", "browser"}, {"other", "device"}}) {
    Json::Value begin = Protocol::MakeRequest(id, "login_begin");
    begin["flow"] = flow;
    lines += Protocol::ToLine(begin);
  }
  ASSERT_TRUE(host.SendRaw(lines));  // one read: the three arrive while the first is still starting
  std::map<std::string, Json::Value> answers;
  for (int count = 0; count < 3; ++count) {
    const std::optional<Json::Value> answer = host.ReceiveAnswer(seconds(20));
    ASSERT_TRUE(answer.has_value()) << "answered so far: " << answers.size();
    answers[(*answer)["id"].asString()] = *answer;
  }
  mProvider->Control("delay", Args({{"ms", 0}}));
  EXPECT_EQ(answers["first"]["ok"], true) << answers["first"];
  EXPECT_EQ(answers["joiner"]["joined"], true) << answers["joiner"];
  EXPECT_EQ(answers["joiner"]["login_id"], answers["first"]["login_id"]);
  EXPECT_EQ(answers["other"]["ok"], true) << answers["other"];
  EXPECT_TRUE(answers["other"].isMember("user_code"));
}

TEST_F(ServerStoriesTest, DeviceSignInAndLoginsThatEndWithoutASession) {
  LineClient host(mEnvironment.SocketPath());
  const std::optional<Json::Value> begun = host.Call("login_begin", Args({{"flow", "device"}}), seconds(20));
  ASSERT_EQ((*begun)["ok"], true) << *begun;
  EXPECT_FALSE((*begun)["user_code"].asString().empty());
  EXPECT_GE((*begun)["interval"].asInt64(), 1);

  // A short wait while nobody has entered the code ends in timeout; the login stays pending.
  const std::optional<Json::Value> early =
      host.Call("login_wait", Args({{"login_id", (*begun)["login_id"]}, {"timeout_ms", 200}}));
  EXPECT_EQ((*early)["error"], "timeout");

  Json::Value wait = Protocol::MakeRequest("device-wait", "login_wait");
  wait["login_id"] = (*begun)["login_id"];
  wait["timeout_ms"] = 60000;
  ASSERT_TRUE(host.Send(wait));
  const qzsso_test::UserAgentResult person =
      mProvider->Device((*begun)["verification_uri"].asString(), (*begun)["user_code"].asString(), "max");
  ASSERT_TRUE(person.ok) << person.error;
  const std::optional<Json::Value> signedIn = host.ReceiveAnswer(seconds(60));
  ASSERT_TRUE(signedIn.has_value());
  ASSERT_EQ((*signedIn)["ok"], true) << *signedIn;
  EXPECT_EQ((*signedIn)["claims"]["sub"], "max");

  // A refused browser login and a cancelled one end without touching the session.
  const std::optional<Json::Value> refusedLogin = host.Call("login_begin", Args({{"flow", "browser"}}), seconds(20));
  ASSERT_EQ((*refusedLogin)["ok"], true) << *refusedLogin;
  Json::Value refusedWait = Protocol::MakeRequest("refused-wait", "login_wait");
  refusedWait["login_id"] = (*refusedLogin)["login_id"];
  refusedWait["timeout_ms"] = 30000;
  ASSERT_TRUE(host.Send(refusedWait));
  mProvider->Browser((*refusedLogin)["authorization_url"].asString(), "jane", /*abort=*/true);
  const std::optional<Json::Value> refused = host.ReceiveAnswer(seconds(30));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ((*refused)["error"], "access_denied") << *refused;

  const std::optional<Json::Value> cancelled = host.Call("login_begin", Args({{"flow", "device"}}), seconds(20));
  ASSERT_EQ((*cancelled)["ok"], true) << *cancelled;
  LineClient other(mEnvironment.SocketPath());
  Json::Value otherWait = Protocol::MakeRequest("other-wait", "login_wait");
  otherWait["login_id"] = (*cancelled)["login_id"];
  otherWait["timeout_ms"] = 30000;
  ASSERT_TRUE(other.Send(otherWait));
  ASSERT_TRUE(host.Call("ping").has_value());  // the wait has reached the server
  EXPECT_EQ((*host.Call("login_cancel", Args({{"login_id", (*cancelled)["login_id"]}})))["ok"], true);
  const std::optional<Json::Value> cancelledWait = other.ReceiveAnswer(seconds(10));
  ASSERT_TRUE(cancelledWait.has_value());
  EXPECT_EQ((*cancelledWait)["error"], "unknown_login");
  EXPECT_EQ((*host.Call("login_cancel", Args({{"login_id", (*cancelled)["login_id"]}})))["error"], "unknown_login");

  const std::optional<Json::Value> status = host.Call("status");
  EXPECT_EQ((*status)["claims"]["sub"], "max");
  EXPECT_EQ((*status)["login_pending"], false);
}

TEST_F(ServerStoriesTest, PasswordLoginAndItsRefusals) {
  LineClient host(mEnvironment.SocketPath());
  const std::optional<Json::Value> wrong =
      host.Call("login_password", Args({{"username", "jane"}, {"password", "not-her-password"}}), seconds(20));
  EXPECT_EQ((*wrong)["error"], "access_denied") << *wrong;
  EXPECT_EQ((*wrong)["message"].asString().find("not-her-password"), std::string::npos);

  mProvider->Control("next-id-token", Args({{"mode", "tampered"}}));
  const Json::Value tampered = PasswordSignIn(host);
  EXPECT_EQ(tampered["error"], "provider_error") << tampered;
  EXPECT_EQ((*host.Call("status"))["signed_in"], false);

  const Json::Value signedIn = PasswordSignIn(host);
  ASSERT_EQ(signedIn["ok"], true) << signedIn;
  EXPECT_EQ(signedIn["claims"]["sub"], "jane");
  ExpectSecretsNotLogged({"jane-password", "not-her-password"});

  // A provider that does not offer the grant gets a clear refusal naming it.
  mServer.reset();
  qzsso_test::ProviderOptions withoutPassword;
  withoutPassword.passwordGrant = false;
  StartProvider(withoutPassword);
  StartServer();
  LineClient next(mEnvironment.SocketPath());
  const Json::Value unsupported = PasswordSignIn(next);
  EXPECT_EQ(unsupported["error"], "flow_unsupported") << unsupported;
  EXPECT_NE(unsupported["message"].asString().find("password"), std::string::npos) << unsupported;
}

TEST_F(ServerStoriesTest, TokensPerScopeSetRefreshAndRotation) {
  LineClient host(mEnvironment.SocketPath());
  ASSERT_TRUE(host.Call("subscribe").has_value());
  ASSERT_EQ(PasswordSignIn(host, "api.read")["ok"], true);
  const std::string firstRefreshToken = StoredRefreshToken();

  // The login's own set, named in any order, is the cached token.
  const std::optional<Json::Value> loginSet = host.Call("token", Args({{"scope", "profile api.read openid email"}}));
  const std::optional<Json::Value> sameSet =
      host.Call("token", Args({{"scope", "email email openid profile api.read"}}));
  ASSERT_EQ((*loginSet)["ok"], true) << *loginSet;
  EXPECT_EQ((*sameSet)["access_token"], (*loginSet)["access_token"]);

  // A narrower set is a token of its own, obtained with the refresh token.
  const std::optional<Json::Value> narrow = host.Call("token", Args({{"scope", "openid api.read"}}), seconds(20));
  ASSERT_EQ((*narrow)["ok"], true) << *narrow;
  EXPECT_NE((*narrow)["access_token"], (*loginSet)["access_token"]);
  EXPECT_EQ((*narrow)["scope"], "openid api.read");
  ASSERT_EQ((*host.NextEvent())["event"], "signed_in");
  const std::optional<Json::Value> refreshedEvent = host.NextEvent();
  ASSERT_TRUE(refreshedEvent.has_value());
  EXPECT_EQ((*refreshedEvent)["event"], "token_refreshed");
  EXPECT_EQ((*refreshedEvent)["scope"], "api.read openid");
  EXPECT_EQ((*host.Call("status"))["tokens"].size(), 2u);

  // Tokens live 120 s here: asking for 200 s of validity refreshes before expiry. Each refresh
  // rotates the refresh token; the old one is dead at the provider and the next refresh must use
  // the new one.
  std::string previousAccess = (*loginSet)["access_token"].asString();
  std::string previousRefresh = StoredRefreshToken(firstRefreshToken);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::optional<Json::Value> fresh =
        host.Call("token", Args({{"scope", "openid email profile api.read"}, {"min_validity", 200}}), seconds(20));
    ASSERT_EQ((*fresh)["ok"], true) << *fresh;
    EXPECT_NE((*fresh)["access_token"].asString(), previousAccess);
    const std::string rotated = StoredRefreshToken(previousRefresh);
    EXPECT_NE(rotated, previousRefresh);
    EXPECT_FALSE(RefreshTokenActive(previousRefresh));
    EXPECT_TRUE(RefreshTokenActive(rotated));
    previousAccess = (*fresh)["access_token"].asString();
    previousRefresh = rotated;
  }
  EXPECT_NE(previousRefresh, firstRefreshToken);
  // force_refresh refreshes a token that would still do.
  const std::optional<Json::Value> forced =
      host.Call("token", Args({{"scope", "openid api.read"}, {"force_refresh", true}}), seconds(20));
  ASSERT_EQ((*forced)["ok"], true) << *forced;
  EXPECT_NE((*forced)["access_token"], (*narrow)["access_token"]);
}

// A host that keeps tokens learns of a refresh before it reads the answer that carries the new token,
// on the very connection that asked; every other subscribed connection hears of it too.
TEST_F(ServerStoriesTest, TheEventOfARefreshComesBeforeItsAnswerOnTheConnectionThatAsked) {
  LineClient host(mEnvironment.SocketPath());
  ASSERT_TRUE(host.Call("subscribe").has_value());
  LineClient other(mEnvironment.SocketPath());
  ASSERT_TRUE(other.Call("subscribe").has_value());
  ASSERT_EQ(PasswordSignIn(host)["ok"], true);
  ASSERT_EQ((*host.NextEvent())["event"], "signed_in");
  ASSERT_EQ((*other.NextEvent())["event"], "signed_in");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Json::Value refresh = Protocol::MakeRequest(round, "token");
    refresh["force_refresh"] = true;
    ASSERT_TRUE(host.Send(refresh));
    const std::optional<Json::Value> first = host.Receive(seconds(20));
    const std::optional<Json::Value> second = host.Receive(seconds(20));
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ((*first)["event"], "token_refreshed") << *first;
    EXPECT_EQ((*second)["id"], round) << *second;
    ASSERT_EQ((*second)["ok"], true) << *second;
    EXPECT_EQ((*first)["expires_at"], (*second)["expires_at"]);
    const std::optional<Json::Value> heard = other.NextEvent();
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ(*heard, *first);
  }
}

TEST_F(ServerStoriesTest, ExpiredTokenIsRefreshedAndConcurrentRequestsShareOneRefresh) {
  mServer.reset();
  qzsso_test::ProviderOptions shortLived;
  shortLived.accessTokenTtl = 3;
  StartProvider(shortLived);
  StartServer({"--min-validity", "0"});
  LineClient host(mEnvironment.SocketPath());
  ASSERT_TRUE(host.Call("subscribe").has_value());
  ASSERT_EQ(PasswordSignIn(host)["ok"], true);
  const std::optional<Json::Value> first = host.Call("token");
  ASSERT_EQ((*first)["ok"], true);
  ASSERT_EQ((*host.NextEvent())["event"], "signed_in");
  const std::int64_t expiresAt = (*first)["expires_at"].asInt64();
  // Bounded wait past the token's end, then it must be a new one.
  for (int tick = 0; tick < 100 && std::time(nullptr) <= expiresAt; ++tick) {
    std::this_thread::sleep_for(milliseconds(100));
  }
  const std::optional<Json::Value> after = host.Call("token", Json::Value(), seconds(20));
  ASSERT_EQ((*after)["ok"], true) << *after;
  EXPECT_NE((*after)["access_token"], (*first)["access_token"]);
  EXPECT_GT((*after)["expires_at"].asInt64(), std::time(nullptr));
  ASSERT_EQ((*host.NextEvent())["event"], "token_refreshed");

  // With the provider slow, eight clients asking for a fresh token at once share one refresh,
  // and a cached read is answered while it runs.
  mProvider->Control("delay", Args({{"ms", 1500}, {"path", "/token"}}));
  std::vector<std::unique_ptr<LineClient>> clients;
  for (int index = 0; index < 8; ++index) {
    clients.push_back(std::make_unique<LineClient>(mEnvironment.SocketPath()));
    Json::Value request = Protocol::MakeRequest(index, "token");
    request["force_refresh"] = true;
    ASSERT_TRUE(clients.back()->Send(request));
  }
  LineClient reader(mEnvironment.SocketPath());
  const std::optional<Json::Value> cached = reader.Call("token", Json::Value(), seconds(1));
  ASSERT_TRUE(cached.has_value()) << "a cached read waited for the slow refresh";
  EXPECT_EQ((*cached)["access_token"], (*after)["access_token"]);
  std::string shared;
  for (std::unique_ptr<LineClient>& client : clients) {
    const std::optional<Json::Value> answer = client->ReceiveAnswer(seconds(20));
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ((*answer)["ok"], true) << *answer;
    if (shared.empty()) {
      shared = (*answer)["access_token"].asString();
    }
    EXPECT_EQ((*answer)["access_token"].asString(), shared);
  }
  EXPECT_NE(shared, (*after)["access_token"].asString());
  const std::optional<Json::Value> one = host.NextEvent(seconds(5));
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ((*one)["event"], "token_refreshed");
  EXPECT_FALSE(host.NextEvent(seconds(1)).has_value()) << "more than one refresh ran";
}

TEST_F(ServerStoriesTest, SlowOrStoppedProviderGivesClearErrorsAndKeepsTheSession) {
  LineClient host(mEnvironment.SocketPath());
  ASSERT_EQ(PasswordSignIn(host)["ok"], true);
  mProvider->Control("delay", Args({{"ms", 6000}, {"path", "/token"}}));
  const std::optional<Json::Value> slow = host.Call("token", Args({{"force_refresh", true}}), seconds(20));
  ASSERT_TRUE(slow.has_value());
  EXPECT_EQ((*slow)["error"], "timeout") << *slow;
  mProvider->Control("delay", Args({{"ms", 0}}));

  mProvider->Stop();
  const std::optional<Json::Value> down = host.Call("token", Args({{"force_refresh", true}}), seconds(20));
  ASSERT_TRUE(down.has_value());
  EXPECT_EQ((*down)["ok"], false);
  EXPECT_FALSE((*down)["message"].asString().empty());
  const std::optional<Json::Value> status = host.Call("status");
  EXPECT_EQ((*status)["signed_in"], true);
}

TEST_F(ServerStoriesTest, SignOutRevokesAndForgets) {
  LineClient watcher(mEnvironment.SocketPath());
  ASSERT_TRUE(watcher.Call("subscribe").has_value());
  LineClient host(mEnvironment.SocketPath());
  ASSERT_EQ(PasswordSignIn(host)["ok"], true);
  const std::string refreshToken = StoredRefreshToken();
  ASSERT_TRUE(RefreshTokenActive(refreshToken));
  const std::optional<Json::Value> token = host.Call("token");

  const std::optional<Json::Value> out = host.Call("logout", Json::Value(), seconds(20));
  ASSERT_EQ((*out)["ok"], true) << *out;
  EXPECT_EQ((*out)["end_session_url"].asString().rfind(mProvider->Issuer(), 0), 0u) << *out;
  EXPECT_FALSE(RefreshTokenActive(refreshToken));
  EXPECT_FALSE(PathExists(mEnvironment.StorePath()));
  EXPECT_EQ((*watcher.NextEvent())["event"], "signed_in");
  const std::optional<Json::Value> event = watcher.NextEvent();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ((*event)["event"], "signed_out");
  EXPECT_EQ((*event)["reason"], "logout");
  EXPECT_EQ((*host.Call("token"))["error"], "not_signed_in");
  EXPECT_EQ((*host.Call("status"))["signed_in"], false);
  ExpectSecretsNotLogged({refreshToken, (*token)["access_token"].asString()});
}

TEST_F(ServerStoriesTest, RefusedRefreshTokenEndsTheSession) {
  LineClient watcher(mEnvironment.SocketPath());
  ASSERT_TRUE(watcher.Call("subscribe").has_value());
  LineClient host(mEnvironment.SocketPath());
  ASSERT_EQ(PasswordSignIn(host)["ok"], true);
  ASSERT_EQ((*watcher.NextEvent())["event"], "signed_in");
  mProvider->Control("revoke-refresh-tokens");
  const std::optional<Json::Value> refused = host.Call("token", Args({{"force_refresh", true}}), seconds(20));
  EXPECT_EQ((*refused)["error"], "invalid_grant") << *refused;
  const std::optional<Json::Value> event = watcher.NextEvent();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ((*event)["event"], "session_expired");
  EXPECT_EQ((*event)["reason"], "invalid_grant");
  EXPECT_EQ((*host.Call("status"))["signed_in"], false);
  EXPECT_FALSE(PathExists(mEnvironment.StorePath()));
}

TEST_F(ServerStoriesTest, ServerStoppedDuringARefreshKeepsTheRotatedToken) {
  LineClient host(mEnvironment.SocketPath());
  ASSERT_EQ(PasswordSignIn(host)["ok"], true);
  const std::string before = StoredRefreshToken();
  mProvider->Control("delay", Args({{"ms", 1500}, {"path", "/token"}}));
  Json::Value refresh = Protocol::MakeRequest("refresh", "token");
  refresh["force_refresh"] = true;
  ASSERT_TRUE(host.Send(refresh));
  ASSERT_TRUE(host.Call("ping").has_value());  // the refresh has been dispatched
  mServer->Terminate();
  ASSERT_EQ(mServer->WaitForExit(seconds(20)), std::optional<int>(0)) << mServer->Log();
  mProvider->Control("delay", Args({{"ms", 0}}));
  // The provider has rotated the token; the store must hold the new one, not the consumed one.
  const std::string after = StoredRefreshToken(before);
  EXPECT_NE(after, before);
  EXPECT_TRUE(RefreshTokenActive(after));
  EXPECT_FALSE(RefreshTokenActive(before));
}

// The provider has rotated the refresh token by the time the server refuses the answer's ID token
// (or cannot fetch the keys to check it): the session must go on with the new refresh token, since
// the old one is consumed and using it again ends the grant.
TEST_F(ServerStoriesTest, ARefreshWhoseIdTokenIsRefusedKeepsTheRotatedRefreshToken) {
  LineClient host(mEnvironment.SocketPath());
  ASSERT_EQ(PasswordSignIn(host)["ok"], true);
  const std::string signedIn = StoredRefreshToken();

  mProvider->Control("next-id-token", Args({{"mode", "tampered"}}));
  const std::optional<Json::Value> refused = host.Call("token", Args({{"force_refresh", true}}), seconds(20));
  EXPECT_EQ((*refused)["error"], "provider_error") << *refused;
  EXPECT_FALSE((*refused).isMember("access_token"));
  const std::string rotated = StoredRefreshToken(signedIn);
  EXPECT_NE(rotated, signedIn);
  EXPECT_TRUE(RefreshTokenActive(rotated));
  const std::optional<Json::Value> next = host.Call("token", Args({{"force_refresh", true}}), seconds(20));
  ASSERT_EQ((*next)["ok"], true) << *next;

  // New signing keys, and fetching the key set fails (twice, since libcurl itself tries once more
  // when a kept connection closes unanswered): the retry must use the token that the refresh before
  // it rotated.
  mProvider->Control("rotate-keys");
  mProvider->Control("drop", Args({{"count", 2}, {"path", "/jwks"}}));
  const std::optional<Json::Value> retried = host.Call("token", Args({{"force_refresh", true}}), seconds(20));
  ASSERT_EQ((*retried)["ok"], true) << *retried;
  EXPECT_EQ(mProvider->Control("drop", Args({{"count", 0}}))["dropped"], 2);
  EXPECT_EQ((*host.Call("status"))["signed_in"], true);
}

// Whole numbers beyond 64 bits in a token answer: the lifetime is read as the longest one kept,
// on the worker that signs in as on the loop that refreshes.
TEST_F(ServerStoriesTest, ATokenLifetimeBeyondAnyIntegerIsTakenAsTheLongest) {
  const double tenYears = 10.0 * 365 * 86400;
  Json::Value members(Json::objectValue);
  members["expires_in"] = 1e19;  // the provider writes it out in digits, past the largest Int64
  LineClient host(mEnvironment.SocketPath());
  mProvider->Control("next-token-members", Args({{"members", members}}));
  ASSERT_EQ(PasswordSignIn(host)["ok"], true) << mServer->Log();
  const std::optional<Json::Value> signedIn = host.Call("token");
  ASSERT_TRUE(signedIn.has_value()) << mServer->Log();
  EXPECT_NEAR(static_cast<double>((*signedIn)["expires_at"].asInt64() - std::time(nullptr)), tenYears, 60);

  mProvider->Control("next-token-members", Args({{"members", members}}));
  const std::optional<Json::Value> refreshed = host.Call("token", Args({{"force_refresh", true}}), seconds(20));
  ASSERT_TRUE(refreshed.has_value()) << mServer->Log();
  ASSERT_EQ((*refreshed)["ok"], true) << *refreshed;
  EXPECT_NEAR(static_cast<double>((*refreshed)["expires_at"].asInt64() - std::time(nullptr)), tenYears, 60);
}

TEST_F(ServerStoriesTest, RestartRestoresTheSessionUnlessTheStoreIsOpenToOthers) {
  {
    LineClient host(mEnvironment.SocketPath());
    ASSERT_EQ(PasswordSignIn(host)["ok"], true);
  }
  ASSERT_FALSE(StoredRefreshToken().empty());
  struct stat status {};
  ASSERT_EQ(::stat(mEnvironment.StorePath().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(mEnvironment.StoreDirectory().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  StartServer();
  {
    LineClient host(mEnvironment.SocketPath());
    const std::optional<Json::Value> restored = host.Call("status");
    EXPECT_EQ((*restored)["signed_in"], true) << mServer->Log();
    EXPECT_EQ((*restored)["claims"]["sub"], "jane");
    const std::optional<Json::Value> refreshed = host.Call("token", Args({{"force_refresh", true}}), seconds(20));
    EXPECT_EQ((*refreshed)["ok"], true) << *refreshed;
  }

  mServer.reset();
  ASSERT_EQ(::chmod(mEnvironment.StorePath().c_str(), 0644), 0);
  StartServer();
  LineClient host(mEnvironment.SocketPath());
  EXPECT_EQ((*host.Call("status"))["signed_in"], false);
  EXPECT_NE(mServer->Log().find("not trusted"), std::string::npos) << mServer->Log();
  EXPECT_TRUE(PathExists(mEnvironment.StorePath() + ".rejected"));
}

TEST_F(ServerStoriesTest, WithoutASessionBusTheFileKeepsTheSessionAndStatusSaysWhy) {
  LineClient host(mEnvironment.SocketPath());
  const std::optional<Json::Value> before = host.Call("status");
  EXPECT_EQ((*before)["store"], "file") << *before;
  EXPECT_NE((*before)["store_reason"].asString().find("D-Bus"), std::string::npos) << *before;
  ASSERT_EQ(PasswordSignIn(host)["ok"], true);
  EXPECT_EQ((*host.Call("status"))["store"], "file");
  EXPECT_FALSE(StoredRefreshToken().empty());
}

TEST_F(ServerStoriesTest, AKeyringAskedForWithoutAKeyringWritesNothingAndSaysMemory) {
  mProviderFile = mEnvironment.config.Path() + "/keyring-provider.json";
  std::ofstream(mProviderFile) << "{\"issuer\": \"" << mProvider->Issuer()
                               << "\", \"client_id\": \"qzsso-test\", \"store\": \"keyring\"}\n";
  StartServer();
  {
    LineClient host(mEnvironment.SocketPath());
    const std::optional<Json::Value> before = host.Call("status");
    EXPECT_EQ((*before)["store"], "memory") << *before;
    EXPECT_NE((*before)["store_reason"].asString().find("provider.json asks for the keyring"), std::string::npos)
        << *before;
    ASSERT_EQ(PasswordSignIn(host)["ok"], true);
    const std::optional<Json::Value> token = host.Call("token", Args({{"force_refresh", true}}), seconds(20));
    EXPECT_EQ((*token)["ok"], true) << *token;
    EXPECT_EQ((*host.Call("status"))["store"], "memory");
  }
  mServer.reset();
  EXPECT_FALSE(PathExists(mEnvironment.StoreDirectory()) && !boost::filesystem::is_empty(mEnvironment.StoreDirectory()))
      << "a session file was written";
  // Memory only: a new server has nothing to restore.
  StartServer();
  LineClient host(mEnvironment.SocketPath());
  EXPECT_EQ((*host.Call("status"))["signed_in"], false);
}

}  // namespace
}  // namespace QzSSO::ServerTest
