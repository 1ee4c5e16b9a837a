// The browser sign-in as a person sees it, in a real headless Chromium against the real provider:
// the page tells the outcome only once it is known, each failure in its own words, and reloads,
// second tabs, icons and large cookie jars still get an answer.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "browser/BrowserDriver.h"
#include "server-oidc/ProviderTestSupport.h"

namespace QzSSO::Oidc {
namespace {

class BrowserSignInTest : public ProviderTest {
 protected:
  std::string PauseFile() const { return (mDir / "go").string(); }
};

TEST_F(BrowserSignInTest, TheSuccessPageWaitsForTheExchangeAndReloadsTabsIconsAndCookiesAreAnswered) {
  OidcClient& client = Client();
  const Result<BrowserLogin> login = client.BeginBrowserLogin({}, "Browser Story");
  ASSERT_TRUE(login.Ok()) << login.Err().message;
  // The provider's token endpoint stalls: the page must wait for it.
  mProvider->Control("delay", [] {
    Json::Value delay;
    delay["ms"] = 2500;
    delay["path"] = "/token";
    return delay;
  }());
  Json::Value scenario;
  scenario["start"] = login.Value().startUrl;
  scenario["login"] = "jane";
  scenario["cookieBytes"] = 12 * 1024;  // more than the 8 KiB the listener used to read
  scenario["reload"] = true;
  scenario["secondTab"] = true;
  scenario["bigHeader"] = 70 * 1024;
  qzsso_test::BrowserRun browser(scenario);
  const Json::Value result = browser.Result();
  const Result<SignIn> signIn = client.WaitLogin(login.Value().loginId, std::chrono::seconds(30));
  ASSERT_TRUE(signIn.Ok()) << signIn.Err().message;

  EXPECT_EQ(result["callback"]["status"].asInt(), 200) << result;
  EXPECT_EQ(result["callback"]["outcome"].asString(), "You are signed in") << result;
  EXPECT_GE(result["callback"]["waitedMs"].asInt(), 2000) << "the page came before the exchange: " << result;
  EXPECT_EQ(result["reload"]["outcome"].asString(), "You are already signed in") << result;
  EXPECT_EQ(result["secondTab"]["outcome"].asString(), "You are already signed in") << result;
  EXPECT_EQ(result["favicon"]["status"].asInt(), 200) << result;
  EXPECT_EQ(result["big"]["status"].asInt(), 431) << result;
  EXPECT_EQ(result["big"]["outcome"].asString(), "The browser sent too much") << result;
}

TEST_F(BrowserSignInTest, EachFailureShowsItsOwnPage) {
  // Only the row that lets the sign-in expire may have a short one: on a busy machine the browser
  // alone can take seconds to reach the provider's page.
  ClientOptions shortLogin;
  shortLogin.loginTimeout = std::chrono::seconds(4);
  ClientOptions patientLogin;
  patientLogin.loginTimeout = std::chrono::seconds(60);
  const struct {
    const char* name;
    bool abort;           // the person refuses at the provider
    const char* idToken;  // the provider's next ID token is altered
    bool cancel;          // the application cancels while the person is at the provider
    bool expire;          // the person signs in after the sign-in expired
    const char* outcome;
    const char* loginError;
  } cases[] = {
      {"refused", true, nullptr, false, false, "You refused the sign-in", "access_denied"},
      {"provider error", false, "tampered", false, false, "The sign-in failed", "provider_error"},
      {"cancelled", false, nullptr, true, false, "The sign-in was cancelled", "unknown_login"},
      {"timed out", false, nullptr, false, true, "The sign-in timed out", "expired"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    ::unlink(PauseFile().c_str());
    OidcClient& client = Client("qzsso-test", row.expire ? shortLogin : patientLogin);
    const Result<BrowserLogin> login = client.BeginBrowserLogin({}, "Browser Story");
    ASSERT_TRUE(login.Ok()) << login.Err().message;
    if (row.idToken != nullptr) {
      Json::Value mode;
      mode["mode"] = row.idToken;
      mProvider->Control("next-id-token", mode);
    }
    Json::Value scenario;
    scenario["start"] = login.Value().startUrl;
    scenario["abort"] = row.abort;
    scenario["pauseFile"] = PauseFile();
    scenario["reload"] = true;
    qzsso_test::BrowserRun browser(scenario);
    ASSERT_TRUE(browser.WaitAtLogin());
    if (row.cancel) {
      EXPECT_TRUE(client.CancelLogin(login.Value().loginId));
    }
    if (row.expire) {
      const Result<SignIn> expired = client.WaitLogin(login.Value().loginId, std::chrono::seconds(10));
      ASSERT_FALSE(expired.Ok());
      EXPECT_EQ(expired.Err().code, "expired");
    }
    qzsso_test::Touch(PauseFile());
    const Json::Value result = browser.Result();
    EXPECT_EQ(result["callback"]["outcome"].asString(), row.outcome) << result;
    EXPECT_EQ(result["reload"]["outcome"].asString(), row.outcome) << result;
    const Result<SignIn> signIn = client.WaitLogin(login.Value().loginId, std::chrono::seconds(20));
    ASSERT_FALSE(signIn.Ok());
    EXPECT_EQ(signIn.Err().code, row.loginError);
  }
}

}  // namespace
}  // namespace QzSSO::Oidc
