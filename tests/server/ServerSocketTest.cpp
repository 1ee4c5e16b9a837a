// The server's socket as clients meet it: bad lines, long lines, silent clients, many clients, other users.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <json/writer.h>

#include "Protocol/Messages.h"
#include "ServerTestSupport.h"

namespace QzSSO::ServerTest {
namespace {

class ServerSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mServer = std::make_unique<ServerProcess>(mEnvironment, std::vector<std::string>{});
    ASSERT_TRUE(mServer->WaitUntilListening()) << mServer->Log();
  }

  ServerEnvironment mEnvironment;
  std::unique_ptr<ServerProcess> mServer;
};

TEST_F(ServerSocketTest, FaultyRequestsGetErrorAnswersAndTheConnectionStays) {
  struct Case {
    const char* line;
    const char* error;
    const char* id;  // the answer's id as JSON text
  };
  const Case cases[] = {
      {"not json", "bad_request", "null"},
      {"[1,2,3]", "bad_request", "null"},
      {R"({"v":1,"op":"ping"})", "bad_request", "null"},
      {R"({"v":1,"id":{"x":1},"op":"ping"})", "bad_request", "null"},
      {R"({"v":2,"id":5,"op":"ping"})", "unsupported_version", "5"},
      {R"({"v":1,"id":6,"op":"fly"})", "unknown_op", "6"},
      {R"({"v":1,"id":"seven","op":7})", "bad_request", "\"seven\""},
      {R"({"v":1,"id":8,"op":"login_wait","login_id":"x"})", "bad_request", "8"},
      {R"({"v":1,"id":9,"op":"login_wait","login_id":"x","timeout_ms":600001})", "bad_request", "9"},
      {R"({"v":1,"id":10,"op":"login_begin","flow":"carrier-pigeon"})", "bad_request", "10"},
      {R"({"v":1,"id":11,"op":"token","min_validity":"soon"})", "bad_request", "11"},
      {R"({"v":1,"id":12,"op":"token"})", "not_signed_in", "12"},
      {R"({"v":1,"id":13,"op":"login_cancel","login_id":"none"})", "unknown_login", "13"},
      {R"({"v":1,"id":14,"op":"login_begin","flow":"browser"})", "provider_unavailable", "14"},
      {R"({"v":1,"id":15,"op":"logout"})", "not_signed_in", "15"},
      // Whole numbers beyond 64 bits, as a double and as an unsigned integer.
      {R"({"v":1e19,"id":16,"op":"ping"})", "unsupported_version", "16"},
      {R"({"v":18446744073709551615,"id":17,"op":"ping"})", "unsupported_version", "17"},
      {R"({"v":1,"id":18,"op":"set_retry_schedule","max_retries":1e19,"initial_delay_ms":0,"max_delay_ms":0,)"
       R"("backoff_multiplier":1})",
       "bad_request", "18"},
  };
  LineClient client(mEnvironment.SocketPath());
  ASSERT_TRUE(client.Connected());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(client.SendRaw(std::string(c.line) + "\n"));
    const std::optional<Json::Value> answer = client.ReceiveAnswer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["ok"], false);
    EXPECT_EQ((*answer)["error"].asString(), c.error);
    EXPECT_EQ(Protocol::ToLine((*answer)["id"]), std::string(c.id) + "\n");
    EXPECT_TRUE((*answer)["message"].isString());
  }
  const std::optional<Json::Value> ping = client.Call("ping");
  ASSERT_TRUE(ping.has_value());
  EXPECT_EQ((*ping)["ok"], true);
}

TEST_F(ServerSocketTest, HelloAndStatusDescribeTheServer) {
  LineClient client(mEnvironment.SocketPath());
  const std::optional<Json::Value> hello = client.Call("hello");
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ((*hello)["server_name"], mEnvironment.serverName);
  EXPECT_EQ((*hello)["server_version"], QZSSO_PROJECT_VERSION);
  EXPECT_EQ((*hello)["pid"].asInt64(), mServer->Pid());
  EXPECT_EQ((*hello)["protocol"], 1);
  const std::optional<Json::Value> status = client.Call("status");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ((*status)["signed_in"], false);
  EXPECT_EQ((*status)["claims"], Json::Value(Json::objectValue));
  EXPECT_EQ((*status)["tokens"], Json::Value(Json::arrayValue));
  EXPECT_EQ((*status)["login_pending"], false);
  const std::optional<Json::Value> provider = client.Call("provider");
  ASSERT_TRUE(provider.has_value());
  EXPECT_EQ((*provider)["error"], "provider_unavailable");
  EXPECT_NE((*provider)["message"].asString().find("no-provider.json"), std::string::npos) << (*provider)["message"];
}

TEST_F(ServerSocketTest, OverlongLineIsAnsweredAndClosedWhileOthersGoOn) {
  LineClient bystander(mEnvironment.SocketPath());
  ASSERT_TRUE(bystander.Call("ping").has_value());

  LineClient client(mEnvironment.SocketPath());
  // Well-formed JSON that is one byte too long: only the length is at fault.
  const std::string prefix = R"({"v":1,"id":1,"op":"ping","pad":")";
  const std::string suffix = R"("})";
  std::string line = prefix + std::string(1024 * 1024 + 1 - prefix.size() - suffix.size(), 'a') + suffix;
  ASSERT_EQ(line.size(), 1024u * 1024u + 1u);
  client.SendRaw(line + "\n");
  const std::optional<Json::Value> answer = client.Receive();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["error"], "line_too_long");
  EXPECT_TRUE((*answer)["id"].isNull());
  EXPECT_TRUE(client.WaitForClose(std::chrono::seconds(10)));

  // One byte shorter is an ordinary request.
  LineClient atLimit(mEnvironment.SocketPath());
  line.erase(prefix.size(), 1);
  atLimit.SendRaw(line + "\n");
  const std::optional<Json::Value> accepted = atLimit.ReceiveAnswer();
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ((*accepted)["ok"], true);

  const std::optional<Json::Value> stillServed = bystander.Call("ping");
  ASSERT_TRUE(stillServed.has_value());
  EXPECT_EQ((*stillServed)["ok"], true);
}

