// No process's command line holds the sign-in's state, its code or a token while a person signs in
// and out through the plug-in: real hosts, the real xdg-open handing the address to the "browser"
// (a script that notes it and stays a moment, as a browser keeps its address on its command line),
// and a real headless Chromium that then opens it. Every process's /proc/<pid>/cmdline is read
// over and over while the story runs.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "browser/BrowserDriver.h"
#include "e2e/E2EProvider.h"
#include "e2e/E2ESession.h"

namespace {

using qzsso_e2e::BackgroundHost;
using qzsso_e2e::DesktopSession;
using qzsso_e2e::HostRun;
using qzsso_e2e::TestProvider;

// Reads every process's command line until stopped; keeps each distinct one that holds an address.
class CommandLineWatch {
 public:
  CommandLineWatch() : mThread([this] { Run(); }) {}
  ~CommandLineWatch() { Stop(); }

  std::set<std::string> Stop() {
    mStop = true;
    if (mThread.joinable()) mThread.join();
    std::lock_guard<std::mutex> lock(mMutex);
    return mSeen;
  }

 private:
  void Run() {
    while (!mStop) {
      DIR* proc = ::opendir("/proc");
      if (proc == nullptr) return;
      while (dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::string line = qzsso_e2e::ReadWholeFile(std::string("/proc/") + entry->d_name + "/cmdline");
        for (char& c : line) {
          if (c == '\0') c = ' ';
        }
        if (line.find("http") == std::string::npos && line.find("eyJ") == std::string::npos) continue;
        std::lock_guard<std::mutex> lock(mMutex);
        mSeen.insert(line);
      }
      ::closedir(proc);
    }
  }

  std::atomic<bool> mStop{false};
  std::mutex mMutex;
  std::set<std::string> mSeen;
  std::thread mThread;
};

std::string Parameter(const std::string& url, const std::string& name) {
  const std::size_t at = url.find(name + "=");
  if (at == std::string::npos) return {};
  const std::size_t from = at + name.size() + 1;
  return url.substr(from, url.find('&', from) - from);
}

std::vector<std::string> WaitForLines(const std::string& file, std::size_t count) {
  std::vector<std::string> lines;
  for (int attempt = 0; attempt < 400; ++attempt) {
    lines.clear();
    std::istringstream in(qzsso_e2e::ReadWholeFile(file));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return lines;
}

TEST(CommandLineTest, NoCommandLineHoldsTheStateOrATokenDuringSignInAndSignOut) {
  TestProvider provider;
  DesktopSession session;
  const std::vector<std::string> arguments = session.ServerArguments({"--provider-config", provider.WriteConfig()});
  const std::string opened = session.Path("opened.txt");
  const std::string browserScript = session.Path("browser.sh");
  qzsso_test::WriteFile(browserScript,
                        "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + qzsso_test::ShellQuote(opened) + "\nsleep 1\n");
  ASSERT_EQ(::chmod(browserScript.c_str(), 0700), 0);
  qzsso_test::MakeDirs(session.Path("no-desktop-data"));
  // A desktop without a desktop environment: xdg-open hands the address to $BROWSER.
  session.SetVariable("DISPLAY", ":96");
  session.SetVariable("BROWSER", browserScript);
  session.SetVariable("XDG_CURRENT_DESKTOP", "");
  session.SetVariable("XDG_DATA_HOME", session.Path("no-desktop-data"));
  session.SetVariable("XDG_DATA_DIRS", session.Path("no-desktop-data"));

  CommandLineWatch watch;
  BackgroundHost signIn(session.HostCommand({"login-ui", "whoami"}, arguments));
  const std::vector<std::string> started = WaitForLines(opened, 1);
  ASSERT_EQ(started.size(), 1u);
  Json::Value scenario;
  scenario["start"] = started[0];
  scenario["login"] = "jane";
  qzsso_test::BrowserRun browser(scenario);
  const Json::Value result = browser.Result();
  EXPECT_EQ(result["callback"]["outcome"].asString(), "You are signed in") << result;
  const HostRun signedIn = signIn.Finish(std::chrono::seconds(60));
  ASSERT_EQ(signedIn.exitStatus, 0) << signedIn.output;

  const HostRun signOut = session.RunHost({"logout-ui"}, arguments);
  EXPECT_EQ(signOut.exitStatus, 0) << signOut.output;
  const std::vector<std::string> both = WaitForLines(opened, 2);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].rfind(provider.Issuer(), 0), 0u) << both[1];
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // the "browser" keeps it for 1 s
  const std::set<std::string> seen = watch.Stop();

  const std::string callback = result["callback"]["url"].asString();
  const std::string state = Parameter(callback, "state");
  const std::string code = Parameter(callback, "code");
  ASSERT_GE(state.size(), 20u) << callback;
  ASSERT_FALSE(code.empty()) << callback;
  bool sawStart = false;
  bool sawSignOut = false;
  for (const std::string& line : seen) {
    sawStart = sawStart || line.find(started[0]) != std::string::npos;
    sawSignOut = sawSignOut || line.find(both[1]) != std::string::npos;
    EXPECT_EQ(line.find(state), std::string::npos) << "the state is on a command line: " << line;
    EXPECT_EQ(line.find(code), std::string::npos) << "the code is on a command line: " << line;
    EXPECT_EQ(line.find("eyJ"), std::string::npos) << "a token is on a command line: " << line;
    EXPECT_EQ(line.find("id_token_hint"), std::string::npos) << line;
  }
  // The watch did see the addresses that xdg-open and the browser were given.
  EXPECT_TRUE(sawStart) << "the sign-in's address was never seen on a command line";
  EXPECT_TRUE(sawSignOut) << "the sign-out's address was never seen on a command line";
}

}  // namespace
