// What a user meets when the provider refuses or is gone: the call fails within its bound with a
// reason the host can show, and the server keeps serving the other hosts.
#include <gtest/gtest.h>

#include "e2e/E2EProvider.h"
#include "e2e/E2ESession.h"

namespace {

using qzsso_e2e::DesktopSession;
using qzsso_e2e::HostRun;
using qzsso_e2e::TestProvider;

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::string::size_type at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

qzsso_test::ProviderOptions NoPasswordGrant() {
  qzsso_test::ProviderOptions options;
  options.passwordGrant = false;
  return options;
}

qzsso_test::ProviderOptions AccessTokensFor(int seconds) {
  qzsso_test::ProviderOptions options;
  options.accessTokenTtl = seconds;
  return options;
}

struct RefusedSignIn {
  const char* name;
  qzsso_test::ProviderOptions providerOptions;
  const char* password;
  bool stopProviderFirst;
  const char* reason;  // in the result text the automated sign-in gives back
};

TEST(FailureStoryTest, ARefusedSignInFailsInTimeWithItsReason) {
  const RefusedSignIn cases[] = {
      {"wrong password", {}, "not-janes-password", false, "access_denied"},
      {"no password grant at the provider", NoPasswordGrant(), "jane-password", false, "flow_unsupported"},
      {"provider gone", {}, "jane-password", true, "provider_unavailable"},
  };
  for (const RefusedSignIn& refused : cases) {
    SCOPED_TRACE(refused.name);
    TestProvider provider(refused.providerOptions);
    DesktopSession session;
    const std::vector<std::string> arguments =
        session.ServerArguments({"--provider-config", provider.WriteConfig(), "--http-timeout", "3"});
    if (refused.stopProviderFirst) provider.Stop();

    const HostRun run =
        session.RunHost({std::string("login-password:jane:") + refused.password, "whoami"}, arguments, 60);
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_TRUE(run.Has("failed login-password")) << run.output;
    EXPECT_NE(run.Value("login_result").find(refused.reason), std::string::npos) << run.output;
    EXPECT_EQ(Occurrences(run.output, refused.password), 0u) << "the password shows up: " << run.output;
    EXPECT_LT(run.elapsed, std::chrono::seconds(15)) << run.output;

    // Nobody is signed in, and the server still answers the next host.
    const HostRun after = session.RunHost({"expect-signed-out", "server"}, arguments, 30);
    EXPECT_EQ(after.exitStatus, 0) << after.output;
  }
}

TEST(FailureStoryTest, AProviderThatStopsAnsweringEndsTokenRequestsInTime) {
  TestProvider provider(AccessTokensFor(2));
  DesktopSession session;
  // Every token is close to its expiry, so each request goes to the provider.
  const std::vector<std::string> arguments = session.ServerArguments(
      {"--provider-config", provider.WriteConfig(), "--http-timeout", "2", "--min-validity", "60"});
  const HostRun signedIn = session.RunHost({"login-password:jane:jane-password", "token:api.read"}, arguments);
  ASSERT_EQ(signedIn.exitStatus, 0) << signedIn.output;

  provider.Stop();
  const HostRun run = session.RunHost({"token:api.read"}, arguments, 60);
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_TRUE(run.Has("failed token:api.read")) << run.output;
  EXPECT_LT(run.elapsed, std::chrono::seconds(15)) << run.output;
  // The session itself is not lost because the provider could not be reached.
  const HostRun still = session.RunHost({"restore", "whoami"}, arguments, 30);
  EXPECT_EQ(still.exitStatus, 0) << still.output;
  EXPECT_EQ(still.Value("name"), "jane.doe");
}

}  // namespace
