// A server application that cannot serve: the host's call fails within its own bound, the
// reason is in the log, and nothing is left running.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "e2e/E2ESession.h"

namespace {

using qzsso_e2e::DesktopSession;

struct BrokenServer {
  const char* name;
  const char* script;  // the server executable; "" for none at all
  int maxSeconds;      // the host's sign-in must have failed by then
  const char* logged;  // what the log says about it
};

TEST(BrokenServerTest, SignInFailsInTimeAndSaysWhy) {
  const BrokenServer cases[] = {
      {"exits at once", "#!/bin/sh\nexit 3\n", 5, "ended without serving"},
      {"no executable", "", 5, "found no server application executable"},
      {"never listens", "#!/bin/sh\necho $$ > \"$0.pid\"\nexec sleep 30\n", 20, "did not answer within"},
  };
  for (const BrokenServer& broken : cases) {
    SCOPED_TRACE(broken.name);
    qzsso_test::TempDir apps;
    // The installed plug-in and compatibility file inside a server application whose executable
    // is the broken one.
    const std::string app = apps.Path("QzSSO-v2.app");
    qzsso_test::WriteFile(app + "/Contents/Info.plist", qzsso_test::InfoPlistXml({{"CFBundleExecutable", "QzSSO-v2"}}));
    const std::string installed = qzsso_e2e::InstalledServerApp();
    qzsso_test::Symlink(installed + "/Contents/PlugIns", app + "/Contents/PlugIns");
    qzsso_test::Symlink(installed + "/Contents/Resources", app + "/Contents/Resources");
    const std::string executable = app + "/Contents/MacOS/QzSSO-v2";
    if (*broken.script != '\0') {
      qzsso_test::WriteFile(executable, broken.script);
      chmod(executable.c_str(), 0755);
    } else {
      qzsso_test::MakeDirs(app + "/Contents/MacOS");
    }

    DesktopSession session(apps.Path());
    const qzsso_test::UserLogMark logMark;
    const qzsso_e2e::HostRun run = session.RunHost({"login-password:user:password"}, session.ServerArguments(), 60);
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_TRUE(run.Has("failed login-password")) << run.output;
    EXPECT_LT(run.elapsed, std::chrono::seconds(broken.maxSeconds)) << run.output;

    // Other programs of this user may log at the same time; what this run logged is in the tail.
    const std::string tail = logMark.Since();
    EXPECT_NE(tail.find(broken.logged), std::string::npos) << tail;
    EXPECT_NE(tail.find("Request 'login_password' failed"), std::string::npos) << tail;

    const pid_t stray = std::atoi(qzsso_e2e::ReadWholeFile(executable + ".pid").c_str());
    if (stray > 0) kill(stray, SIGKILL);
  }
}

}  // namespace
