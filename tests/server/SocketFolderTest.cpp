// Which folder the server and the plug-in agree on for the socket, and which server names exist.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "Protocol/SocketFolder.h"
#include "support/TestTree.h"

namespace QzSSO::Protocol {
namespace {

TEST(SocketFolderTest, StateDirectoryFollowsTheEnvironmentOnlyWhenAbsolute) {
  struct StateCase {
    const char* xdgStateHome;
    const char* home;
    const char* expected;
  };
  const StateCase stateCases[] = {
      {"/state", "/home/jane", "/state/qzsso"},
      {nullptr, "/home/jane", "/home/jane/.local/state/qzsso"},
      {"state", "/home/jane", "/home/jane/.local/state/qzsso"},
      {nullptr, nullptr, ""},
      {nullptr, "home", ""},
  };
  for (const StateCase& c : stateCases) {
    EXPECT_EQ(StateDirectoryFor(c.xdgStateHome, c.home), c.expected);
  }
  EXPECT_EQ(SocketPathIn("/run/user/1000/qzsso", "Quenthal.SSO.DefaultServer-v2"),
            "/run/user/1000/qzsso/Quenthal.SSO.DefaultServer-v2.sock");
  EXPECT_EQ(LockPathIn("/run/user/1000/qzsso", "Quenthal.SSO.DefaultServer-v2"),
            "/run/user/1000/qzsso/Quenthal.SSO.DefaultServer-v2.lock");
}

// The choice in real folders: the user manager's folder, the login manager's per-user folder when
// it is the user's, else the state directory; what the server makes, the plug-in finds.
TEST(SocketFolderTest, ServerAndClientChooseTheSameFolderNobodyElseCanMakeFirst) {
  const std::string name = "Test.Server";
  struct Case {
    const char* label;
    const char* xdgRuntimeDir;  // relative to the tree; nullptr: unset
    mode_t runUserMode;         // 0: <run>/<uid> missing
    const char* expected;       // relative to the tree
  };
  const Case cases[] = {
      {"user manager's folder", "xdg", 0700, "xdg/qzsso"},
      {"login manager's folder", nullptr, 0700, "run/UID/qzsso"},
      {"login manager's folder open to others", nullptr, 0755, "state/qzsso/run"},
      {"no login manager's folder", nullptr, 0, "state/qzsso/run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    qzsso_test::TempDir tree;
    const std::string uid = std::to_string(::geteuid());
    SocketFolderPlace place;
    place.uid = ::geteuid();
    place.runUserRoot = tree.Path("run");
    place.stateDirectory = tree.Path("state/qzsso");
    if (c.xdgRuntimeDir != nullptr) {
      place.xdgRuntimeDir = tree.Path(c.xdgRuntimeDir);
      ASSERT_EQ(::mkdir(place.xdgRuntimeDir.c_str(), 0700), 0);
    }
    ASSERT_EQ(::mkdir(place.runUserRoot.c_str(), 0755), 0);
    if (c.runUserMode != 0) {
      const std::string runUser = place.runUserRoot + "/" + uid;
      ASSERT_EQ(::mkdir(runUser.c_str(), 0700), 0);
      ASSERT_EQ(::chmod(runUser.c_str(), c.runUserMode), 0);
    }
    std::string expected = tree.Path(c.expected);
    if (const std::string::size_type at = expected.find("UID"); at != std::string::npos) expected.replace(at, 3, uid);
    std::string error;
    EXPECT_EQ(ChooseSocketFolder(place, name, FolderRole::kClient, error), expected) << error;
    EXPECT_EQ(ChooseSocketFolder(place, name, FolderRole::kServer, error), expected) << error;
    struct stat status {};
    ASSERT_EQ(::lstat(expected.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
  }
}

// A state directory so deep that the socket's address would not fit: the server makes a fresh
// private folder and records it; the plug-in trusts the record only while it is the user's alone.
TEST(SocketFolderTest, TooLongAPathGoesToARecordedFreshFolder) {
  qzsso_test::TempDir tree;
  SocketFolderPlace place;
  place.uid = ::geteuid();
  place.runUserRoot = tree.Path("no-run");
  place.stateDirectory = tree.Path(std::string(90, 's') + "/qzsso");
  const std::string name = "Test.Server";
  std::string error;
  EXPECT_EQ(ChooseSocketFolder(place, name, FolderRole::kClient, error), "") << "nothing recorded yet";
  const std::string made = ChooseSocketFolder(place, name, FolderRole::kServer, error);
  ASSERT_EQ(made.compare(0, 11, "/tmp/qzsso-"), 0) << made << error;
  EXPECT_LT(SocketPathIn(made, name).size(), 108u);
  EXPECT_EQ(ChooseSocketFolder(place, name, FolderRole::kClient, error), made);
  EXPECT_EQ(ChooseSocketFolder(place, name, FolderRole::kServer, error), made) << "a second start keeps it";

  // A record others may write is no record; the server makes a new folder and records that.
  const std::string record = place.stateDirectory + "/" + name + ".folder";
  ASSERT_EQ(::chmod(record.c_str(), 0622), 0);
  EXPECT_EQ(ChooseSocketFolder(place, name, FolderRole::kClient, error), "");
  const std::string remade = ChooseSocketFolder(place, name, FolderRole::kServer, error);
  EXPECT_NE(remade, made);
  EXPECT_EQ(ChooseSocketFolder(place, name, FolderRole::kClient, error), remade);

  // A recorded folder that has become looser is replaced by the server.
  ASSERT_EQ(::chmod(remade.c_str(), 0755), 0);
  const std::string third = ChooseSocketFolder(place, name, FolderRole::kServer, error);
  EXPECT_NE(third, remade);
  for (const std::string& folder : {made, remade, third}) ::rmdir(folder.c_str());
}

TEST(SocketFolderTest, ServerNamesStayInsideTheFolder) {
  struct Case {
    std::string name;
    bool allowed;
  };
  const Case cases[] = {
      {"Quenthal.SSO.DefaultServer-v2", true},
      {"a", true},
      {"under_score-and.dots..", true},
      {std::string(100, 'x'), true},
      {std::string(101, 'x'), false},
      {"", false},
      {".hidden", false},
      {"..", false},
      {"a/b", false},
      {"../x", false},
      {"space name", false},
      {"tab\tname", false},
      {"caf\xc3\xa9", false},
      {std::string("nul\0byte", 8), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidServerName(c.name), c.allowed) << '"' << c.name << '"';
  }
}

}  // namespace
}  // namespace QzSSO::Protocol
