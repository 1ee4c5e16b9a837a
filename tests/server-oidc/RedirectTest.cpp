// Which loopback requests end the browser sign-in, and the listener's life on a real socket: the
// one-time start address, the redirect held until the outcome, reloads, oversized headers, slots.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "Server/Oidc/HttpClient.h"
#include "Server/Oidc/RedirectListener.h"

namespace QzSSO::Oidc {
namespace {

// Checks the two parsers with tables, then drives a real listener through raw loopback sockets. A
// listener is opened, started with the authorization address, state, issuer and deadline, waited
// on for a code, and finally told the outcome. It answers requests even while no thread waits for
// the code, so plain requests can run on the test's own thread. A redirect with a valid code is
// held until the outcome is given, so those requests run in a second thread while the test waits
// and concludes.
TEST(RedirectParse, OnlyOurStateEndsTheSignIn) {
  const struct {
    const char* target;
    RedirectVerdict verdict;
    const char* code;
    const char* error;
  } cases[] = {
      {"/callback?code=abc&state=S1", RedirectVerdict::kCode, "abc", ""},
      {"/callback?code=a%2Bb&state=S1&iss=https%3A%2F%2Fidp.example", RedirectVerdict::kCode, "a+b", ""},
      {"/callback?code=abc&state=S2", RedirectVerdict::kWrongState, "", ""},
      {"/callback?code=abc", RedirectVerdict::kWrongState, "", ""},
      {"/callback?code=abc&state=", RedirectVerdict::kWrongState, "", ""},
      {"/callback?error=access_denied&state=S1", RedirectVerdict::kError, "", "access_denied"},
      {"/callback?error=access_denied&state=S2", RedirectVerdict::kWrongState, "", ""},
      {"/callback?code=abc&state=S1&iss=https%3A%2F%2Fevil.example", RedirectVerdict::kError, "", "issuer_mismatch"},
      {"/callback?state=S1", RedirectVerdict::kError, "", "invalid_request"},
      {"/favicon.ico", RedirectVerdict::kNotOurs, "", ""},
      {"/callbackx?code=abc&state=S1", RedirectVerdict::kNotOurs, "", ""},
  };
  for (const auto& row : cases) {
    // Every row is judged against state S1 and one issuer. The state comes first: an error or a
    // code under S2 is a wrong state, whatever else it carries. Only then does a differing iss
    // turn a code into issuer_mismatch, while an absent iss is accepted. Values are
    // percent-decoded, so a%2Bb yields a+b, and the path must match whole, so /callbackx is not
    // ours.
    const RedirectParse parse = ParseRedirectTarget(row.target, "S1", "https://idp.example");
    EXPECT_EQ(parse.verdict, row.verdict) << row.target;
    EXPECT_EQ(parse.code, row.code) << row.target;
    EXPECT_EQ(parse.error, row.error) << row.target;
  }
}

TEST(LoopbackRedirect, OnlyExactLoopbackAddressesAreAccepted) {
  const struct {
    const char* uri;
    bool ok;
    const char* host;
    unsigned port;
  } cases[] = {
      {"http://127.0.0.1:8400/callback", true, "127.0.0.1", 8400},
      {"http://localhost:8400/cb/done", true, "localhost", 8400},
      {"http://[::1]:9000/callback", true, "::1", 9000},
      {"http://127.0.0.1/callback", false, "", 0},
      {"http://127.0.0.1:0/callback", false, "", 0},
      {"http://127.0.0.1:70000/callback", false, "", 0},
      {"https://127.0.0.1:8400/callback", false, "", 0},
      {"http://example.test:8400/callback", false, "", 0},
      {"http://127.0.0.1:8400", false, "", 0},
      {"http://127.0.0.1:8400/callback?x=1", false, "", 0},
      {"http://127.0.0.1:8400/start/x", false, "", 0},
  };
  for (const auto& row : cases) {
    LoopbackRedirect parsed;
    std::string why;
    // Acceptance needs plain http, a loopback host, an explicit port from 1 to 65535 and a path
    // without a query. /start/ is refused as a path because the listener uses it for its own
    // one-time address. The brackets of [::1] are dropped from the parsed host.
    EXPECT_EQ(ParseLoopbackRedirect(row.uri, parsed, why), row.ok) << row.uri << ": " << why;
    if (row.ok) {
      EXPECT_EQ(parsed.host, row.host) << row.uri;
      EXPECT_EQ(parsed.port, row.port) << row.uri;
    } else {
      // A refusal must carry a reason, whichever rule it broke.
      EXPECT_FALSE(why.empty()) << row.uri;
    }
  }
}

unsigned PortOf(const std::string& uri) {
  const std::size_t colon = uri.find(':', uri.find("//") + 2);
  // stoul stops at the first character that is no digit, so the path behind the port needs no
  // trimming.
  return static_cast<unsigned>(std::stoul(uri.substr(colon + 1)));
}

// Opens a connection to the IPv4 loopback and sends nothing. The caller owns the descriptor and
// closes it; -1 means the connection failed.
int Connect(unsigned port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Everything the listener sends until it closes, within 10 s; "" when it resets or sends nothing.
std::string ReadAnswer(int fd) {
  std::string answer;
  char chunk[4096];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    // The 10 seconds apply to each wait, starting afresh after every chunk, so a held redirect has
    // that long to receive its first byte.
    if (::poll(&ready, 1, 10000) <= 0) break;
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    // Zero is the listener's orderly close and a negative value an error; both end the reading and
    // keep what had arrived.
    if (got <= 0) break;
    answer.append(chunk, static_cast<std::size_t>(got));
  }
  return answer;
}

// One raw request, as a browser would send it; the whole answer.
std::string Request(unsigned port, const std::string& target, const std::string& extraHeaders = {}) {
  const int fd = Connect(port);
  if (fd < 0) return "(refused)";
  // extraHeaders must bring its own line endings, because the final pair here is the blank line
  // that ends the header block.
  const std::string request =
      "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n" + extraHeaders + "\r\n";
  std::size_t sent = 0;
  while (sent < request.size()) {
    // A single send may take only part of a large header, hence the loop. MSG_NOSIGNAL turns a
    // write to a closed connection into an error return instead of a SIGPIPE that would end the
    // test program.
    const ssize_t wrote = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    // Leaves the loop rather than the function: a listener that refuses early may have sent its
    // answer before reading the whole request.
    if (wrote <= 0) break;
    sent += static_cast<std::size_t>(wrote);
  }
  std::string answer = ReadAnswer(fd);
  ::close(fd);
  return answer;
}

// Without a line ending, find returns npos and the whole text comes back, so an empty answer or
// "(refused)" shows up as such in a failed comparison.
std::string StatusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

class RedirectListenerTest : public ::testing::Test {
 protected:
  // Opens the listener without starting it, because some tests need the address or a connection
  // first. The port is read back from the redirect address instead of being fixed, so tests do not
  // compete for one.
  void SetUp() override {
    RedirectOptions options;
    // The angle brackets are there to show that the name is escaped when it is put into a page.
    options.application = "Test <App>";
    options.linger = std::chrono::milliseconds(3000);
    options.exchangeLimit = std::chrono::milliseconds(3000);
    Result<std::unique_ptr<RedirectListener>> opened = RedirectListener::Open(options);
    ASSERT_TRUE(opened.Ok()) << opened.Err().message;
    mListener = std::move(opened).Value();
    mPort = PortOf(mListener->RedirectUri());
  }