TEST_F(ServerSocketTest, SilentClientIsDroppedButASubscriberStays) {
  LineClient silent(mEnvironment.SocketPath());
  LineClient halfSent(mEnvironment.SocketPath());
  LineClient subscriber(mEnvironment.SocketPath());
  ASSERT_TRUE(subscriber.Call("subscribe").has_value());
  halfSent.SendRaw(R"({"v":1,"id":1,)");
  EXPECT_TRUE(silent.WaitForClose(std::chrono::seconds(40)));
  EXPECT_TRUE(halfSent.WaitForClose(std::chrono::seconds(5)));
  EXPECT_FALSE(subscriber.Closed());
  const std::optional<Json::Value> ping = subscriber.Call("ping");
  ASSERT_TRUE(ping.has_value());
  EXPECT_EQ((*ping)["ok"], true);
}

TEST_F(ServerSocketTest, ClientThatNeverReadsIsDroppedBeforeItsAnswersPileUp) {
  LineClient bystander(mEnvironment.SocketPath());
  LineClient flooder(mEnvironment.SocketPath());
  const timeval sendLimit{5, 0};
  ASSERT_EQ(::setsockopt(flooder.Descriptor(), SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof(sendLimit)), 0);
  std::string batch;
  for (int request = 0; request < 1000; ++request) {
    batch += Protocol::ToLine(Protocol::MakeRequest(request, "status"));
  }
  // Each status answer is several times its request; far fewer rounds than this fill the limit.
  bool dropped = false;
  for (int round = 0; round < 2000 && !dropped; ++round) {
    dropped = !flooder.SendRaw(batch);
  }
  EXPECT_TRUE(dropped) << "the server kept queueing answers nobody reads";
  EXPECT_NE(mServer->Log().find("does not read its answers"), std::string::npos) << mServer->Log();
  const std::optional<Json::Value> ping = bystander.Call("ping");
  ASSERT_TRUE(ping.has_value());
  EXPECT_EQ((*ping)["ok"], true);
}

TEST_F(ServerSocketTest, SixteenClientsAtOnceEachGetTheirOwnAnswers) {
  constexpr int kClients = 16;
  constexpr int kRequests = 200;
  std::atomic<int> correct{0};
  std::vector<std::thread> threads;
  for (int index = 0; index < kClients; ++index) {
    threads.emplace_back([&, index] {
      LineClient client(mEnvironment.SocketPath());
      // Pipelined: all requests first, then the answers, matched by id.
      std::string batch;
      for (int request = 0; request < kRequests; ++request) {
        const std::string id = std::to_string(index) + "-" + std::to_string(request);
        batch += Protocol::ToLine(Protocol::MakeRequest(id, request % 2 == 0 ? "ping" : "status"));
      }
      if (!client.SendRaw(batch)) {
        return;
      }
      for (int request = 0; request < kRequests; ++request) {
        const std::optional<Json::Value> answer = client.ReceiveAnswer();
        if (answer && (*answer)["ok"] == true &&
            (*answer)["id"] == std::to_string(index) + "-" + std::to_string(request)) {
          ++correct;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(correct.load(), kClients * kRequests);
}

TEST_F(ServerSocketTest, AnotherUsersConnectionIsRefused) {
  if (!RunningAsRoot()) {
    GTEST_SKIP() << "needs root to run a client as nobody";
  }
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // The runtime folder is 0700; a hard link in an open folder reaches the same socket.
  TemporaryFolder open;
  ASSERT_EQ(::chmod(open.Path().c_str(), 0711), 0);
  const std::string linkPath = open.Path() + "/server.sock";
  ASSERT_EQ(::link(mEnvironment.SocketPath().c_str(), linkPath.c_str()), 0);
  ASSERT_EQ(::chmod(linkPath.c_str(), 0666), 0);

  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
      ::_exit(10);
    }
    LineClient intruder(linkPath);
    if (!intruder.Connected()) {
      ::_exit(11);
    }
    intruder.SendRaw(Protocol::ToLine(Protocol::MakeRequest(1, "status")));
    const std::optional<Json::Value> answer = intruder.Receive(std::chrono::seconds(10));
    // 0: closed without an answer, as it must be.
    ::_exit(answer ? 12 : (intruder.Closed() ? 0 : 13));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: cannot become nobody, 11: no connection, 12: answered, 13: left open";
  EXPECT_NE(mServer->Log().find("Refused a connection from another user (uid " + std::to_string(nobody->pw_uid)),
            std::string::npos)
      << mServer->Log();

  LineClient owner(mEnvironment.SocketPath());
  EXPECT_TRUE(owner.Call("ping").has_value());
}

}  // namespace
}  // namespace QzSSO::ServerTest
