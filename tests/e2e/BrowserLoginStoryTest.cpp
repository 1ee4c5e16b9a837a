// The browser sign-in through the plug-in as hosts live it: a browser that cannot start, two
// hosts signing in at once, a sign-in after a failed one, and a sign-out while one is pending.
// xdg-open is a script on the hosts' PATH that notes each address it is given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <thread>

#include "e2e/E2EProvider.h"
#include "e2e/E2ESession.h"

namespace {

using qzsso_e2e::BackgroundHost;
using qzsso_e2e::DesktopSession;
using qzsso_e2e::HostRun;
using qzsso_e2e::TestProvider;

// getline drops the newline and yields nothing after a final one, so "a\n" gives one line and an
// empty text gives none. The tests count browser starts this way.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each test gets its own provider, session folder and server arguments. Hosts started with the
// same mServerArguments within a test meet at one server, which is what lets one host join or
// cancel another's sign-in.
class BrowserLoginStoryTest : public ::testing::Test {
 protected:
  // A desktop session whose xdg-open notes the address and ends with exitCode.
  void UseOpener(int exitCode) {
    const std::string bin = mSession.Path("bin");
    qzsso_test::MakeDirs(bin);
    // The script appends, so each start of the browser leaves its own line and a second start
    // can't overwrite the first. The path is quoted because the shell parses this text again.
    qzsso_test::WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + qzsso_test::ShellQuote(Opened()) +
                                                 "\nexit " + std::to_string(exitCode) + "\n");
    // Without the execute permission the script would not be run from PATH.
    ASSERT_EQ(::chmod((bin + "/xdg-open").c_str(), 0700), 0);
    const char* path = std::getenv("PATH");
    // The script's folder comes first, so it is found before an installed xdg-open. The rest of
    // PATH stays for the other programs the hosts and the server need.
    mSession.SetVariable("PATH", bin + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    mSession.SetVariable("DISPLAY", ":97");
  }
  std::string Opened() const { return mSession.Path("opened.txt"); }

  // The addresses xdg-open was given, once there are at least count of them (bounded).
  std::vector<std::string> WaitForOpened(std::size_t count) const {
    std::vector<std::string> lines;
    // 400 rounds of 50 ms give about 20 seconds. When time runs out the lines found so far are
    // returned, perhaps none, so the caller must check the count before it indexes.
    for (int attempt = 0; attempt < 400; ++attempt) {
      lines = Lines(qzsso_e2e::ReadWholeFile(Opened()));
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return lines;
  }

  // The order of these three members matters: they are initialised from top to bottom, and
  // mServerArguments uses both mProvider and mSession.
  TestProvider mProvider;
  DesktopSession mSession;
  std::vector<std::string> mServerArguments = mSession.ServerArguments({"--provider-config", mProvider.WriteConfig()});
};

TEST_F(BrowserLoginStoryTest, ABrowserThatCannotStartIsReportedAtOnceAndTheDeviceFlowTakesOver) {
  UseOpener(3);
  // The mark is taken before the host starts, so a prompt that goes to the log falls into the part
  // that Since() returns.
  const qzsso_test::UserLogMark logMark;
  const auto start = std::chrono::steady_clock::now();
  BackgroundHost host(mSession.HostCommand({"ui-observer", "login-ui", "whoami"}, mServerArguments));
  // The checks below expect the text after the prefix, so the reason must come first in what is
  // returned. An empty text after the timeout fails them too.
  const std::string failed = host.WaitForLine("ui_event=4 ", std::chrono::seconds(20));
  EXPECT_EQ(failed.rfind("browser_failed reason=", 0), 0u) << failed;
  EXPECT_NE(failed.find("xdg-open failed with exit status 3"), std::string::npos) << failed;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // The device flow's prompt follows, as a UI event or in the log; the person completes it there.
  std::string address;
  std::string code;
  // Each round waits up to 100 ms for the event and then looks in the log, so the prompt is found
  // whichever way it comes, and the loop gives up after about 10 seconds of waiting.
  for (int attempt = 0; attempt < 100 && code.empty(); ++attempt) {
    const std::string event = host.WaitForLine("ui_event=3 device_code ", std::chrono::milliseconds(100));
    if (!event.empty()) {
      std::istringstream words(event);
      for (std::string word; words >> word;) {
        // 17 and 10 are the lengths of "verification_uri=" and "user_code=", so what is kept
        // starts right after the equals sign.
        if (word.rfind("verification_uri=", 0) == 0) address = word.substr(17);
        if (word.rfind("user_code=", 0) == 0) code = word.substr(10);
      }
      break;
    }
    const std::string log = logMark.Since();
    const std::string visit = "Sign-in without a display: visit ";
    const std::string enter = " and enter the code ";
    const std::size_t from = log.find(visit);
    // A missing first phrase passes npos on to at, so the one check below covers both phrases.
    const std::size_t at = from == std::string::npos ? from : log.find(enter, from);
    if (at != std::string::npos) {
      // The first phrase has 33 characters and the second 20. With from = 100 and at = 150 the
      // address starts at 133 and has 17 characters, and the code starts at 170.
      address = log.substr(from + visit.size(), at - from - visit.size());
      // The code ends at the next space or newline. If neither follows, the length is larger than
      // what is left and substr stops at the end of the text.
      code = log.substr(at + enter.size(), log.find_first_of(" \n", at + enter.size()) - at - enter.size());
    }
  }
  ASSERT_FALSE(code.empty()) << "no device prompt";
  const qzsso_test::UserAgentResult device = mProvider.Device(address, code, "jane");
  EXPECT_TRUE(device.ok) << device.error;
  const HostRun run = host.Finish(std::chrono::seconds(60));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.Value("name"), "jane.doe");
}

TEST_F(BrowserLoginStoryTest, TwoHostsSigningInAtOnceShareOneSignInAndOneBrowser) {
  UseOpener(0);
  BackgroundHost first(mSession.HostCommand({"login-ui", "whoami"}, mServerArguments));
  // Waiting for the opener's note makes sure that the first sign-in is pending before the second
  // host starts; otherwise there might be nothing to share yet.
  const std::vector<std::string> opened = WaitForOpened(1);
  ASSERT_EQ(opened.size(), 1u);
  BackgroundHost second(mSession.HostCommand({"login-browser", "whoami"}, mServerArguments));
  // The second host gets the same sign-in's address rather than a new sign-in.
  EXPECT_EQ(second.WaitForLine("authorization_url=", std::chrono::seconds(20)), opened[0]);
  // Only this one visit is made, so both hosts can succeed only if it completes the sign-in for
  // both.
  const qzsso_test::UserAgentResult browser = mProvider.Browser(opened[0], "max");
  EXPECT_TRUE(browser.ok) << browser.error << browser.body;
  for (BackgroundHost* host : {&first, &second}) {
    const HostRun run = host->Finish(std::chrono::seconds(60));
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.Value("name"), "max") << run.output;
  }
  // Counted after both hosts have ended, so a browser opened late by either would show as well.
  EXPECT_EQ(Lines(qzsso_e2e::ReadWholeFile(Opened())).size(), 1u) << "the browser was opened once";
}

