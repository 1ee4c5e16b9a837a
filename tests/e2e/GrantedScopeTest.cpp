// A scope the provider did not grant, as a host meets it: the token call fails and the token is
// not available for that set, never a token labelled with scopes it does not carry.
#include <gtest/gtest.h>

#include "e2e/E2EProvider.h"
#include "e2e/E2ESession.h"

namespace {

using qzsso_e2e::DesktopSession;
using qzsso_e2e::HostRun;
using qzsso_e2e::TestProvider;

TEST(GrantedScopeTest, AScopeNotGrantedFailsTheCallAndIsNotAvailable) {
  qzsso_test::ProviderOptions options;
  options.keepRefreshScope = true;  // answers a wider refresh with the original scopes, as some providers do
  TestProvider provider(options);
  DesktopSession session;
  const std::vector<std::string> arguments =
      session.ServerArguments({"--provider-config", provider.WriteConfig("openid profile email")});

  const HostRun refused = session.RunHost({"login-password:jane:jane-password", "!token:openid profile email api.read",
                                           "available:openid profile email api.read"},
                                          arguments);
  ASSERT_EQ(refused.exitStatus, 0) << refused.output;
  EXPECT_TRUE(refused.Has("available=0\n")) << refused.output;
  EXPECT_FALSE(refused.Has("token_length=")) << refused.output;
}

}  // namespace
