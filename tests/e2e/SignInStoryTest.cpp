// The stories a user lives: sign in once, and every host process of that user is signed in, gets
// tokens and hears of the sign-out; the browser, the device flow and the password grant.
#include <gtest/gtest.h>

#include <thread>

#include "e2e/E2EProvider.h"
#include "e2e/E2ESession.h"

namespace {

// Every value of "key=" in the text, in order; a value ends at white space.
std::vector<std::string> Values(const std::string& text, const std::string& key) {
  std::vector<std::string> values;
  for (std::string::size_type at = text.find(key + "="); at != std::string::npos; at = text.find(key + "=", at + 1)) {
    const std::string::size_type start = at + key.size() + 1;
    values.push_back(text.substr(start, text.find_first_of(" \n", start) - start));
  }
  return values;
}

using qzsso_e2e::BackgroundHost;
using qzsso_e2e::DesktopSession;
using qzsso_e2e::HostRun;
using qzsso_e2e::TestProvider;

class SignInStoryTest : public ::testing::Test {
 protected:
  TestProvider mProvider;
  DesktopSession mSession;
  std::vector<std::string> mServerArguments = mSession.ServerArguments({"--provider-config", mProvider.WriteConfig()});
};

TEST_F(SignInStoryTest, PasswordSignInIsSharedWithEveryHostOfTheUserUntilSignOut) {
  const qzsso_test::UserLogMark logMark;
  // A host that only listens: it starts the server and waits for the sign-in and the sign-out.
  BackgroundHost listener(mSession.HostCommand({"start-server", "events:signed_in,signed_out:60"}, mServerArguments));
  ASSERT_NE(listener.WaitForLine("listening", std::chrono::seconds(20)), "x");
  // The listener's subscription is made by the plug-in's own thread right after it asked.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  const HostRun first =
      mSession.RunHost({"login-password:jane:jane-password", "whoami", "token:api.read"}, mServerArguments);
  ASSERT_EQ(first.exitStatus, 0) << first.output;
  EXPECT_EQ(first.Value("name"), "jane.doe");
  EXPECT_EQ(first.Value("email"), "jane@example.test");
  EXPECT_EQ(first.Value("id"), "jane");
  EXPECT_EQ(first.Value("first"), "Jane");
  EXPECT_EQ(first.Value("last"), "Doe");
  EXPECT_NE(first.Value("claims").find("\"iss\":\"" + mProvider.Issuer() + "\""), std::string::npos) << first.output;
  EXPECT_EQ(first.Value("expired"), "0");

  // A second process of the same user is signed in without asking, and gets the same cached token.
  const HostRun second =
      mSession.RunHost({"restore", "whoami", "token:api.read", "legacy-token", "sign-request"}, mServerArguments);
  ASSERT_EQ(second.exitStatus, 0) << second.output;
  EXPECT_EQ(second.Value("name"), "jane.doe");
  EXPECT_EQ(second.Value("token_fingerprint"), first.Value("token_fingerprint"));
  EXPECT_NE(second.Value("legacy_length"), "");

  const HostRun third = mSession.RunHost({"logout", "expect-signed-out"}, mServerArguments);
  EXPECT_EQ(third.exitStatus, 0) << third.output;
  const HostRun fourth = mSession.RunHost({"expect-signed-out"}, mServerArguments);
  EXPECT_EQ(fourth.exitStatus, 0) << fourth.output;

  const HostRun heard = listener.Finish(std::chrono::seconds(30));
  EXPECT_EQ(heard.exitStatus, 0) << heard.output;
  EXPECT_NE(heard.output.find("event=1 signed_in subject=jane name=jane.doe"), std::string::npos) << heard.output;
  EXPECT_NE(heard.output.find("event=2 signed_out reason=logout"), std::string::npos) << heard.output;
  // Neither the listener's output nor the log (the plug-in's and the server's lines) holds the
  // password or a JWT.
  EXPECT_EQ(heard.output.find("eyJ"), std::string::npos);
  const std::string log = logMark.Since();
  EXPECT_NE(log.find("QzSSOClient"), std::string::npos) << "the plug-in logged nothing";
  EXPECT_NE(log.find("Signed out; the provider revoked the session's tokens"), std::string::npos) << log;
  EXPECT_EQ(log.find("jane-password"), std::string::npos);
  EXPECT_EQ(log.find("eyJ"), std::string::npos);
}

// The plug-in writes its request lines itself: the password reaches the provider as typed, and
// one that differs by its last character does not sign in.
TEST_F(SignInStoryTest, APasswordWithQuotesBackslashesAndControlCharactersSignsIn) {
  const std::string password = "q\"u\\o/t\te\x01";
  const HostRun wrong = mSession.RunHost({"!login-password:quinn:" + password + "x"}, mServerArguments);
  ASSERT_EQ(wrong.exitStatus, 0) << wrong.output;
  const HostRun right = mSession.RunHost({"login-password:quinn:" + password + "d", "whoami"}, mServerArguments);
  ASSERT_EQ(right.exitStatus, 0) << right.output;
  EXPECT_EQ(right.Value("name"), "quinn");
}

TEST_F(SignInStoryTest, BrowserSignInCompletesWhenTheBrowserComesBack) {
  BackgroundHost host(mSession.HostCommand({"login-browser", "whoami", "token:profile"}, mServerArguments));
  // The host gets the one-time loopback start address, which holds no state.
  const std::string address = host.WaitForLine("authorization_url=", std::chrono::seconds(20));
  ASSERT_EQ(address.rfind("http://127.0.0.1:", 0), 0u) << address;
  EXPECT_NE(address.find("/start/"), std::string::npos) << address;
  EXPECT_EQ(address.find("state="), std::string::npos) << address;

  const qzsso_test::UserAgentResult browser = mProvider.Browser(address, "max");
  EXPECT_TRUE(browser.ok) << browser.error << browser.body;
  EXPECT_NE(browser.body.find("You are signed in"), std::string::npos) << browser.body;

  const HostRun run = host.Finish(std::chrono::seconds(60));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.Value("name"), "max");
  EXPECT_EQ(run.Value("email"), "max@example.test");
}