TEST_F(BrowserLoginStoryTest, AfterARefusedSignInTheNextOneStartsAnew) {
  // Both sign-ins run in one process. The "!" turns the refusal into a success, since the host
  // stops at the first step that fails.
  BackgroundHost host(mSession.HostCommand({"!login-browser", "login-browser", "whoami"}, mServerArguments));
  const std::string refused = host.WaitForLine("authorization_url=", std::chrono::seconds(20));
  const qzsso_test::UserAgentResult refusal = mProvider.Browser(refused, "jane", /*abort=*/true);
  ASSERT_TRUE(refusal.ok) << refusal.error;
  EXPECT_NE(refusal.body.find("You refused the sign-in"), std::string::npos) << refusal.body;
  const std::string again = host.WaitForLine("authorization_url=", std::chrono::seconds(20));
  EXPECT_NE(again, refused);
  const qzsso_test::UserAgentResult browser = mProvider.Browser(again, "jane");
  EXPECT_TRUE(browser.ok) << browser.error << browser.body;
  const HostRun run = host.Finish(std::chrono::seconds(60));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.Value("name"), "jane.doe");
}

TEST_F(BrowserLoginStoryTest, ASignOutWhileASignInIsPendingCancelsIt) {
  const auto start = std::chrono::steady_clock::now();
  BackgroundHost pending(mSession.HostCommand({"login-browser"}, mServerArguments));
  const std::string address = pending.WaitForLine("authorization_url=", std::chrono::seconds(20));
  // The printed address shows that the sign-in has begun. Without it the sign-out below could run
  // first and have nothing to cancel.
  ASSERT_FALSE(address.empty());
  // The sign-out comes from a second host process, so the cancellation has to reach the first one
  // through the server they share.
  const HostRun signOut = mSession.RunHost({"logout"}, mServerArguments);
  EXPECT_EQ(signOut.exitStatus, 0) << signOut.output;
  const HostRun run = pending.Finish(std::chrono::seconds(30));
  EXPECT_NE(run.exitStatus, 0) << run.output;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "the sign-in was still waiting";
  // The browser tab that comes back later is told so and signs nobody in.
  const qzsso_test::UserAgentResult late = mProvider.Browser(address, "jane");
  EXPECT_NE(late.body.find("The sign-in was cancelled"), std::string::npos) << late.error << late.body;
  EXPECT_EQ(mSession.RunHost({"expect-signed-out"}, mServerArguments).exitStatus, 0);
}

}  // namespace
