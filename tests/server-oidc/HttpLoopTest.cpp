// A client whose provider requests run on an event loop, as the server's do: refreshes that never
// block the loop give what blocking ones give, ID tokens are checked there with the key set fetched
// there, a slow provider times out, and requests pending when the loop ends are given up.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <future>
#include <thread>

#include "Server/Oidc/HttpLoop.h"
#include "Server/Oidc/IdToken.h"
#include "server-oidc/ProviderTestSupport.h"

namespace QzSSO::Oidc {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Runs io on a thread of its own until it has nothing left, bounded in time.
class LoopThread {
 public:
  explicit LoopThread(boost::asio::io_context& io)
      : mIo(io), mWork(boost::asio::make_work_guard(io)), mThread([this] { mIo.run(); }) {}
  ~LoopThread() { Stop(); }
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  void Stop() {
    mWork.reset();
    mIo.stop();
    if (mThread.joinable()) mThread.join();
  }

  // What work gives when run on the loop's thread; nullopt when it did not run within 20 s.
  template <class Work>
  auto OnLoop(Work work) -> std::optional<decltype(work())> {
    auto result = std::make_shared<std::promise<decltype(work())>>();
    std::future<decltype(work())> ran = result->get_future();
    boost::asio::post(mIo, [work, result] { result->set_value(work()); });
    if (ran.wait_for(seconds(20)) != std::future_status::ready) return std::nullopt;
    return ran.get();
  }

 private:
  boost::asio::io_context& mIo;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> mWork;
  std::thread mThread;
};

class LoopDrivenClient : public ProviderTest {
 protected:
  void TearDown() override {
    mLoopThread.Stop();  // before the clients end, as the server stops
    ProviderTest::TearDown();
  }

  OidcClient& LoopClient(ClientOptions options = {}) {
    options.loop = &mLoop;
    return Client("qzsso-test", options);
  }

  // RefreshOn, called on the loop's thread as the session calls it; nullopt when it did not
  // start, an error "test" when it answered from within the call.
  std::optional<Result<TokenSet>> RefreshOnLoop(OidcClient& client, const std::string& refreshToken,
                                                const std::vector<std::string>& scopes = {}) {
    auto answer = std::make_shared<std::promise<Result<TokenSet>>>();
    std::future<Result<TokenSet>> answered = answer->get_future();
    const std::optional<bool> started = mLoopThread.OnLoop([&client, refreshToken, scopes, answer] {
      auto starting = std::make_shared<bool>(true);
      const bool accepted = client.RefreshOn(refreshToken, scopes, [answer, starting](Result<TokenSet> tokens) {
        answer->set_value(*starting ? Result<TokenSet>(MakeError("test", "answered from within RefreshOn"))
                                    : std::move(tokens));
      });
      *starting = false;
      return accepted;
    });
    if (!started || !*started) return std::nullopt;
    if (answered.wait_for(seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer within 20 s";
      return std::nullopt;
    }
    return answered.get();
  }

  boost::asio::io_context mIo;
  HttpLoop mLoop{mIo};
  LoopThread mLoopThread{mIo};
};

TEST_F(LoopDrivenClient, RefreshesRotateNarrowAndAreRefusedAsBlockingOnesAre) {
  OidcClient& client = LoopClient();
  EXPECT_EQ(RefreshOnLoop(client, "no-token-yet"), std::nullopt) << "before discovery the worker's way is the only one";
  const SignIn signIn = PasswordSignIn(client, {"api.read", "api.write"});  // blocking, carried by the loop

  const std::optional<Result<TokenSet>> narrowed =
      RefreshOnLoop(client, signIn.tokens.refreshToken, {"openid", "api.read"});
  ASSERT_TRUE(narrowed.has_value());
  ASSERT_TRUE(narrowed->Ok()) << narrowed->Err().code << ": " << narrowed->Err().message;
  EXPECT_EQ(narrowed->Value().grantedScope, "openid api.read");
  EXPECT_NE(narrowed->Value().refreshToken, signIn.tokens.refreshToken);
  EXPECT_FALSE(narrowed->Value().idToken.empty());

  const Result<TokenSet> blocking = client.Refresh(narrowed->Value().refreshToken, {});
  ASSERT_TRUE(blocking.Ok()) << "the blocking way, on the same loop: " << blocking.Err().message;
  OidcClient& withoutLoop = Client();
  withoutLoop.Describe();
  EXPECT_FALSE(withoutLoop.RefreshOn(blocking.Value().refreshToken, {}, [](Result<TokenSet>) {}));

  // The provider ends the whole grant when a spent refresh token comes back.
  const std::optional<Result<TokenSet>> replayed = RefreshOnLoop(client, signIn.tokens.refreshToken);
  ASSERT_TRUE(replayed.has_value());
  ASSERT_FALSE(replayed->Ok());
  EXPECT_EQ(replayed->Err().code, "invalid_grant");
}

TEST_F(LoopDrivenClient, IdTokensAreCheckedOnTheLoopWithTheKeySetFetchedThere) {
  OidcClient& client = LoopClient();
  SignIn signIn = PasswordSignIn(client);
  std::string refreshToken = signIn.tokens.refreshToken;
  const Json::Value cached = mProvider->Control("fetches");
  const struct {
    const char* mode;
    const char* refusal;
  } cases[] = {
      {"tampered", "signature is invalid"},
      {"wrong-audience", "not meant for this client"},
      {"unpublished-key", "no key of the provider fits"},  // after one more fetch of the key set
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.mode);
    Json::Value body;
    body["mode"] = row.mode;
    mProvider->Control("next-id-token", body);
    const std::optional<Result<TokenSet>> refused = RefreshOnLoop(client, refreshToken);
    ASSERT_TRUE(refused.has_value());
    ASSERT_TRUE(refused->Ok()) << refused->Err().message;
    const std::optional<Error>& refusal = refused->Value().idTokenRefusal;
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->code, "provider_error");
    EXPECT_NE(refusal->message.find(row.refusal), std::string::npos) << refusal->message;
    // The provider has rotated the refresh token all the same: the one sent is spent, the one
    // returned is the one to go on with.
    EXPECT_NE(refused->Value().refreshToken, refreshToken);
    refreshToken = refused->Value().refreshToken;
  }
  EXPECT_EQ(mProvider->Control("fetches")["jwks"].asInt(), cached["jwks"].asInt() + 1);

