// Locating the SSO server application along its search list and by bundle identifier.
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "location/LocationTestFixture.h"

namespace qzsso_location_test {
namespace {

using ServerAppLocationTest = LocationTest;

TEST_F(ServerAppLocationTest, FoundInTheMachineWideSupportFolder) {
  const std::string app = InstallServerApp(AppSupportFolder());
  EXPECT_TRUE(mResolver.LocateSSOServerApp());
  EXPECT_EQ(mResolver.mSSOServerAppPath, W(app));
  EXPECT_EQ(TakeMessages(),
            Concat({NoClientConfigMessages(), ServerAppFoundMessages(app, app + "/Contents/MacOS/QzSSO-v2")}));

  // Kept for the resolver's life, even once the application has gone.
  boost::filesystem::remove_all(app);
  EXPECT_TRUE(mResolver.LocateSSOServerApp());
  EXPECT_EQ(mResolver.mSSOServerAppPath, W(app));
  EXPECT_TRUE(mMessages.empty());
}

TEST_F(ServerAppLocationTest, EarlierDirectoriesWin) {
  const std::string dirA = MakeDir(Path("dirA"));
  const std::string dirB = MakeDir(Path("dirB"));
  struct Row {
    const char* name;
    std::vector<std::string> installedIn;
    std::string expectedFolder;
  } rows[] = {
      {"executable's directory before the support folder", {AppSupportFolder(), ExeDir()}, ExeDir()},
      {"configured directories before the host's helpers", {HostHelpers(), dirB}, dirB},
      {"helpers before the support folder", {AppSupportFolder(), HostHelpers()}, HostHelpers()},
  };
  qzsso_test::WriteFile(ExeDir() + "/SSOClient.config",
                        R"({"ssoServer": {"searchPaths": ")" + dirA + ";" + dirB + "\"}}");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const std::string& folder : row.installedIn) InstallServerApp(folder);
    SSOPathResolver resolver(Quenthal::StdUtil::StdVersion("14.101.1.1801"), nullptr);
    EXPECT_TRUE(resolver.LocateSSOServerApp());
    EXPECT_EQ(resolver.mSSOServerAppPath, W(row.expectedFolder + "/QzSSO-v2.app"));
    for (const std::string& folder : row.installedIn) boost::filesystem::remove_all(folder + "/QzSSO-v2.app");
  }
}

TEST_F(ServerAppLocationTest, ConfiguredNameAndSearchPathsAreLogged) {
  const std::string dirA = Path("dirA");
  const std::string dirB = MakeDir(Path("dirB"));
  qzsso_test::MakeAppBundle(dirB, "Other.app", "OtherExe");
  qzsso_test::WriteFile(
      ExeDir() + "/SSOClient.config",
      R"({"ssoServer": {"appName": "Other.app", "exeName": "Ignored", "searchPaths": ")" + dirA + ";" + dirB + "\"}}");
  EXPECT_TRUE(mResolver.LocateSSOServerApp());
  const std::wstring list = ServerAppSearchList({dirA, dirB});
  const Messages messages = TakeMessages();
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[3], Message(L"Searching for SSO server app Other.app in the following paths:\n" + list, kInfo));
  EXPECT_EQ(messages[4], Message(L"Found SSO server app at " + W(dirB + "/Other.app") + L" and executable at " +
                                     W(dirB + "/Other.app/Contents/MacOS/OtherExe"),
                                 kInfo));
  EXPECT_EQ(mResolver.GetSSOServerAppExeFile(), W(dirB + "/Other.app/Contents/MacOS/OtherExe"));
}

TEST_F(ServerAppLocationTest, RegisteredBundleIdentifierIsTheFallback) {
  // Installed under another name where only the identifier can find it.
  const std::string app =
      qzsso_test::MakeAppBundle(Path("Applications/Vendor"), "Renamed.app", "QzSSO-v2", "com.quenthal.QzSSO-v2");
  EXPECT_TRUE(mResolver.LocateSSOServerApp());
  EXPECT_EQ(mResolver.mSSOServerAppPath, W(app));
  const Messages notFound = ServerAppNotFoundMessages();
  EXPECT_EQ(
      TakeMessages(),
      Concat({NoClientConfigMessages(),
              {notFound[0],
               notFound[1],
               {L"Found SSO server app at " + W(app) + L" and executable at " + W(app + "/Contents/MacOS/QzSSO-v2"),
                kInfo}}}));
}