  // The deadline is a point in time counted from this call, not from the opening in SetUp.
  void Start(std::chrono::milliseconds life = std::chrono::milliseconds(20000)) {
    mListener->Start("https://idp.example/authorize?state=S1", "S1", "https://idp.example",
                     std::chrono::steady_clock::now() + life);
  }

  std::unique_ptr<RedirectListener> mListener;
  unsigned mPort = 0;
};

TEST_F(RedirectListenerTest, TheStartAddressRedirectsOnceAndTheRedirectWaitsForTheOutcome) {
  const std::string start = mListener->StartUri();
  ASSERT_EQ(start.rfind("http://127.0.0.1:", 0), 0u) << start;
  ASSERT_EQ(mListener->RedirectUri(), "http://127.0.0.1:" + std::to_string(mPort) + "/callback");
  Start();
  const std::string startPath = start.substr(start.find('/', 7));
  const std::string first = Request(mPort, startPath);
  EXPECT_EQ(StatusLine(first), "HTTP/1.1 302 Found") << first;
  EXPECT_NE(first.find("Location: https://idp.example/authorize?state=S1\r\n"), std::string::npos) << first;
  // A used start address answers 410 and a guessed one 404, so the one-time address is told apart
  // from paths that never existed.
  EXPECT_EQ(StatusLine(Request(mPort, startPath)), "HTTP/1.1 410 Gone");
  EXPECT_EQ(StatusLine(Request(mPort, "/start/guessed")), "HTTP/1.1 404 Not Found");
  // A forged redirect gets an error page but must not end the sign-in: the wait further down still
  // returns the genuine code.
  EXPECT_EQ(StatusLine(Request(mPort, "/callback?code=forged&state=guess")), "HTTP/1.1 400 Bad Request");
  const std::string icon = Request(mPort, "/favicon.ico");
  EXPECT_EQ(StatusLine(icon), "HTTP/1.1 200 OK");
  EXPECT_NE(icon.find("image/svg+xml"), std::string::npos);

  // Runs in its own thread because the request blocks until Conclude, which this thread can call
  // only after it has the code.
  auto redirect = std::async(std::launch::async, [&] { return Request(mPort, "/callback?code=the-code&state=S1"); });
  const Result<std::string> code = mListener->WaitForCode();
  ASSERT_TRUE(code.Ok()) << code.Err().message;
  EXPECT_EQ(code.Value(), "the-code");
  // The page is not written before the outcome is known.
  EXPECT_EQ(redirect.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // Repeats the redirect while the first is still held, as a browser reload would.
  auto reload = std::async(std::launch::async, [&] { return Request(mPort, "/callback?code=the-code&state=S1"); });
  // Gives the reload time to reach the listener before the outcome is set.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // An empty optional means success; an Error would select a failure page.
  mListener->Conclude(std::nullopt);
  const std::string page = redirect.get();
  EXPECT_EQ(StatusLine(page), "HTTP/1.1 200 OK");
  EXPECT_NE(page.find("You are signed in"), std::string::npos) << page;
  EXPECT_NE(page.find("Test &lt;App&gt;"), std::string::npos) << page;
  EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(reload.get().find("You are already signed in"), std::string::npos);
  // After the outcome a second tab still gets an answer, and a failure later changes nothing.
  mListener->Conclude(Error{"provider_error", "late"});
  // The success page stands although a failure was reported after it: the first outcome is the one
  // that counts.
  EXPECT_NE(Request(mPort, "/callback?code=the-code&state=S1").find("You are already signed in"), std::string::npos);
}

TEST_F(RedirectListenerTest, EachOutcomeHasItsOwnPage) {
  // Each row opens a listener of its own, so the fixture's is not needed.
  mListener.reset();
  const struct {
    const char* redirect;  // the provider's redirect, or null for a failure of the exchange
    std::optional<Error> failure;
    const char* expected;
  } cases[] = {
      {"/callback?error=access_denied&state=S1", std::nullopt, "You refused the sign-in"},
      {"/callback?error=temporarily_unavailable&state=S1", std::nullopt, "<code>temporarily_unavailable</code>"},
      {"/callback?error=%3Cscript%3E&state=S1", std::nullopt, "<code>(unreadable)</code>"},
      {nullptr, Error{"provider_error", "the ID token is not valid"}, "<code>provider_error</code>"},
      {nullptr, Error{"timeout", "the provider did not answer"}, "The sign-in timed out"},
      {nullptr, Error{"cancelled", "cancelled"}, "The sign-in was cancelled"},
  };
  for (const auto& row : cases) {
    RedirectOptions options;
    Result<std::unique_ptr<RedirectListener>> opened = RedirectListener::Open(options);
    ASSERT_TRUE(opened.Ok());
    RedirectListener& listener = *opened.Value();
    const unsigned port = PortOf(listener.RedirectUri());
    listener.Start("https://idp.example/a", "S1", "https://idp.example",
                   std::chrono::steady_clock::now() + std::chrono::seconds(20));
    std::string page;
    if (row.redirect != nullptr) {
      // An error redirect settles the outcome by itself, so this request returns without Conclude
      // and can run on this thread. The wait afterwards still reports the failure.
      page = Request(port, row.redirect);
      EXPECT_FALSE(listener.WaitForCode().Ok());
    } else {
      // Here the redirect succeeds and the later exchange fails, so the request is held and has to
      // run beside the wait.
      auto redirect = std::async(std::launch::async, [&] { return Request(port, "/callback?code=c&state=S1"); });
      ASSERT_TRUE(listener.WaitForCode().Ok());
      listener.Conclude(row.failure);
      page = redirect.get();
    }
    EXPECT_NE(page.find(row.expected), std::string::npos) << (row.redirect ? row.redirect : row.failure->code) << page;
    // The row with %3Cscript%3E decodes to a script tag; its code must appear as "(unreadable)"
    // and never reach the page as markup.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    // A reload shows the same outcome.
    EXPECT_NE(Request(port, "/callback?code=c&state=S1").find(row.expected), std::string::npos);
  }
}

TEST_F(RedirectListenerTest, TheDeadlineAndCancelEndItWithAnIdleConnectionOpenAndReloadsAreAnswered) {
  // Connected before Start, so the silent connection is present for the whole life of the sign-in
  // and must not delay its deadline.
  const int idle = Connect(mPort);  // a browser's speculative connection that never sends a request
  ASSERT_GE(idle, 0);
  Start(std::chrono::milliseconds(300));
  const Result<std::string> expired = mListener->WaitForCode();
  ASSERT_FALSE(expired.Ok());
  EXPECT_EQ(expired.Err().code, "expired");
  // The wait has ended but the listener still answers. A code with the right state arriving now
  // gets the timeout page instead of being accepted.
  EXPECT_NE(Request(mPort, "/callback?code=late&state=S1").find("The sign-in timed out"), std::string::npos);
  ::close(idle);

  RedirectOptions options;
  Result<std::unique_ptr<RedirectListener>> second = RedirectListener::Open(options);
  ASSERT_TRUE(second.Ok());
  second.Value()->Start("https://idp.example/a", "S1", "https://idp.example",
                        std::chrono::steady_clock::now() + std::chrono::seconds(30));
  // Cancelled before anyone waits: the later WaitForCode must still report it. The deadline is 30
  // seconds away, so it cannot be what ended the wait.
  second.Value()->Cancel();
  const Result<std::string> cancelled = second.Value()->WaitForCode();
  ASSERT_FALSE(cancelled.Ok());
  EXPECT_EQ(cancelled.Err().code, "cancelled");
  EXPECT_NE(Request(PortOf(second.Value()->RedirectUri()), "/callback?code=c&state=S1").find("was cancelled"),
            std::string::npos);
}

TEST_F(RedirectListenerTest, HeadersUpTo64KiBAreReadAndLargerOnesGetA431Page) {
  Start();
  const std::string cookies = "Cookie: " + std::string(40 * 1024, 'c') + "\r\n";
  EXPECT_EQ(StatusLine(Request(mPort, "/favicon.ico", cookies)), "HTTP/1.1 200 OK");
  // 70 KiB is 71680 bytes, beyond the limit of 65536, while the 40 KiB above stay within it.
  const std::string huge = "Cookie: " + std::string(70 * 1024, 'c') + "\r\n";
  // The target carries the right state, so the size of the headers alone decides the answer.
  const std::string refused = Request(mPort, "/callback?code=c&state=S1", huge);
  EXPECT_EQ(StatusLine(refused), "HTTP/1.1 431 Request Header Fields Too Large") << refused.substr(0, 200);
  EXPECT_NE(refused.find("too much"), std::string::npos);
}

TEST_F(RedirectListenerTest, IdleConnectionsMakeRoomForTheBrowsersRequest) {
  Start();
  std::vector<int> idle;
  // These connections send nothing and are all opened ahead of the browser's request. A listener
  // that waited for each of them to speak would keep the redirect from being read.
  for (int i = 0; i < 12; ++i) idle.push_back(Connect(mPort));
  auto redirect = std::async(std::launch::async, [&] { return Request(mPort, "/callback?code=c&state=S1"); });
  const Result<std::string> code = mListener->WaitForCode();
  ASSERT_TRUE(code.Ok()) << code.Err().message;
  mListener->Conclude(std::nullopt);
  EXPECT_NE(redirect.get().find("You are signed in"), std::string::npos);
  // Closed only after the page was received, so any room for the request was made by the listener
  // and not by this test.
  for (int fd : idle) ::close(fd);
}

TEST(RedirectListenerAddress, AFixedPortInUseFailsAtOnceNamingTheAddress) {
  RedirectOptions first;
  Result<std::unique_ptr<RedirectListener>> taken = RedirectListener::Open(first);
  ASSERT_TRUE(taken.Ok());
  RedirectOptions fixed;
  // The path differs from the first listener's on purpose: the clash is over the port, whatever
  // the path.
  fixed.redirectUri = "http://127.0.0.1:" + std::to_string(PortOf(taken.Value()->RedirectUri())) + "/done";
  const Result<std::unique_ptr<RedirectListener>> refused = RedirectListener::Open(fixed);
  ASSERT_FALSE(refused.Ok());
  EXPECT_EQ(refused.Err().code, "redirect_unavailable");
  EXPECT_NE(refused.Err().message.find(fixed.redirectUri), std::string::npos) << refused.Err().message;

  // Once free, the fixed address is bound exactly, path included.
  taken.Value().reset();
  Result<std::unique_ptr<RedirectListener>> opened = RedirectListener::Open(fixed);
  ASSERT_TRUE(opened.Ok()) << opened.Err().message;
  EXPECT_EQ(opened.Value()->RedirectUri(), fixed.redirectUri);
  opened.Value()->Start("https://idp.example/a", "S1", "https://idp.example",
                        std::chrono::steady_clock::now() + std::chrono::seconds(20));
  const unsigned port = PortOf(fixed.redirectUri);
  // With /done configured, the usual /callback is an unknown path, even with the right state.
  EXPECT_EQ(StatusLine(Request(port, "/callback?code=c&state=S1")), "HTTP/1.1 404 Not Found");
  auto redirect = std::async(std::launch::async, [&] { return Request(port, "/done?code=c&state=S1"); });
  ASSERT_TRUE(opened.Value()->WaitForCode().Ok());
  opened.Value()->Conclude(std::nullopt);
  EXPECT_NE(redirect.get().find("You are signed in"), std::string::npos);
}

TEST(RedirectListenerAddress, LocalhostIsServedOnBothLoopbackAddresses) {
  RedirectOptions first;
  Result<std::unique_ptr<RedirectListener>> probe = RedirectListener::Open(first);
  ASSERT_TRUE(probe.Ok());
  // A localhost address needs an explicit port, so one is learnt from a short-lived listener that
  // is dropped before the real one opens.
  const unsigned port = PortOf(probe.Value()->RedirectUri());
  probe.Value().reset();
  RedirectOptions options;
  options.redirectUri = "http://localhost:" + std::to_string(port) + "/callback";
  Result<std::unique_ptr<RedirectListener>> opened = RedirectListener::Open(options);
  ASSERT_TRUE(opened.Ok()) << opened.Err().message;
  opened.Value()->Start("https://idp.example/a", "S1", "https://idp.example",
                        std::chrono::steady_clock::now() + std::chrono::seconds(20));
  // Request connects over IPv4, which covers the first of the two addresses.
  EXPECT_EQ(StatusLine(Request(port, "/favicon.ico")), "HTTP/1.1 200 OK");
  // A socket of its own, since the Connect helper speaks IPv4 only.
  const int v6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(static_cast<std::uint16_t>(port));
  address.sin6_addr = in6addr_loopback;
  // A failed connection skips the rest instead of failing, as the machine may lack IPv6; the IPv4
  // half has been checked by then.
  if (::connect(v6, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(v6);
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  }
  // Served, so the owner of an IPv6 peer was found to be this user.
  const std::string request = "GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n";
  ASSERT_EQ(::send(v6, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  EXPECT_EQ(StatusLine(ReadAnswer(v6)), "HTTP/1.1 200 OK");
  ::close(v6);
}

}  // namespace
}  // namespace QzSSO::Oidc
