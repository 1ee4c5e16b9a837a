// Another local user's look-alike of the server, where a host might look for the user's own: it
// hears not a byte, and the host's log says why.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "e2e/E2EProvider.h"
#include "e2e/E2ESession.h"
#include "support/OtherUser.h"

namespace {

using qzsso_e2e::DesktopSession;
using qzsso_e2e::HostRun;
using qzsso_test::ForeignListener;
using qzsso_test::OtherUser;

constexpr char kSocketName[] = "Quenthal.SSO.DefaultServer-v2.sock";

// The folder XDG_RUNTIME_DIR names holds a qzsso/ that is not the user's private folder, or a
// server that is not theirs: the host talks to none of them.
TEST(ForeignServerTest, ALookAlikeServerInAFolderThatIsNotTheUsersHearsNothing) {
  const std::optional<OtherUser> other = qzsso_test::EnsureOtherUser();
  if (!other) GTEST_SKIP() << "needs root and a second user (useradd)";
  struct Case {
    const char* name;
    // Makes <runtime>/qzsso as the case has it; `foreign` is a folder the other user owns.
    std::function<void(const std::string& qzsso, const std::string& foreign)> prepare;
    std::string reason;
  };
  const Case cases[] = {
      {"the other user's folder (su keeps the first user's XDG_RUNTIME_DIR)",
       [&](const std::string& qzsso, const std::string&) {
         mkdir(qzsso.c_str(), 0700);
         (void)!chown(qzsso.c_str(), other->uid, other->gid);
       },
       "belongs to another user (uid " + std::to_string(other->uid) + ")"},
      {"a link to the other user's folder",
       [](const std::string& qzsso, const std::string& foreign) { (void)!symlink(foreign.c_str(), qzsso.c_str()); },
       "is not a directory"},
      {"the user's folder, open to others",
       [](const std::string& qzsso, const std::string&) {
         mkdir(qzsso.c_str(), 0700);
         chmod(qzsso.c_str(), 0755);
       },
       "open to group or others (mode 755)"},
      {"the user's private folder with the other user's server in it",
       [](const std::string& qzsso, const std::string&) { mkdir(qzsso.c_str(), 0700); },
       "it runs as another user (uid " + std::to_string(other->uid)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopSession session;
    const std::string foreign = session.Path("foreign");
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), other->uid, other->gid), 0);
    const std::string qzsso = session.Path("runtime/qzsso");
    c.prepare(qzsso, foreign);
    const std::string socketPath = qzsso + "/" + kSocketName;
    ForeignListener lookAlike(*other, socketPath);
    ASSERT_TRUE(lookAlike.Listening());

    const qzsso_test::UserLogMark logMark;
    const HostRun run =
        session.RunHost({"login-password:jane:jane-password"}, session.ServerArguments(), /*limitSeconds=*/30);
    EXPECT_NE(run.exitStatus, 0) << run.output;
    EXPECT_EQ(lookAlike.Stop(), "") << "the look-alike heard the host";
    unlink(socketPath.c_str());
    const std::string log = logMark.Since();
    EXPECT_NE(log.find("Not talking to the server at " + socketPath + ": "), std::string::npos) << log;
    EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    EXPECT_EQ(log.find("jane-password"), std::string::npos) << log;
  }
}

// Without XDG_RUNTIME_DIR, the folder every user's server once shared the name of in /tmp, made
// first by the other user who listens there: the host signs in with its own server, elsewhere.
TEST(ForeignServerTest, WithoutARuntimeFolderTheOldSharedFolderInTmpIsNeverAsked) {
  const std::optional<OtherUser> other = qzsso_test::EnsureOtherUser();
  if (!other) GTEST_SKIP() << "needs root and a second user (useradd)";
  const std::string shared = "/tmp/qzsso-" + std::to_string(geteuid());
  if (mkdir(shared.c_str(), 0700) != 0) GTEST_SKIP() << shared << " exists already";
  ASSERT_EQ(chown(shared.c_str(), other->uid, other->gid), 0);
  HostRun run;
  std::string heard;
  {
    qzsso_e2e::TestProvider provider;
    DesktopSession session;
    session.UnsetRuntimeDir();
    ForeignListener lookAlike(*other, shared + "/" + kSocketName);
    if (lookAlike.Listening()) {
      run = session.RunHost({"login-password:jane:jane-password", "whoami"},
                            session.ServerArguments({"--provider-config", provider.WriteConfig()}));
    }
    heard = lookAlike.Stop();
    EXPECT_TRUE(lookAlike.Listening());
  }
  ::unlink((shared + "/" + kSocketName).c_str());
  ::rmdir(shared.c_str());
  EXPECT_EQ(heard, "") << "the look-alike heard the host";
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.Value("name"), "jane.doe") << run.output;
}

}  // namespace