  mProvider->Control("rotate-keys");
  const std::optional<Result<TokenSet>> rotated = RefreshOnLoop(client, refreshToken);
  ASSERT_TRUE(rotated.has_value());
  ASSERT_TRUE(rotated->Ok()) << rotated->Err().message;
  EXPECT_NE(DecodeJws(rotated->Value().idToken).Value().kid, DecodeJws(signIn.tokens.idToken).Value().kid);
  ASSERT_TRUE(RefreshOnLoop(client, rotated->Value().refreshToken).value_or(MakeError("test", "none")).Ok());
  EXPECT_EQ(mProvider->Control("fetches")["jwks"].asInt(), cached["jwks"].asInt() + 2) << "once per rotation";
}

TEST_F(LoopDrivenClient, ASlowProviderTimesOutOnTheLoopAndForTheWorkersWaitingOnIt) {
  ClientOptions impatient;
  impatient.httpTimeout = milliseconds(500);
  OidcClient& client = LoopClient(impatient);
  const std::string refreshToken = PasswordSignIn(client).tokens.refreshToken;
  Json::Value delay;
  delay["ms"] = 3000;
  delay["path"] = "/token";
  mProvider->Control("delay", delay);

  const auto start = std::chrono::steady_clock::now();
  const std::optional<Result<TokenSet>> slow = RefreshOnLoop(client, refreshToken);
  ASSERT_TRUE(slow.has_value());
  ASSERT_FALSE(slow->Ok());
  EXPECT_EQ(slow->Err().code, "timeout");
  EXPECT_NE(slow->Err().message.find("did not answer within 500 ms"), std::string::npos) << slow->Err().message;
  const Result<SignIn> blocking = client.PasswordLogin("jane", "jane-password", {});
  ASSERT_FALSE(blocking.Ok());
  EXPECT_EQ(blocking.Err().code, "timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(2500));
}

TEST_F(LoopDrivenClient, RequestsPendingWhenTheLoopEndsAreGivenUp) {
  boost::asio::io_context io;
  auto loop = std::make_unique<HttpLoop>(io);
  LoopThread thread(io);
  ClientOptions options;
  options.loop = loop.get();
  OidcClient& client = Client("qzsso-test", options);
  const std::string refreshToken = PasswordSignIn(client).tokens.refreshToken;
  Json::Value delay;
  delay["ms"] = 5000;
  delay["path"] = "/token";
  mProvider->Control("delay", delay);

  bool refreshAnswered = false;
  ASSERT_EQ(thread.OnLoop([&] {
    return client.RefreshOn(refreshToken, {}, [&refreshAnswered](Result<TokenSet>) { refreshAnswered = true; });
  }),
            std::optional<bool>(true));
  auto waiting =
      std::async(std::launch::async, [&client] { return client.PasswordLogin("jane", "jane-password", {}); });
  // Both requests are under way on the loop before it ends (bounded: the provider holds them 5 s).
  for (int check = 0; check < 400 && thread.OnLoop([&] { return loop->Transfers(); }) != std::optional<std::size_t>(2);
       ++check) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  ASSERT_EQ(thread.OnLoop([&] { return loop->Transfers(); }), std::optional<std::size_t>(2));

  const auto start = std::chrono::steady_clock::now();
  thread.Stop();
  loop.reset();
  const Result<SignIn> givenUp = waiting.get();
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(2)) << "the worker waits no longer";
  ASSERT_FALSE(givenUp.Ok());
  EXPECT_EQ(givenUp.Err().code, "provider_unavailable");
  EXPECT_NE(givenUp.Err().message.find("given up"), std::string::npos) << givenUp.Err().message;
  EXPECT_FALSE(refreshAnswered);
  mProvider->Control("delay", Json::Value(Json::objectValue));
}

}  // namespace
}  // namespace QzSSO::Oidc
