// A server a service manager started on its socket (systemd's socket activation, as the user units
// do it): the manager made the socket and listens on it, so the socket's peer credentials name the
// manager, not the server. Stopping and ending a frozen server must reach the server, and the
// manager, which holds every service of the user, must live on.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "e2e/E2EProvider.h"
#include "e2e/E2ESession.h"

namespace {

using qzsso_e2e::BackgroundHost;
using qzsso_e2e::DesktopSession;
using qzsso_e2e::HostRun;
using qzsso_e2e::TestProvider;

// The state letter of /proc/<pid>/stat: 'T' stopped, 'Z' ended but not reaped; ' ' when gone.
char ProcessState(pid_t process) {
  std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
  std::string text;
  std::getline(stat, text);
  const std::string::size_type name = text.rfind(')');
  return name == std::string::npos || name + 2 >= text.size() ? ' ' : text[name + 2];
}

bool Ended(pid_t process) {
  const char state = ProcessState(process);
  return state == ' ' || state == 'Z' || state == 'X';
}

// Bounded: a killed process ends within a second or two.
bool EndsSoon(pid_t process) {
  for (int attempt = 0; attempt < 300 && !Ended(process); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Ended(process);
}

class ActivatedServerTest : public ::testing::Test {
 protected:
  void SetUp() override { StartManager(true); }
  // reap: the manager reaps a server that ended, else it leaves it a zombie.
  void StartManager(bool reap) {
    TearDown();
    std::string command =
        "exec env" + mSession.Environment() + " python3 " +
        qzsso_test::ShellQuote(std::string(QZSSO_E2E_SOURCE_DIR) + "/tests/e2e/scripts/socket_manager.py") + " " +
        qzsso_test::ShellQuote(mSession.SocketPath()) + " 90 " + (reap ? "reap " : "keep ") +
        qzsso_test::ShellQuote(mSession.Path("server.log")) + " " +
        qzsso_test::ShellQuote(qzsso_e2e::InstalledServerApp() + "/Contents/MacOS/QzSSO-v2");
    for (const std::string& argument : mArguments) command += " " + qzsso_test::ShellQuote(argument);
    mManager = std::make_unique<BackgroundHost>(command);
    const std::string manager = mManager->WaitForLine("manager ", std::chrono::seconds(20));
    ASSERT_FALSE(manager.empty());
    mManagerPid = static_cast<pid_t>(std::stol(manager));
  }
  // The manager first, so that it starts no more servers; its servers hold its socket, which is
  // removed here, as the manager would.
  void TearDown() override {
    if (mManagerPid > 0) kill(mManagerPid, SIGCONT);
    mManager.reset();
    mManagerPid = 0;
    for (pid_t process : mServers) {
      kill(process, SIGCONT);
      kill(process, SIGTERM);
    }
    mServers.clear();
    ::unlink(mSession.SocketPath().c_str());
  }

  // The next server the manager started.
  pid_t StartedServer() {
    const std::string server = mManager->WaitForLine("server ", std::chrono::seconds(20));
    if (server.empty()) return 0;
    mServers.push_back(static_cast<pid_t>(std::stol(server)));
    return mServers.back();
  }

  TestProvider mProvider;
  DesktopSession mSession;
  std::vector<std::string> mArguments = mSession.ServerArguments({"--provider-config", mProvider.WriteConfig()});
  std::unique_ptr<BackgroundHost> mManager;
  pid_t mManagerPid = 0;
  std::vector<pid_t> mServers;
};

TEST_F(ActivatedServerTest, FreezeSSOServerProcessStopsTheServerNotTheManager) {
  const HostRun run = mSession.RunHost({"kill-timeout:0", "freeze"}, mArguments);
  const pid_t server = StartedServer();
  ASSERT_GT(server, 0) << run.output;
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(ProcessState(mManagerPid), 'T') << "the service manager was stopped";
  EXPECT_EQ(ProcessState(server), 'T') << "the server runs on";
}

TEST_F(ActivatedServerTest, AFrozenServerIsEndedAndTheManagerStartsTheNextOne) {
  const HostRun first = mSession.RunHost({"server"}, mArguments);
  const pid_t server = StartedServer();
  ASSERT_GT(server, 0) << first.output;
  ASSERT_EQ(first.exitStatus, 0) << first.output;
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  // The first question is left unanswered and ends the server; the second reaches the next one.
  const HostRun run = mSession.RunHost({"kill-timeout:1", "!server", "server"}, mArguments);
  EXPECT_TRUE(EndsSoon(server)) << "the frozen server was not ended\n" << run.output;
  EXPECT_FALSE(Ended(mManagerPid)) << "the service manager was ended\n" << run.output;
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_GT(StartedServer(), 0) << "the manager started the next server";
}

// The connection that made the manager start the server was made before the server listened: it
// learns the server's process from the server's answer.
TEST_F(ActivatedServerTest, TheHostWhoseConnectionStartedTheServerEndsItWhenItFreezes) {
  const std::string gate = mSession.Path("gate-stopped");
  BackgroundHost host(
      mSession.HostCommand({"kill-timeout:1", "server", "wait-file:" + gate + ":60", "!server", "server"}, mArguments));
  ASSERT_FALSE(host.WaitForLine("ok server", std::chrono::seconds(60)).empty());
  const pid_t server = StartedServer();
  ASSERT_GT(server, 0);
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  qzsso_test::WriteFile(gate, "");
  const HostRun run = host.Finish(std::chrono::seconds(60));
  EXPECT_TRUE(EndsSoon(server)) << "the frozen server was not ended\n" << run.output;
  EXPECT_FALSE(Ended(mManagerPid)) << "the service manager was ended\n" << run.output;
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_GT(StartedServer(), 0) << "the manager started the next server";
}

// The manager keeps the socket, so a server that quit leaves it answering: the quit is over when
// the server's process has ended, reaped or not, and asking the socket until then would only start
// the next one.
TEST_F(ActivatedServerTest, QuitSSOServerProcessEndsTheServerAndStartsNoOther) {
  for (const bool reap : {true, false}) {
    SCOPED_TRACE(reap ? "reaped" : "left a zombie");
    StartManager(reap);
    const HostRun run = mSession.RunHost({"server", "quit-server"}, mArguments);
    const pid_t server = StartedServer();
    ASSERT_GT(server, 0) << run.output;
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(EndsSoon(server)) << run.output;
    EXPECT_FALSE(Ended(mManagerPid));
    // A manager that reaps starts the next server on the next connection.
    if (reap) {
      EXPECT_EQ(mManager->WaitForLine("server ", std::chrono::milliseconds(500)), "") << "another server was started";
    }
  }
}

}  // namespace
