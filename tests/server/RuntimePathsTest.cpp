// Which directories the server chooses, and which server names it allows.
#include <gtest/gtest.h>

#include <string>

#include "Server/App/RuntimePaths.h"

namespace QzSSO::Server {
namespace {

TEST(RuntimePathsTest, DirectoriesFollowTheEnvironmentOnlyWhenAbsolute) {
  struct RuntimeCase {
    const char* xdgRuntimeDir;
    const char* expected;
  };
  const RuntimeCase runtimeCases[] = {
      {"/run/user/1000", "/run/user/1000/qzsso"},
      {nullptr, "/tmp/qzsso-1000"},
      {"", "/tmp/qzsso-1000"},
      {"relative/dir", "/tmp/qzsso-1000"},
  };
  for (const RuntimeCase& c : runtimeCases) {
    EXPECT_EQ(RuntimeDirectoryFor(c.xdgRuntimeDir, 1000), c.expected) << (c.xdgRuntimeDir ? c.xdgRuntimeDir : "unset");
  }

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

  const RuntimePaths paths = PathsFor("/run/user/1000/qzsso", "Quenthal.SSO.DefaultServer-v2");
  EXPECT_EQ(paths.socketPath, "/run/user/1000/qzsso/Quenthal.SSO.DefaultServer-v2.sock");
  EXPECT_EQ(paths.lockPath, "/run/user/1000/qzsso/Quenthal.SSO.DefaultServer-v2.lock");
}

TEST(RuntimePathsTest, ServerNamesStayInsideTheDirectory) {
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
}  // namespace QzSSO::Server