// The device code and its address reach the person through the host, on the thread of its UI
// call, and never the log, which is the user's alone.
TEST_F(SignInStoryTest, WithoutADisplayTheLoginUiFallsBackToTheDeviceFlow) {
  const qzsso_test::UserLogMark logMark;
  BackgroundHost host(mSession.HostCommand({"ui-observer", "login-ui", "whoami"}, mServerArguments));
  const std::string prompt = host.WaitForLine("ui_event=3 ", std::chrono::seconds(20));
  ASSERT_EQ(prompt.compare(0, 12, "device_code "), 0) << prompt;
  const std::string address = Values(prompt, "verification_uri").at(0);
  const std::string code = Values(prompt, "user_code").at(0);
  ASSERT_EQ(address.compare(0, mProvider.Issuer().size(), mProvider.Issuer()), 0) << prompt;
  ASSERT_FALSE(code.empty()) << prompt;

  const qzsso_test::UserAgentResult device = mProvider.Device(address, code, "jane");
  EXPECT_TRUE(device.ok) << device.error << " at " << address << " with " << code;
  EXPECT_EQ(device.body, "device sign-in done");

  const HostRun run = host.Finish(std::chrono::seconds(60));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.Value("name"), "jane.doe");
  EXPECT_FALSE(run.Has("ui_event_off_thread")) << run.output;
  // The sign-in's start and end frame the code.
  const std::size_t started = run.output.find("ui_event=1 login_started flow=device\n");
  const std::size_t ended = run.output.find("ui_event=2 login_ended result=signed_in reason=none\n");
  const std::size_t prompted = run.output.find("ui_event=3 ");
  ASSERT_NE(ended, std::string::npos) << run.output;
  EXPECT_LT(started, prompted) << run.output;
  EXPECT_LT(prompted, ended) << run.output;

  const std::string log = logMark.Since();
  EXPECT_NE(log.find("Sign-in without a display"), std::string::npos) << log;
  EXPECT_EQ(log.find(code), std::string::npos) << log;
  EXPECT_EQ(log.find(address), std::string::npos) << log;
  struct stat file {};
  struct stat folder {};
  ASSERT_EQ(stat(qzsso_e2e::LogFile().c_str(), &file), 0);
  const std::string logFolder = qzsso_e2e::LogFile().substr(0, qzsso_e2e::LogFile().rfind('/'));
  ASSERT_EQ(lstat(logFolder.c_str(), &folder), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_uid, geteuid());
}

// A host with a controlling terminal (script(1) gives it one): the person reads the code there too.
TEST_F(SignInStoryTest, WithATerminalTheDeviceCodeIsShownThereToo) {
  BackgroundHost host(
      "script -qfec " +
      qzsso_test::ShellQuote(mSession.HostCommand({"ui-observer", "login-ui", "whoami"}, mServerArguments)) +
      " /dev/null");
  std::string prompt = host.WaitForLine("ui_event=3 ", std::chrono::seconds(20));
  prompt = prompt.substr(0, prompt.find('\r'));
  const std::string address = Values(prompt, "verification_uri").at(0);
  const std::string code = Values(prompt, "user_code").at(0);
  ASSERT_FALSE(code.empty()) << prompt;
  const qzsso_test::UserAgentResult device = mProvider.Device(address, code, "jane");
  EXPECT_TRUE(device.ok) << device.error;
  const HostRun run = host.Finish(std::chrono::seconds(60));
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(run.Has("To sign in, visit " + address + " and enter the code " + code)) << run.output;
}

TEST_F(SignInStoryTest, TokensPerScopeSetAndRefreshOnDemand) {
  const HostRun run = mSession.RunHost(
      {"login-password:jane:jane-password", "token:api.read", "token:profile email", "refresh:api.read"},
      mServerArguments);
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::vector<std::string> fingerprints = Values(run.output, "token_fingerprint");
  ASSERT_EQ(fingerprints.size(), 3u) << run.output;
  EXPECT_NE(fingerprints[0], fingerprints[1]) << "two scope sets, two tokens";
  EXPECT_NE(fingerprints[0], fingerprints[2]) << "a forced refresh gives a new token";
}

}  // namespace
