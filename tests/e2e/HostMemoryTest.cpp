// Tokens in the host's memory and its one kept connection: what another host does is seen by the
// next answer, a host that lost its connection asks the server again, and a server that stops
// answering is ended and started anew.
#include <signal.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "e2e/E2EProvider.h"
#include "e2e/E2ESession.h"

namespace {

using qzsso_e2e::BackgroundHost;
using qzsso_e2e::DesktopSession;
using qzsso_e2e::HostRun;
using qzsso_e2e::TestProvider;
using std::chrono::seconds;

constexpr char kScope[] = "api.read";

// The value of key=... in a line of host output.
std::string Field(const std::string& line, const std::string& key) {
  const std::string::size_type start = line.find(key + "=");
  if (start == std::string::npos) return std::string();
  const std::string::size_type value = start + key.size() + 1;
  return line.substr(value, line.find(' ', value) - value);
}

bool ProcessGone(pid_t process) {
  // Bounded: a killed process is gone within a second or two.
  for (int attempt = 0; attempt < 300; ++attempt) {
    if (kill(process, 0) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A server stopped by a test runs on at its end, whatever the test found, so that the session's
// own shutdown ends it.
struct StoppedServer {
  pid_t process = 0;
  ~StoppedServer() {
    if (process > 0) kill(process, SIGCONT);
  }
};

class HostMemoryTest : public ::testing::Test {
 protected:
  // The host in the background waits for this file before its step of that name goes on.
  std::string Gate(const std::string& name) const { return mSession.Path("gate-" + name); }
  std::string WaitStep(const std::string& name) const { return "wait-file:" + Gate(name) + ":60"; }
  void Open(const std::string& name) const { qzsso_test::WriteFile(Gate(name), ""); }

  HostRun Run(const std::vector<std::string>& steps) const { return mSession.RunHost(steps, mArguments); }
  std::string Command(const std::vector<std::string>& steps) const { return mSession.HostCommand(steps, mArguments); }

  long ServerProcess() const {
    const HostRun run = Run({"server"});
    return run.exitStatus == 0 ? std::stol(run.Value("server_pid")) : 0;
  }

  // Device codes that expire soon: a sign-in left waiting ends by itself.
  TestProvider mProvider{[] {
    qzsso_test::ProviderOptions options;
    options.deviceCodeTtl = 4;
    return options;
  }()};
  DesktopSession mSession;
  std::vector<std::string> mArguments = mSession.ServerArguments({"--provider-config", mProvider.WriteConfig()});
};

// The watching host holds its token in memory between the steps; each of the other host's
// actions must reach its very next answer.
TEST_F(HostMemoryTest, ARefreshARefusedRefreshAndASignOutElsewhereReachTheNextAnswer) {
  ASSERT_EQ(Run({"login-password:jane:jane-password"}).exitStatus, 0);
  const std::string token = std::string("token:") + kScope;
  BackgroundHost watcher(Command({token, token, WaitStep("refreshed"), token, WaitStep("refused"), "!" + token,
                                  WaitStep("signed-in"), token, WaitStep("signed-out"), "!" + token}));
  const std::string first = Field(watcher.WaitForLine("token_length=", std::chrono::seconds(60)), "token_fingerprint");
  const std::string kept = Field(watcher.WaitForLine("token_length=", std::chrono::seconds(60)), "token_fingerprint");
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(kept, first);

  const HostRun refresh = Run({std::string("refresh:") + kScope});
  ASSERT_EQ(refresh.exitStatus, 0) << refresh.output;
  ASSERT_NE(refresh.Value("token_fingerprint"), first);
  Open("refreshed");
  EXPECT_EQ(Field(watcher.WaitForLine("token_length=", std::chrono::seconds(60)), "token_fingerprint"),
            refresh.Value("token_fingerprint"))
      << "the watcher must give the refreshed token, not the one it held";

  mProvider.Control("revoke-refresh-tokens");
  const HostRun refused = Run({std::string("refresh:") + kScope});
  ASSERT_EQ(refused.exitStatus, 1) << refused.output;
  Open("refused");
  EXPECT_FALSE(watcher.WaitForLine("ok !" + token, std::chrono::seconds(60)).empty())
      << "the session ended with the refused refresh";

  ASSERT_EQ(Run({"login-password:max:max-password"}).exitStatus, 0);
  Open("signed-in");
  const std::string anew = Field(watcher.WaitForLine("token_length=", std::chrono::seconds(60)), "token_fingerprint");
  EXPECT_FALSE(anew.empty());
  EXPECT_NE(anew, refresh.Value("token_fingerprint"));
  ASSERT_EQ(Run({"logout"}).exitStatus, 0);
  Open("signed-out");
  const HostRun watched = watcher.Finish(std::chrono::milliseconds(60000));
  EXPECT_EQ(watched.exitStatus, 0) << watched.output;
}

// The host's thread reads the answer it waits for itself, and with it whatever the server sends
// meanwhile: another host's refresh that lands while this host waits for its sign-in (the device
// flow, which ends when its code expires) reaches this host's next answer.
TEST_F(HostMemoryTest, ARefreshElsewhereWhileTheHostWaitsForItsOwnAnswerReachesItsNextAnswer) {
  ASSERT_EQ(Run({"login-password:jane:jane-password"}).exitStatus, 0);
  const std::string token = std::string("token:") + kScope;
  BackgroundHost watcher(Command({token, token, "ui-observer", "!login-ui", token}));
  const std::string first = Field(watcher.WaitForLine("token_length=", std::chrono::seconds(60)), "token_fingerprint");
  ASSERT_EQ(Field(watcher.WaitForLine("token_length=", std::chrono::seconds(60)), "token_fingerprint"), first);
  // Shown just before the host starts waiting for the sign-in to end.
  ASSERT_FALSE(watcher.WaitForLine("ui_event=3 ", std::chrono::seconds(30)).empty());

  const HostRun refresh = Run({std::string("refresh:") + kScope});
  ASSERT_EQ(refresh.exitStatus, 0) << refresh.output;
  ASSERT_NE(refresh.Value("token_fingerprint"), first);
  const HostRun watched = watcher.Finish(std::chrono::milliseconds(60000));
  ASSERT_EQ(watched.exitStatus, 0) << watched.output;
  EXPECT_TRUE(watched.Has("ui_event=2 login_ended result=timeout")) << watched.output;
  EXPECT_EQ(Field(watcher.WaitForLine("token_length=", std::chrono::seconds(1)), "token_fingerprint"),
            refresh.Value("token_fingerprint"))
      << "the watcher must give the refreshed token, not the one it held";
}

// Events missed while the connection was down cannot be told apart from none: after a lost
// connection the host asks the server, which here has been started anew and signed out.
TEST_F(HostMemoryTest, AHostThatLostItsConnectionAsksTheServerAgain) {
  ASSERT_EQ(Run({"login-password:jane:jane-password"}).exitStatus, 0);
  const std::string token = std::string("token:") + kScope;
  // The second `server` opens the connection again before the token is asked for: a kept token
  // would then look current.
  BackgroundHost watcher(Command({token, "server", WaitStep("replaced"), "server", "!" + token}));
  ASSERT_FALSE(watcher.WaitForLine("token_length=", std::chrono::seconds(60)).empty());
  const std::string killedText = watcher.WaitForLine("server_running=1 server_pid=", std::chrono::seconds(60));
  ASSERT_FALSE(killedText.empty());
  const pid_t killed = static_cast<pid_t>(std::stol(killedText));
  ASSERT_EQ(kill(killed, SIGKILL), 0);
  ASSERT_TRUE(ProcessGone(killed));

  // Another host starts a new server, which takes the session back from its store, and signs out.
  const HostRun signOut = Run({"restore", "logout"});
  ASSERT_EQ(signOut.exitStatus, 0) << signOut.output;
  Open("replaced");
  const HostRun watched = watcher.Finish(std::chrono::milliseconds(60000));
  EXPECT_EQ(watched.exitStatus, 0) << watched.output;
  const std::string after = watcher.WaitForLine("server_running=1 server_pid=", std::chrono::seconds(1));
  EXPECT_FALSE(after.empty()) << "the kept connection is opened again, to the new server";
  EXPECT_NE(after, std::to_string(killed));
}

// A host that forks shares its connection's descriptor with the child, not its reader thread:
// the parent's reader takes the server's events off the shared socket, so a child that answered
// from the memory it inherited would hand out its token after the sign-out.
TEST_F(HostMemoryTest, AForkedChildDoesNotAnswerFromItsParentsMemory) {
  ASSERT_EQ(Run({"login-password:jane:jane-password"}).exitStatus, 0);
  const std::string token = std::string("token:") + kScope;
  // The second token request starts the parent's event reader; the parent hears the sign-out
  // before the child asks.
  BackgroundHost host(Command({token, token, "fork:2", WaitStep("signed-out"), "!" + token, "events:signed_out:60",
                               "wait-child", "expect-signed-out"}));
  // The observer is in place: the sign-out reaches the parent.
  ASSERT_EQ(host.WaitForLine("listen", std::chrono::seconds(60)), "ing");
  ASSERT_EQ(Run({"logout"}).exitStatus, 0);
  ASSERT_FALSE(host.WaitForLine("ok events:signed_out", std::chrono::seconds(60)).empty());
  Open("signed-out");
  const HostRun run = host.Finish(std::chrono::milliseconds(60000));
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(run.Has("child ok !" + token)) << "the child must not give the signed-out session's token\n"
                                             << run.output;
}

// One connection for every request, kept between them; the token it brought is answered from
// memory even while the server cannot answer at all.
TEST_F(HostMemoryTest, OneKeptConnectionAndTokensFromMemoryWhileTheServerIsStopped) {
  ASSERT_EQ(Run({"login-password:jane:jane-password"}).exitStatus, 0);
  const std::string token = std::string("token:") + kScope;
  BackgroundHost host(Command({"kill-timeout:0", token, "sockets", "whoami", "token:openid", "legacy-token", "sockets",
                               "hammer:api.read:8:500", "server", WaitStep("stopped"), token, "sockets"}));
  const std::string first = Field(host.WaitForLine("token_length=", std::chrono::seconds(60)), "token_fingerprint");
  const std::string sockets = host.WaitForLine("sockets=", std::chrono::seconds(60));
  EXPECT_FALSE(sockets.empty());
  EXPECT_EQ(sockets.find(','), std::string::npos) << "one connection: " << sockets;
  EXPECT_EQ(host.WaitForLine("sockets=", std::chrono::seconds(60)), sockets) << "the same connection, kept";
  const std::string serverText = host.WaitForLine("server_running=1 server_pid=", std::chrono::seconds(60));
  ASSERT_FALSE(serverText.empty());
  StoppedServer stopped{static_cast<pid_t>(std::stol(serverText))};
  ASSERT_EQ(kill(stopped.process, SIGSTOP), 0);
  Open("stopped");
  const HostRun run = host.Finish(std::chrono::milliseconds(20000));
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_FALSE(host.WaitForLine("token_length=", std::chrono::seconds(1)).empty()) << "the openid token";
  EXPECT_EQ(Field(host.WaitForLine("token_length=", std::chrono::seconds(1)), "token_fingerprint"), first);
  EXPECT_EQ(host.WaitForLine("sockets=", std::chrono::seconds(1)), sockets);
}

// A caller reads its own answer on the kept connection, and nobody else is woken for it: the
// plug-in's event reader used to wake on every answer as well, which cost the server a second
// wake-up of the host each time.
TEST_F(HostMemoryTest, AnAnswerWakesOnlyTheThreadThatAsked) {
  ASSERT_EQ(Run({"login-password:jane:jane-password"}).exitStatus, 0);
  const std::string refresh = std::string("refresh:") + kScope;
  // The second request starts the event reader; each forced refresh then goes to the server.
  std::vector<std::string> steps{refresh, refresh, "thread-waits"};
  constexpr int kRefreshes = 30;
  for (int count = 0; count < kRefreshes; ++count) steps.push_back(refresh);
  steps.push_back("thread-waits");
  const HostRun run = Run(steps);
  ASSERT_EQ(run.exitStatus, 0) << run.output;

  // One snapshot per thread-waits step: each thread's wake-ups so far, by thread id.
  std::vector<std::map<std::string, long>> snapshots;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("thread_waits=", 0) != 0) continue;
    std::map<std::string, long>& snapshot = snapshots.emplace_back();
    std::istringstream threads(line.substr(line.find('=') + 1));
    std::string thread;
    while (std::getline(threads, thread, ',')) {
      snapshot[thread.substr(0, thread.find(':'))] = std::stol(thread.substr(thread.find(':') + 1));
    }
  }
  ASSERT_EQ(snapshots.size(), 2u) << run.output;
  std::map<std::string, long>& before = snapshots[0];
  std::map<std::string, long>& after = snapshots[1];
  ASSERT_FALSE(before.empty()) << "the event reader runs: " << run.output;
  for (const auto& [thread, waits] : before) {
    ASSERT_EQ(after.count(thread), 1u) << run.output;
    // A refresh may bring an event of its own; anything near one wake-up per answer is the fault.
    EXPECT_LT(after[thread] - waits, kRefreshes / 3) << "thread " << thread << "\n" << run.output;
  }
}

// A server that does not answer within the kill timeout is ended by the request it leaves
// waiting; the next request starts a new one, which has the session from its store. Refreshes
// always go to the server, so the stopped one is noticed.
TEST_F(HostMemoryTest, AFrozenServerIsEndedAndTheNextCallStartsANewOne) {
  ASSERT_EQ(Run({"login-password:jane:jane-password"}).exitStatus, 0);
  const std::string refresh = std::string("refresh:") + kScope;
  struct Row {
    const char* how;
    bool byTheHost;  // FreezeSSOServerProcess, else SIGSTOP from here
  };
  for (const Row& row : {Row{"SIGSTOP from outside", false}, Row{"FreezeSSOServerProcess", true}}) {
    SCOPED_TRACE(row.how);
    const long before = ServerProcess();
    ASSERT_GT(before, 0);
    StoppedServer stopped{static_cast<pid_t>(before)};
    // The kept connection is opened by a status request: a refresh just before the stop could be
    // lost with the killed server, its rotated refresh token not yet in the store.
    std::vector<std::string> steps{"kill-timeout:1", "whoami", row.byTheHost ? "freeze" : WaitStep("stopped")};
    steps.insert(steps.end(), {"!" + refresh, refresh, "server"});
    BackgroundHost host(Command(steps));
    ASSERT_FALSE(host.WaitForLine("ok whoami", std::chrono::seconds(60)).empty());
    if (!row.byTheHost) {
      ASSERT_EQ(kill(stopped.process, SIGSTOP), 0);
      Open("stopped");
    }
    const HostRun run = host.Finish(std::chrono::milliseconds(60000));
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(ProcessGone(stopped.process)) << "the frozen server was ended";
    const std::string after = host.WaitForLine("server_running=1 server_pid=", std::chrono::seconds(1));
    EXPECT_FALSE(after.empty()) << run.output;
    EXPECT_NE(after, std::to_string(before));
  }
}

}  // namespace
