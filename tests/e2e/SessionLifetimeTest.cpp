// The session over time: short-lived tokens renewed by the server without the host noticing, and
// a server killed in the middle of a session, started again by the next call with the session
// taken back from its store.
#include <signal.h>

#include <gtest/gtest.h>

#include <thread>

#include "e2e/E2EProvider.h"
#include "e2e/E2ESession.h"

namespace {

using qzsso_e2e::DesktopSession;
using qzsso_e2e::HostRun;
using qzsso_e2e::TestProvider;

TEST(SessionLifetimeTest, AnExpiredTokenIsRenewedOnTheNextRequest) {
  qzsso_test::ProviderOptions shortLived;
  shortLived.accessTokenTtl = 3;
  TestProvider provider(shortLived);
  DesktopSession session;
  // Tokens count as valid until their last second, so the one held is used until it expires.
  const std::vector<std::string> arguments =
      session.ServerArguments({"--provider-config", provider.WriteConfig(), "--min-validity", "0"});
  const HostRun first = session.RunHost({"login-password:jane:jane-password", "token:api.read"}, arguments);
  ASSERT_EQ(first.exitStatus, 0) << first.output;
  const HostRun cached = session.RunHost({"token:api.read"}, arguments);
  ASSERT_EQ(cached.exitStatus, 0) << cached.output;

  // Past the expiry second itself, in which the server may still hand out the held token.
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  const HostRun renewed = session.RunHost({"token:api.read"}, arguments);
  ASSERT_EQ(renewed.exitStatus, 0) << renewed.output;
  EXPECT_EQ(cached.Value("token_fingerprint"), first.Value("token_fingerprint")) << "still valid: from the cache";
  EXPECT_NE(renewed.Value("token_fingerprint"), first.Value("token_fingerprint")) << "expired: refreshed";
  EXPECT_GT(std::stoll(renewed.Value("expires")), std::stoll(first.Value("expires")));
  EXPECT_EQ(renewed.Value("expired"), "0");
}

TEST(SessionLifetimeTest, AKilledServerIsStartedAgainByTheNextCallWithTheSession) {
  TestProvider provider;
  DesktopSession session;
  const std::vector<std::string> arguments = session.ServerArguments({"--provider-config", provider.WriteConfig()});
  const HostRun signedIn = session.RunHost({"login-password:max:max-password", "server"}, arguments);
  ASSERT_EQ(signedIn.exitStatus, 0) << signedIn.output;
  const pid_t killed = static_cast<pid_t>(std::stol(signedIn.Value("server_pid")));
  ASSERT_GT(killed, 0);
  ASSERT_EQ(kill(killed, SIGKILL), 0);
  // Bounded: the process is gone within a second or two.
  for (int attempt = 0; attempt < 200 && kill(killed, 0) == 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  const HostRun after = session.RunHost({"restore", "whoami", "token:openid", "server"}, arguments);
  ASSERT_EQ(after.exitStatus, 0) << after.output;
  EXPECT_EQ(after.Value("name"), "max");
  EXPECT_NE(after.Value("server_pid"), std::to_string(killed));
}

}  // namespace
