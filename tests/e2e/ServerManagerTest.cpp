// The server the plug-in starts: found again by its socket, independent of the host that started
// it, and stopped on request.
#include <gtest/gtest.h>

#include <sstream>

#include "e2e/E2EProvider.h"
#include "e2e/E2ESession.h"

namespace {

using qzsso_e2e::DesktopSession;
using qzsso_e2e::HostRun;

// Fields 4 (parent) and 6 (session) of /proc/<pid>/stat; -1 when the process is gone.
std::pair<long, long> ParentAndSession(long processId) {
  const std::string stat = qzsso_e2e::ReadWholeFile("/proc/" + std::to_string(processId) + "/stat");
  const std::string::size_type nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return {-1, -1};
  std::istringstream fields(stat.substr(nameEnd + 2));
  std::string state;
  long parent = -1, group = -1, session = -1;
  fields >> state >> parent >> group >> session;
  return {parent, session};
}

TEST(ServerManagerTest, TheStartedServerOutlivesItsHostAndStopsOnRequest) {
  qzsso_e2e::TestProvider provider;
  DesktopSession session;
  const std::vector<std::string> arguments = session.ServerArguments({"--provider-config", provider.WriteConfig()});

  const HostRun starter = session.RunHost({"start-server", "server"}, arguments);
  ASSERT_EQ(starter.exitStatus, 0) << starter.output;
  const long serverPid = std::stol(starter.Value("server_pid"));
  ASSERT_GT(serverPid, 0);

  // The host has ended; the server runs on in a session of its own (not the test's, and not as
  // its leader, so it can never take a terminal), and it is nobody's zombie.
  const auto [parent, sessionId] = ParentAndSession(serverPid);
  EXPECT_GT(sessionId, 0);
  EXPECT_NE(sessionId, static_cast<long>(getsid(0)));
  EXPECT_NE(sessionId, serverPid);
  EXPECT_NE(parent, static_cast<long>(getpid()));

  // Another host finds the same server by its socket and starts none of its own.
  const HostRun finder = session.RunHost({"server", "start-server"}, arguments);
  ASSERT_EQ(finder.exitStatus, 0) << finder.output;
  EXPECT_EQ(finder.Value("server_pid"), std::to_string(serverPid));

  const HostRun quitter = session.RunHost({"quit-server"}, arguments);
  EXPECT_EQ(quitter.exitStatus, 0) << quitter.output;
  EXPECT_NE(access(session.SocketPath().c_str(), F_OK), 0) << "the socket is gone with the server";
  const HostRun asker = session.RunHost({"server"}, arguments);
  EXPECT_EQ(asker.exitStatus, 1) << "no server runs any more: " << asker.output;
}

TEST(ServerManagerTest, WithoutAnyClientConfigurationTheDefaultSearchFindsServerAndPlugin) {
  qzsso_e2e::TestProvider provider;
  DesktopSession session("", DesktopSession::ClientConfig::kNone);
  ASSERT_NE(access(session.Path("host/SSOClient.config").c_str(), F_OK), 0);
  const HostRun run = session.RunHost({"login-password:jane:jane-password", "whoami", "server"},
                                      session.ServerArguments({"--provider-config", provider.WriteConfig()}));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.Value("name"), "jane.doe");
}

}  // namespace
