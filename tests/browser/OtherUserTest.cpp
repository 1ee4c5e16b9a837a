// Another local user's process cannot complete, swap or block the person's browser sign-in: its
// redirect (even with the right state) and its idle connections are closed unanswered, while the
// person's own browser completes. Needs root to make the second user.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

#include "browser/BrowserDriver.h"
#include "server-oidc/ProviderTestSupport.h"
#include "support/OtherUser.h"

namespace QzSSO::Oidc {
namespace {

constexpr const char* kOtherUser = "qzsso-browser-other";
constexpr int kIdleConnections = 10;

// What the other user's process saw: how many of its connections were closed on it at once, and
// whether its forged redirect got any answer.
struct Intrusion {
  int closedAtOnce = 0;
  bool redirectAnswered = false;
};

class OtherUserTest : public ProviderTest {
 protected:
  void SetUp() override {
    mOther = qzsso_test::EnsureOtherUser(kOtherUser);
    if (!mOther) GTEST_SKIP() << "a second user can only be made as root";
    ProviderTest::SetUp();
  }

  std::optional<qzsso_test::OtherUser> mOther;
};

int ConnectTo(unsigned port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the peer closed (or reset) the connection within the time, without sending anything.
bool ClosedUnanswered(int fd, int milliseconds) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, milliseconds) <= 0) return false;
  char byte = 0;
  return ::recv(fd, &byte, 1, 0) <= 0;
}

// A process of the other user holds idle connections to the listener and sends a redirect with
// the pending sign-in's own state (as if read from a command line) and its own code. It reports
// through report, then keeps its connections until release is closed.
pid_t RunIntruder(const qzsso_test::OtherUser& user, unsigned port, const std::string& state,
                  const int (&reportPipe)[2], const int (&releasePipe)[2]) {
  const std::string request =
      "GET /callback?code=attackers-code&state=" + state + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::close(reportPipe[0]);
  ::close(releasePipe[1]);
  const int report = reportPipe[1];
  const int release = releasePipe[0];
  if (!qzsso_test::BecomeUser(user)) ::_exit(3);
  Intrusion seen;
  int idle[kIdleConnections];
  for (int& fd : idle) fd = ConnectTo(port);
  for (int fd : idle) seen.closedAtOnce += fd >= 0 && ClosedUnanswered(fd, 3000) ? 1 : 0;
  const int redirect = ConnectTo(port);
  if (redirect >= 0) {
    (void)!::write(redirect, request.data(), request.size());
    seen.redirectAnswered = !ClosedUnanswered(redirect, 3000);
  }
  (void)!::write(report, &seen, sizeof seen);
  char byte = 0;
  (void)!::read(release, &byte, 1);
  ::_exit(0);
}

TEST_F(OtherUserTest, AnotherUsersRedirectAndHeldConnectionsAreRefusedWhileThePersonsBrowserCompletes) {
  std::mutex logMutex;
  std::vector<std::string> logged;
  ClientOptions options;
  options.log = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(logMutex);
    logged.push_back(line);
  };
  OidcClient& client = Client("qzsso-test", options);
  const Result<BrowserLogin> login = client.BeginBrowserLogin({}, "Browser Story");
  ASSERT_TRUE(login.Ok()) << login.Err().message;
  const std::string& url = login.Value().authorizationUrl;
  const std::size_t stateAt = url.find("state=") + 6;
  const std::string state = url.substr(stateAt, url.find('&', stateAt) - stateAt);
  const std::string start = login.Value().startUrl;
  const unsigned port = static_cast<unsigned>(std::stoul(start.substr(start.rfind(':') + 1)));

  int reportPipe[2];
  int releasePipe[2];
  ASSERT_EQ(::pipe2(reportPipe, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(releasePipe, O_CLOEXEC), 0);
  const pid_t intruder = RunIntruder(*mOther, port, state, reportPipe, releasePipe);
  ::close(reportPipe[1]);
  ::close(releasePipe[0]);
  Intrusion seen;
  ASSERT_EQ(::read(reportPipe[0], &seen, sizeof seen), static_cast<ssize_t>(sizeof seen));
  EXPECT_EQ(seen.closedAtOnce, kIdleConnections);
  EXPECT_FALSE(seen.redirectAnswered);
  const Result<SignIn> stillPending = client.WaitLogin(login.Value().loginId, std::chrono::milliseconds(0));
  ASSERT_FALSE(stillPending.Ok());
  EXPECT_EQ(stillPending.Err().code, "timeout") << stillPending.Err().message;

  // The person's own browser, while the other user's process is still there.
  Json::Value scenario;
  scenario["start"] = start;
  scenario["login"] = "jane";
  qzsso_test::BrowserRun browser(scenario);
  const Json::Value result = browser.Result();
  EXPECT_EQ(result["callback"]["outcome"].asString(), "You are signed in") << result;
  const Result<SignIn> signIn = client.WaitLogin(login.Value().loginId, std::chrono::seconds(20));
  ASSERT_TRUE(signIn.Ok()) << signIn.Err().message;
  EXPECT_EQ(signIn.Value().claims["sub"].asString(), "jane");

  ::close(releasePipe[1]);
  int status = 0;
  ::waitpid(intruder, &status, 0);
  ::close(reportPipe[0]);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::lock_guard<std::mutex> lock(logMutex);
  ASSERT_EQ(logged.size(), 1u) << "refusals are logged once";
  EXPECT_NE(logged[0].find("another user (uid " + std::to_string(mOther->uid) + ")"), std::string::npos) << logged[0];
}

}  // namespace
}  // namespace QzSSO::Oidc
