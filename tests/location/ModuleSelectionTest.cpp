// Choosing the client plug-in and the OpenSSL module across the default and the local file.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "location/LocationTestFixture.h"

namespace qzsso_location_test {
namespace {

using Quenthal::StdUtil::StdVersion;

// A server application with its compatibility file, and plug-in bundles that carry versions.
class ModuleSelectionTest : public LocationTest {
 protected:
  ModuleSelectionTest() : mApp(InstallServerApp(ExeDir())) {}

  std::string DefaultFile() const { return mApp + "/Contents/Resources/SSOVersionCompatibility.config"; }
  std::string LocalFile() const { return HostResources() + "/SSOVersionCompatibility.config"; }

  // A flat bundle directory holding the module file and an Info.plist with the bundle version.
  std::string MakePluginBundle(const std::string& name, const std::string& bundleVersion) const {
    const std::string bundle = Path("plugins/" + name);
    qzsso_test::WriteFile(bundle + "/libplugin.so", "module");
    if (!bundleVersion.empty()) {
      qzsso_test::WriteFile(bundle + "/Info.plist", qzsso_test::InfoPlistXml({{"CFBundleVersion", bundleVersion}}));
    }
    return bundle;
  }

  static std::string CompatibilityFile(const std::string& pluginPath, const std::string& opensslPath = "") {
    std::vector<qzsso_test::CompatibilityEntry> openssl;
    if (!opensslPath.empty()) openssl.push_back({"libcrypto.so", opensslPath, "3.0"});
    return qzsso_test::CompatibilityConfigJson({{"libplugin.so", pluginPath, "1.0"}}, openssl);
  }

  Messages LocatedDefaultFileMessages() const {
    return Concat({NoClientConfigMessages(),
                   ServerAppFoundMessages(mApp, mApp + "/Contents/MacOS/QzSSO-v2"),
                   {{L"Searching for version compatibility file SSOVersionCompatibility.config in the following "
                     L"paths:\n" +
                         W(mApp + "\n" + mApp + "/Contents/Resources"),
                     kInfo},
                    {L"Found version compatibility file at " + W(DefaultFile()), kInfo}}});
  }

