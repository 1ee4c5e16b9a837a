// The server process's life: one per name, clean ends, idle exit, and the refusals before it starts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "ServerTestSupport.h"

namespace QzSSO::ServerTest {
namespace {

using std::chrono::seconds;

TEST(ServerLifecycleTest, SecondStartFindsTheFirstAndExitsZero) {
  ServerEnvironment environment;
  ServerProcess first(environment, {});
  ASSERT_TRUE(first.WaitUntilListening()) << first.Log();
  ServerProcess second(environment, {});
  EXPECT_EQ(second.WaitForExit(seconds(20)), std::optional<int>(0)) << second.Log();
  EXPECT_NE(second.Log().find("already running"), std::string::npos) << second.Log();
  LineClient client(environment.SocketPath());
  const std::optional<Json::Value> hello = client.Call("hello");
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ((*hello)["pid"].asInt64(), first.Pid());
}

TEST(ServerLifecycleTest, EveryWayToEndRemovesSocketAndLock) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int how;  // 0 SIGTERM, 1 shutdown request, 2 idle timeout
  };
  const Case cases[] = {
      {"SIGTERM", {}, 0},
      {"shutdown request", {}, 1},
      {"idle timeout", {"--idle-timeout", "1"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerEnvironment environment;
    {
      ServerProcess server(environment, c.arguments);
      ASSERT_TRUE(server.WaitUntilListening()) << server.Log();
      if (c.how == 0) {
        // A connected client does not hold up the end.
        LineClient client(environment.SocketPath());
        ASSERT_TRUE(client.Call("subscribe").has_value());
        server.Terminate();
        EXPECT_TRUE(client.WaitForClose(seconds(10)));
      } else if (c.how == 1) {
        LineClient client(environment.SocketPath());
        const std::optional<Json::Value> answer = client.Call("shutdown");
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ((*answer)["ok"], true);
      }
      EXPECT_EQ(server.WaitForExit(seconds(20)), std::optional<int>(0)) << server.Log();
      EXPECT_FALSE(PathExists(environment.SocketPath()));
      EXPECT_FALSE(PathExists(environment.LockPath()));
    }
    // The name is free again.
    ServerProcess next(environment, {});
    EXPECT_TRUE(next.WaitUntilListening()) << next.Log();
  }
}

TEST(ServerLifecycleTest, ConnectedClientKeepsAnIdleServerAlive) {
  ServerEnvironment environment;
  ServerProcess server(environment, {"--idle-timeout", "1"});
  ASSERT_TRUE(server.WaitUntilListening()) << server.Log();
  {
    LineClient client(environment.SocketPath());
    ASSERT_TRUE(client.Call("subscribe").has_value());
    EXPECT_FALSE(server.WaitForExit(std::chrono::milliseconds(2500)).has_value());
  }
  EXPECT_EQ(server.WaitForExit(seconds(20)), std::optional<int>(0)) << server.Log();
}

TEST(ServerLifecycleTest, RefusesToStartInUnsafeConditions) {
  struct Case {
    const char* name;
    void (*prepare)(const ServerEnvironment&);
    std::vector<std::string> arguments;
    bool allowRoot;
    int exitStatus;
    const char* logged;
  };
  const Case cases[] = {
      {"runtime directory open to others",
       [](const ServerEnvironment& environment) {
         ::mkdir(environment.RuntimeDirectory().c_str(), 0755);
         ::chmod(environment.RuntimeDirectory().c_str(), 0755);
       },
       {},
       true,
       1,
       "open to group or others"},
      {"runtime directory is a link",
       [](const ServerEnvironment& environment) {
         ::symlink(environment.config.Path().c_str(), environment.RuntimeDirectory().c_str());
       },
       {},
       true,
       1,
       "not a directory"},
      {"runtime directory is a file",
       [](const ServerEnvironment& environment) {
         ::close(::open(environment.RuntimeDirectory().c_str(), O_CREAT | O_WRONLY, 0600));
       },
       {},
       true,
       1,
       "not a directory"},
      {"server name reaching outside",
       [](const ServerEnvironment&) {},
       {"--server-name", "../escape"},
       true,
       2,
       "server name is not allowed"},
      {"hidden server name",
       [](const ServerEnvironment&) {},
       {"--server-name", ".hidden"},
       true,
       2,
       "server name is not allowed"},
      {"unknown option", [](const ServerEnvironment&) {}, {"--frobnicate", "1"}, true, 2, "Unknown option"},
      {"idle timeout not a number",
       [](const ServerEnvironment&) {},
       {"--idle-timeout", "10s"},
       true,
       2,
       "--idle-timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerEnvironment environment;
    c.prepare(environment);
    ServerProcess server(environment, c.arguments, c.allowRoot);
    EXPECT_EQ(server.WaitForExit(seconds(20)), std::optional<int>(c.exitStatus)) << server.Log();
    EXPECT_NE(server.Log().find(c.logged), std::string::npos) << server.Log();
    EXPECT_FALSE(PathExists(environment.SocketPath()));
  }
}

TEST(ServerLifecycleTest, RefusesRootWithoutTheOptionAndAForeignRuntimeDirectory) {
  if (!RunningAsRoot()) {
    GTEST_SKIP() << "needs root: the refusal of root, and a directory owned by another user";
  }
  {
    ServerEnvironment environment;
    ServerProcess server(environment, {}, /*addAllowRoot=*/false);
    EXPECT_EQ(server.WaitForExit(seconds(20)), std::optional<int>(1)) << server.Log();
    EXPECT_NE(server.Log().find("--allow-root"), std::string::npos) << server.Log();
    EXPECT_FALSE(PathExists(environment.RuntimeDirectory()));
  }
  {
    ServerEnvironment environment;
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(::mkdir(environment.RuntimeDirectory().c_str(), 0700), 0);
    ASSERT_EQ(::chown(environment.RuntimeDirectory().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ServerProcess server(environment, {});
    EXPECT_EQ(server.WaitForExit(seconds(20)), std::optional<int>(1)) << server.Log();
    EXPECT_NE(server.Log().find("belongs to another user"), std::string::npos) << server.Log();
  }
}

}  // namespace
}  // namespace QzSSO::ServerTest