TEST_F(ServerAppLocationTest, NowhereSearchesAgainAtEveryRequest) {
  EXPECT_FALSE(mResolver.LocateSSOServerApp());
  EXPECT_EQ(TakeMessages(), Concat({NoClientConfigMessages(), ServerAppNotFoundMessages()}));
  EXPECT_EQ(mResolver.GetSSOServerAppExeFile(), L"");
  EXPECT_EQ(TakeMessages(), ServerAppNotFoundMessages());
  EXPECT_EQ(mResolver.mSSOServerAppPath, L"");
}

TEST_F(ServerAppLocationTest, PlainFileIsAcceptedWithoutExecutable) {
  qzsso_test::WriteFile(ExeDir() + "/QzSSO-v2.app", "not a bundle");
  EXPECT_TRUE(mResolver.LocateSSOServerApp());
  EXPECT_EQ(TakeMessages(), Concat({NoClientConfigMessages(), ServerAppFoundMessages(ExeDir() + "/QzSSO-v2.app", "")}));
  EXPECT_EQ(mResolver.GetSSOServerAppExeFile(), L"");
}

TEST_F(ServerAppLocationTest, DirectoryThatCannotBeQueriedIsPassedOver) {
  const std::string loop = Path("loop");
  qzsso_test::Symlink("loop", loop);
  const std::string app = InstallServerApp(AppSupportFolder());
  qzsso_test::WriteFile(ExeDir() + "/SSOClient.config", R"({"ssoServer": {"searchPaths": ")" + loop + "\"}}");
  EXPECT_TRUE(mResolver.LocateSSOServerApp());
  const Messages messages = TakeMessages();
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[3], Message(L"Searching for SSO server app QzSSO-v2.app in the following paths:\n" +
                                     ServerAppSearchList({loop}),
                                 kInfo));
  EXPECT_EQ(messages[4], Message(QueryFailure(loop + "/QzSSO-v2.app", ELOOP), kError));
  EXPECT_EQ(mResolver.mSSOServerAppPath, W(app));
}

// A server-application variable in the configured list would make the search start itself again
// before trying any directory; it stays unexpanded instead.
TEST_F(ServerAppLocationTest, ServerAppVariablesInSearchPathsDoNotRecurse) {
  const std::string dirB = MakeDir(Path("dirB"));
  qzsso_test::WriteFile(
      ExeDir() + "/SSOClient.config",
      R"({"ssoServer": {"searchPaths": "%SSOServerAppResourcesPath%;%ssoserverapppath%/x;)" + dirB + "\"}}");
  EXPECT_FALSE(mResolver.LocateSSOServerApp());
  const std::vector<std::string> expectedList{"%SSOServerAppResourcesPath%", "%ssoserverapppath%/x", dirB};
  EXPECT_EQ(mResolver.mClientConfig.ssoServer.searchPaths,
            (std::vector<std::wstring>{L"%SSOServerAppResourcesPath%", L"%ssoserverapppath%/x", W(dirB)}));
  const Messages messages = TakeMessages();
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[3].first,
            L"Searching for SSO server app QzSSO-v2.app in the following paths:\n" + ServerAppSearchList(expectedList));

  // Once the application is there, the same configuration finds it; the variables then expand
  // outside the search.
  const std::string app = InstallServerApp(dirB);
  EXPECT_TRUE(mResolver.LocateSSOServerApp());
  EXPECT_EQ(mResolver.mSSOServerAppPath, W(app));
  std::wstring path = L"%SSOServerAppResourcesPath%";
  mResolver.ExpandPathVariables(path);
  EXPECT_EQ(path, W(app + "/Contents/Resources"));
}

// The same cycle when the configuration is read first by someone else (the OpenSSL choice does):
// the variables stay unexpanded as well, and no search starts on the half-read configuration.
TEST_F(ServerAppLocationTest, ServerAppVariablesInSearchPathsReadOutsideTheSearch) {
  const std::string app = InstallServerApp(ExeDir());
  qzsso_test::WriteFile(ExeDir() + "/SSOClient.config", R"({"ssoServer": {"searchPaths": "%SSOServerAppPath%/../x"}})");
  EXPECT_TRUE(mResolver.LoadClientConfigFile());
  EXPECT_EQ(mResolver.mClientConfig.ssoServer.searchPaths, (std::vector<std::wstring>{L"%SSOServerAppPath%/../x"}));
  for (const auto& message : TakeMessages()) {
    EXPECT_EQ(message.first.find(L"Searching for SSO server app"), std::wstring::npos) << message.first;
  }
  EXPECT_TRUE(mResolver.LocateSSOServerApp());
  EXPECT_EQ(mResolver.mSSOServerAppPath, W(app));
}

}  // namespace
}  // namespace qzsso_location_test