  const std::string mApp;
};

TEST_F(ModuleSelectionTest, OnlyTheDefaultFile) {
  const std::string bundle = MakePluginBundle("Plugin.bundle", "14.10");
  qzsso_test::WriteFile(DefaultFile(), CompatibilityFile(bundle));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(mResolver.LocateSSOClientPluginCompatibleVersion());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(mResolver.mSSOClientPluginModule, W(bundle + "/libplugin.so"));
  EXPECT_EQ(TakeMessages(),
            Concat({LocatedDefaultFileMessages(),
                    {{L"Searching for compatible client plugin version for QzSSOServices version 14.101.1.1801 in "
                      L"version compatibility file " +
                          W(DefaultFile()),
                      kInfo},
                     {L"Version compatibility file  not found", kError},
                     {L"Found compatible client plugin for QzSSOServices version 14.101.1.1801 in version "
                      L"compatibility file: " +
                          W(bundle + "/libplugin.so"),
                      kInfo}}}));
  EXPECT_EQ(mResolver.mCompatibilityChoiceFiles.at("ssoClientPlugin"), W(DefaultFile()));

  // Chosen once.
  EXPECT_TRUE(mResolver.LocateSSOClientPluginCompatibleVersion());
  EXPECT_EQ(mResolver.GetSSOClientPluginModuleName(), L"libplugin.so");
  EXPECT_TRUE(mMessages.empty());
}

TEST_F(ModuleSelectionTest, HigherBundleVersionWinsAndTheLocalFileWinsTies) {
  struct Row {
    const char* name;
    std::string defaultVersion;
    std::string localVersion;
    bool localWins;
    std::string shownVersion;
  } rows[] = {
      {"default newer", "14.10", "14.2", false, "14.10"},
      {"local newer", "14.2", "14.10", true, "14.10"},
      {"equal", "14.2", "14.2", true, "14.2"},
      {"neither has a version", "", "", true, ""},
      {"only the default has a version", "1", "", false, "1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string defaultBundle = MakePluginBundle(std::string("Default-") + row.name, row.defaultVersion);
    const std::string localBundle = MakePluginBundle(std::string("Local-") + row.name, row.localVersion);
    qzsso_test::WriteFile(DefaultFile(), CompatibilityFile(defaultBundle));
    qzsso_test::WriteFile(LocalFile(), CompatibilityFile(localBundle));
    mMessages.clear();
    SSOPathResolver resolver(StdVersion("14.101.1.1801"),
                             [this](std::wstring message, LogLevel level) { mMessages.emplace_back(message, level); });

    testing::internal::CaptureStdout();
    EXPECT_TRUE(resolver.LocateSSOClientPluginCompatibleVersion());
    const std::string output = testing::internal::GetCapturedStdout();

    const std::string winner = row.localWins ? localBundle : defaultBundle;
    const std::string winnerFile = row.localWins ? LocalFile() : DefaultFile();
    EXPECT_EQ(output, std::string(row.localWins ? "Using local" : "Using default") +
                          " version compatibility file\nClient module version:" + row.shownVersion + "\n");
    EXPECT_EQ(resolver.mSSOClientPluginModule, W(winner + "/libplugin.so"));
    EXPECT_EQ(resolver.mVersionCompatibilityFile, W(winnerFile));
    EXPECT_EQ(resolver.mLocalVersionCompatibilityFile, W(LocalFile()));
    EXPECT_EQ(resolver.mCompatibilityChoiceFiles.at("ssoClientPlugin"), W(winnerFile));
    ASSERT_GE(mMessages.size(), 2u);
    EXPECT_EQ(mMessages[mMessages.size() - 2],
              Message(L"Using version compatibility file, " + W(winnerFile) + L", client module version " +
                          W(row.shownVersion) + L" for ssoClientPlugin",
                      kInfo));
  }
}

TEST_F(ModuleSelectionTest, ModulePathIsJoinedOnceAndMadeCanonical) {
  const std::string dir = MakeDir(Path("x"));
  qzsso_test::WriteFile(dir + "/present.so", "module");
  qzsso_test::Symlink(dir, Path("link"));
  struct Row {
    std::string modulePath;
    std::string module;
    std::string expected;
  } rows[] = {
      {dir + "/", "lib.so", dir + "/lib.so"},
      {dir, "lib.so", dir + "/lib.so"},
      {dir, "/lib.so", dir + "/lib.so"},
      {Path("link"), "present.so", dir + "/present.so"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.modulePath + " + " + row.module);
    qzsso_test::WriteFile(DefaultFile(), qzsso_test::CompatibilityConfigJson({{row.module, row.modulePath, "1"}}));
    SSOPathResolver resolver(StdVersion("14.101.1.1801"), nullptr);
    EXPECT_TRUE(resolver.LocateSSOClientPluginCompatibleVersion());
    EXPECT_EQ(resolver.mSSOClientPluginModule, W(row.expected));
    EXPECT_EQ(resolver.GetSSOClientPluginModuleName(), W(row.expected.substr(row.expected.rfind('/') + 1)));
  }
}

TEST_F(ModuleSelectionTest, NoCompatibleEntryIsTriedAgainLater) {
  qzsso_test::WriteFile(DefaultFile(), qzsso_test::CompatibilityConfigJson({{"lib.so", Path("x"), "1", "15", "16"}}));
  EXPECT_EQ(mResolver.GetSSOClientPluginModuleName(), L"");
  EXPECT_EQ(mMessages.back(), Message(L"Failed to find compatible client plugin version for QzSSOServices version "
                                      L"14.101.1.1801 in version compatibility file " +
                                          W(DefaultFile()),
                                      kError));
  EXPECT_EQ(mResolver.mSSOClientPluginModule, L"");

  qzsso_test::WriteFile(DefaultFile(), qzsso_test::CompatibilityConfigJson({{"lib.so", Path("x"), "1"}}));
  TakeMessages();
  EXPECT_TRUE(mResolver.LocateSSOClientPluginCompatibleVersion());
  EXPECT_EQ(mResolver.mSSOClientPluginModule, W(Path("x/lib.so")));
}

TEST_F(ModuleSelectionTest, OpenSslOverrideFromTheClientConfig) {
  const std::string config = ExeDir() + "/SSOClient.config";
  qzsso_test::WriteFile(config, R"({"openssl": {"moduleName": "libssl.so", "modulePath": "%BundleFrameworks%"}})");
  qzsso_test::WriteFile(HostFrameworks() + "/libssl.so", "module");
  qzsso_test::WriteFile(DefaultFile(), CompatibilityFile(Path("x"), Path("y")));

  EXPECT_TRUE(mResolver.LocateOpenSslModuleCompatibleVersion());
  EXPECT_EQ(mResolver.mOpenSslModule, W(HostFrameworks() + "/libssl.so"));
  // The compatibility files are not looked at.
  EXPECT_EQ(TakeMessages(), (Messages{{L"Searching for client config file SSOClient.config in the following paths:\n" +
                                           ClientConfigSearchList(),
                                       kInfo},
                                      {L"Found client config file at " + W(config), kInfo},
                                      {L"Loading client config file " + W(config), kInfo},
                                      {L"Searching for openssl override in client config file " + W(config), kInfo},
                                      {L"Found openssl override in client config file " + W(config) +
                                           L" and using it: " + W(HostFrameworks() + "/libssl.so"),
                                       kInfo}}));
  EXPECT_EQ(mResolver.mVersionCompatibilityFile, L"");
}

TEST_F(ModuleSelectionTest, IncompleteOpenSslOverrideLeavesTheChoiceToTheFiles) {
  const std::string config = ExeDir() + "/SSOClient.config";
  qzsso_test::WriteFile(config, R"({"openssl": {"moduleName": "libssl.so"}})");
  qzsso_test::WriteFile(DefaultFile(), CompatibilityFile(Path("x"), Path("y")));
  EXPECT_TRUE(mResolver.LocateOpenSslModuleCompatibleVersion());
  EXPECT_EQ(mResolver.mOpenSslModule, W(Path("y/libcrypto.so")));
  const Messages messages = TakeMessages();
  ASSERT_EQ(messages.size(), 12u);
  EXPECT_EQ(messages[3], Message(L"Searching for openssl override in client config file " + W(config), kInfo));
  EXPECT_EQ(messages[4], Message(L"No openssl override specified in client config file " + W(config), kInfo));
  EXPECT_EQ(messages[9], Message(L"Searching for compatible openssl version for QzSSOServices version 14.101.1.1801 "
                                 L"in version compatibility file " +
                                     W(DefaultFile()),
                                 kInfo));
  EXPECT_EQ(messages[11], Message(L"Found compatible openssl version for QzSSOServices version 14.101.1.1801 in "
                                  L"version compatibility file: " +
                                      W(Path("y/libcrypto.so")),
                                  kInfo));
}

TEST_F(ModuleSelectionTest, WithoutClientConfigTheFilesDecideTheOpenSslModule) {
  qzsso_test::WriteFile(DefaultFile(), CompatibilityFile(Path("x"), Path("y")));
  EXPECT_TRUE(mResolver.LocateOpenSslModuleCompatibleVersion());
  EXPECT_EQ(mResolver.mOpenSslModule, W(Path("y/libcrypto.so")));
  EXPECT_EQ(TakeMessages(),
            Concat({LocatedDefaultFileMessages(),
                    {{L"Searching for compatible openssl version for QzSSOServices version 14.101.1.1801 in version "
                      L"compatibility file " +
                          W(DefaultFile()),
                      kInfo},
                     {L"Version compatibility file  not found", kError},
                     {L"Found compatible openssl version for QzSSOServices version 14.101.1.1801 in version "
                      L"compatibility file: " +
                          W(Path("y/libcrypto.so")),
                      kInfo}}}));
}

// Without a server application the search has nothing to look beside.
using ModuleSelectionWithoutFilesTest = LocationTest;

TEST_F(ModuleSelectionWithoutFilesTest, NoCompatibilityFileAnywhere) {
  EXPECT_FALSE(mResolver.LocateSSOClientPluginCompatibleVersion());
  EXPECT_EQ(mResolver.mSSOClientPluginModule, L"");
  const Messages notFound = ServerAppNotFoundMessages();
  const std::wstring templates = L"%SSOServerAppPath%\n%SSOServerAppResourcesPath%";
  EXPECT_EQ(TakeMessages(),
            Concat({NoClientConfigMessages(),
                    notFound,
                    notFound,
                    {{L"Searching for version compatibility file SSOVersionCompatibility.config in the following "
                      L"paths:\n" +
                          templates,
                      kInfo}},
                    notFound,
                    notFound,
                    {{L"Failed to find version compatibility file SSOVersionCompatibility.config in the following "
                      L"paths:\n" +
                          templates,
                      kError},
                     {L"Searching for compatible client plugin version for QzSSOServices version 14.101.1.1801 in "
                      L"version compatibility file SSOVersionCompatibility.config",
                      kInfo},
                     {L"Version compatibility file SSOVersionCompatibility.config not found", kError},
                     {L"Failed to find compatible client plugin version for QzSSOServices version 14.101.1.1801 "
                      L"since version compatibility file SSOVersionCompatibility.config is not found",
                      kError}}}));

  EXPECT_FALSE(mResolver.LocateOpenSslModuleCompatibleVersion());
  EXPECT_EQ(mMessages.back(), Message(L"Failed to find compatible openssl version for QzSSOServices version "
                                      L"14.101.1.1801 since version compatibility file SSOVersionCompatibility.config "
                                      L"is not found",
                                      kError));
}

}  // namespace
}  // namespace qzsso_location_test
