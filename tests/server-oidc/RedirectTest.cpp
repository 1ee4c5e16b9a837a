// Which loopback requests end the browser sign-in, and the listener's life on a real socket.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "Server/Oidc/HttpClient.h"
#include "Server/Oidc/RedirectListener.h"

namespace QzSSO::Oidc {
namespace {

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
    const RedirectParse parse = ParseRedirectTarget(row.target, "S1", "https://idp.example");
    EXPECT_EQ(parse.verdict, row.verdict) << row.target;
    EXPECT_EQ(parse.code, row.code) << row.target;
    EXPECT_EQ(parse.error, row.error) << row.target;
  }
}

class RedirectListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<RedirectListener>> opened = RedirectListener::Open();
    ASSERT_TRUE(opened.Ok());
    mListener = std::move(opened).Value();
  }

  std::unique_ptr<RedirectListener> mListener;
  HttpClient mHttp{std::chrono::milliseconds(3000)};
};

TEST_F(RedirectListenerTest, StrayRequestsKeepItWaitingAndTheValidRedirectClosesIt) {
  const std::string uri = mListener->RedirectUri();
  ASSERT_EQ(uri.rfind("http://127.0.0.1:", 0), 0u) << uri;
  std::thread browser([&] {
    EXPECT_EQ(mHttp.Get(uri.substr(0, uri.find("/callback")) + "/favicon.ico").Value().status, 404);
    EXPECT_EQ(mHttp.Get(uri + "?code=forged&state=guess").Value().status, 400);
    EXPECT_EQ(mHttp.Get(uri + "?code=the-code&state=S1").Value().status, 200);
  });
  const Result<std::string> code =
      mListener->Serve("S1", "https://idp.example", std::chrono::steady_clock::now() + std::chrono::seconds(10));
  browser.join();
  ASSERT_TRUE(code.Ok()) << code.Err().message;
  EXPECT_EQ(code.Value(), "the-code");
  // Exactly one redirect is accepted: the port is closed afterwards.
  const Result<HttpResponse> after = mHttp.Get(uri + "?code=again&state=S1");
  ASSERT_FALSE(after.Ok());
  EXPECT_EQ(after.Err().code, "provider_unavailable");
}

TEST_F(RedirectListenerTest, EndsAtTheDeadlineOrOnCancelEvenWithAnIdleConnectionOpen) {
  const auto start = std::chrono::steady_clock::now();
  const Result<std::string> expired =
      mListener->Serve("S1", "https://idp.example", start + std::chrono::milliseconds(300));
  ASSERT_FALSE(expired.Ok());
  EXPECT_EQ(expired.Err().code, "expired");

  Result<std::unique_ptr<RedirectListener>> second = RedirectListener::Open();
  ASSERT_TRUE(second.Ok());
  // A browser's speculative connection that never sends a request.
  const std::string uri = second.Value()->RedirectUri();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(uri.substr(uri.rfind(':') + 1))));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int idle = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    second.Value()->Cancel();
  });
  const Result<std::string> cancelled =
      second.Value()->Serve("S1", "https://idp.example", std::chrono::steady_clock::now() + std::chrono::seconds(30));
  canceller.join();
  ::close(idle);
  ASSERT_FALSE(cancelled.Ok());
  EXPECT_EQ(cancelled.Err().code, "cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace QzSSO::Oidc
