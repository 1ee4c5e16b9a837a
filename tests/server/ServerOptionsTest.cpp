// The server's command line: values, their ranges, and what is refused.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "Server/App/Options.h"

namespace QzSSO::Server {
namespace {

TEST(ServerOptionsTest, DefaultsAndGivenValues) {
  auto defaults = ParseOptions({});
  ASSERT_TRUE(std::holds_alternative<ServerOptions>(defaults));
  const ServerOptions& plain = std::get<ServerOptions>(defaults);
  EXPECT_EQ(plain.serverName, "Quenthal.SSO.DefaultServer-v2");
  EXPECT_EQ(plain.idleTimeout.count(), 600);
  EXPECT_EQ(plain.loginTimeout.count(), 300);
  EXPECT_EQ(plain.minValidity.count(), 60);
  EXPECT_EQ(plain.httpTimeout.count(), 10);
  EXPECT_FALSE(plain.allowRoot);
  EXPECT_TRUE(plain.providerConfig.empty());

  auto given = ParseOptions({"--server-name", "Other", "--allow-root", "--idle-timeout", "5", "--login-timeout", "7",
                             "--min-validity", "0", "--http-timeout", "86400", "--provider-config", "/x/p.json"});
  ASSERT_TRUE(std::holds_alternative<ServerOptions>(given)) << std::get<std::string>(given);
  const ServerOptions& options = std::get<ServerOptions>(given);
  EXPECT_EQ(options.serverName, "Other");
  EXPECT_TRUE(options.allowRoot);
  EXPECT_EQ(options.idleTimeout.count(), 5);
  EXPECT_EQ(options.loginTimeout.count(), 7);
  EXPECT_EQ(options.minValidity.count(), 0);
  EXPECT_EQ(options.httpTimeout.count(), 86400);
  EXPECT_EQ(options.providerConfig, "/x/p.json");
}

TEST(ServerOptionsTest, RefusedArgumentsAreNamed) {
  struct Case {
    std::vector<std::string> arguments;
    const char* named;
  };
  const Case cases[] = {
      {{"--idle-timeout"}, "--idle-timeout"},
      {{"--idle-timeout", "0"}, "--idle-timeout"},
      {{"--http-timeout", "86401"}, "--http-timeout"},
      {{"--login-timeout", "-5"}, "--login-timeout"},
      {{"--min-validity", "1e3"}, "--min-validity"},
      {{"--min-validity", ""}, "--min-validity"},
      {{"--idle-timeout", "99999999999999999999"}, "--idle-timeout"},
      {{"--verbose"}, "--verbose"},
      {{"--server-name"}, "--server-name"},
      {{"stray", "argument"}, "stray"},
  };
  for (const Case& c : cases) {
    auto parsed = ParseOptions(c.arguments);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.arguments.front();
    EXPECT_NE(std::get<std::string>(parsed).find(c.named), std::string::npos) << std::get<std::string>(parsed);
  }
}

}  // namespace
}  // namespace QzSSO::Server
