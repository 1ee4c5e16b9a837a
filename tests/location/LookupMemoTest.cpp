// What one lookup remembers of the file system is gone by the next: a change made between two
// lookups, of the same resolver or of a new one as the next Initialize makes, is seen.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "location/LocationTestFixture.h"

namespace qzsso_location_test {
namespace {

using LookupMemoTest = LocationTest;

void Retarget(const std::string& target, const std::string& link) {
  ASSERT_EQ(unlink(link.c_str()), 0);
  qzsso_test::Symlink(target, link);
}

TEST_F(LookupMemoTest, ALinkRetargetedBetweenTwoExpansionsIsFollowedToItsNewTarget) {
  MakeDir(Path("host/first/Plugins"));
  MakeDir(Path("host/second/Plugins"));
  qzsso_test::Symlink(Path("host/first"), ExeDir() + "/linked");
  // The list shares the link's folder, so that it is resolved once within each expansion.
  std::vector<std::wstring> paths{L"%ExePath%/linked", L"%ExePath%/linked/Plugins"};
  std::wstring single = L"%ExePath%/linked/Plugins";

  std::vector<std::wstring> first = paths;
  mResolver.ExpandPathVariables(first);
  std::wstring firstSingle = single;
  mResolver.ExpandPathVariables(firstSingle);
  EXPECT_EQ(first, (std::vector<std::wstring>{W(Path("host/first")), W(Path("host/first/Plugins"))}));
  EXPECT_EQ(firstSingle, W(Path("host/first/Plugins")));

  Retarget(Path("host/second"), ExeDir() + "/linked");
  mResolver.ExpandPathVariables(paths);
  mResolver.ExpandPathVariables(single);
  EXPECT_EQ(paths, (std::vector<std::wstring>{W(Path("host/second")), W(Path("host/second/Plugins"))}));
  EXPECT_EQ(single, W(Path("host/second/Plugins")));
}

TEST_F(LookupMemoTest, AFileOpenedToOthersAfterOneLookupIsRefusedByTheNext) {
  const std::string file = HostResources() + "/SSOClient.config";
  qzsso_test::WriteFile(file, "{}");
  EXPECT_TRUE(mResolver.LocateClientConfigFile());
  EXPECT_EQ(mResolver.mClientConfigFile, W(file));
  TakeMessages();

  ASSERT_EQ(chmod(HostResources().c_str(), 0777), 0);
  SSOPathResolver next(Quenthal::StdUtil::StdVersion("14.101.1.1801"),
                       [this](std::wstring message, LogLevel level) { mMessages.emplace_back(message, level); });
  EXPECT_FALSE(next.LocateClientConfigFile());
  EXPECT_EQ(next.mClientConfigFile, L"SSOClient.config");
  Messages expected = NoClientConfigMessages();
  expected.insert(expected.begin() + 1, {L"Refusing to use " + W(file) + L": the folder " + W(HostResources()) +
                                             L" above it is writable by group or others.",
                                         kError});
  EXPECT_EQ(TakeMessages(), expected);
}

TEST_F(LookupMemoTest, AnExecutableRenamedInTheInfoPlistBetweenTwoQueriesIsTheNewOne) {
  const std::string app = InstallServerApp(ExeDir());
  EXPECT_EQ(mResolver.GetSSOServerAppExeFile(), W(app + "/Contents/MacOS/QzSSO-v2"));

  qzsso_test::WriteFile(app + "/Contents/MacOS/Renamed", "#!/bin/sh\nexit 0\n");
  qzsso_test::WriteFile(app + "/Contents/Info.plist", qzsso_test::InfoPlistXml({{"CFBundleExecutable", "Renamed"}}));
  EXPECT_EQ(mResolver.GetSSOServerAppExeFile(), W(app + "/Contents/MacOS/Renamed"));
}

}  // namespace
}  // namespace qzsso_location_test
