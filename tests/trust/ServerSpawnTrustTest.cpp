// The client plug-in starts a server executable only when no other user could have put it where
// it is, whatever the library handed over.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem.hpp>

#include "Plugin/QzSSOClient/ServerProcess.h"
#include "support/OtherUser.h"
#include "support/TestTree.h"

namespace {

// A server stand-in that leaves a mark beside itself and ends.
std::string MakeExecutable(const qzsso_test::TempDir& tree, const std::string& relative) {
  const std::string executable = tree.Path(relative);
  qzsso_test::WriteFile(executable, "#!/bin/sh\necho started > \"$0.started\"\n");
  qzsso_test::SetMode(executable, 0755);
  return executable;
}

bool WaitForFile(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!boost::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct Refusal {
  const char* name;
  bool needsOtherUser;
  void (*arrange)(const std::string& executable);
  std::string reason;  // "{F}" the executable's folder
};

TEST(ServerSpawnTrustTest, AnExecutableAnotherUserCouldHavePlacedIsNotStarted) {
  const Refusal refusals[] = {
      {"of another user", true, [](const std::string& executable) { qzsso_test::GiveToOtherUser(executable); },
       "it is " + qzsso_test::OwnedByOtherUser()},
      {"writable by others", false, [](const std::string& executable) { qzsso_test::SetMode(executable, 0757); },
       "it is writable by group or others"},
      {"in a bundle folder others may write", false,
       [](const std::string& executable) {
         qzsso_test::SetMode(boost::filesystem::path(executable).parent_path().string(), 0777);
       },
       "the folder {F} above it is writable by group or others"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    if (refusal.needsOtherUser && !qzsso_test::OtherUserId()) continue;
    qzsso_test::TempDir tree;
    const std::string executable = MakeExecutable(tree, "QzSSO-v2.app/Contents/MacOS/QzSSO-v2");
    refusal.arrange(executable);
    std::int64_t processId = 0;
    std::string reason;
    EXPECT_FALSE(QzSSOClient::SpawnDetached(executable, {}, std::string(), processId, reason));
    const std::string expected =
        boost::algorithm::replace_all_copy(refusal.reason, "{F}", tree.Path("QzSSO-v2.app/Contents/MacOS"));
    EXPECT_EQ(reason, "Refusing to use " + executable + ": " + expected + ".");
    EXPECT_FALSE(boost::filesystem::exists(executable + ".started"));
  }

  qzsso_test::TempDir tree;
  const std::string own = MakeExecutable(tree, "QzSSO-v2.app/Contents/MacOS/QzSSO-v2");
  std::int64_t processId = 0;
  std::string reason;
  EXPECT_TRUE(QzSSOClient::SpawnDetached(own, {}, std::string(), processId, reason)) << reason;
  EXPECT_TRUE(WaitForFile(own + ".started"));
}

}  // namespace
