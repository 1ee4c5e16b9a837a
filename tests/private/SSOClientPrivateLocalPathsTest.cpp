// Where the private operations say the located pieces are, against real trees in temporary folders.
#include <QzSSOServices/SSOClientPrivate.h>

#include <dlfcn.h>

#include <cctype>

#include <gtest/gtest.h>

#include "private/IsolatedHost.h"

namespace {

using Quenthal::SSOServices::SSOClientPrivate;
using qzsso_test::IsolatedHost;
using qzsso_test::Wide;

using PathGetter = std::wstring (*)();

// Creates real files and bundles in a temporary host folder, asks the private path operations
// where things are, and compares the answers with the paths just made. What has been located stays
// in the process-wide client manager, so tests that depend on a search begin with a new host,
// which drops the previous manager. Call order matters within a test: locating the server
// application also loads the configuration, and an override set after that is ignored. The log
// file path is the simple case, worked out from the application-support folder alone.
struct ServerAppDirectoryRow {
  const char* name;
  PathGetter getter;
  const char* inside;  // relative to the application bundle; "" for the bundle itself
};

// The getters differ only in the part below the bundle, so one located bundle serves all of them.
// For a bundle at /x/QzSSO-v2.app, the second row expects /x/QzSSO-v2.app/Contents/MacOS.
const ServerAppDirectoryRow kServerAppDirectoryRows[] = {
    {"GetSSOServerAppPath", &SSOClientPrivate::GetSSOServerAppPath, ""},
    {"GetSSOServerAppExeDirPath", &SSOClientPrivate::GetSSOServerAppExeDirPath, "/Contents/MacOS"},
    {"GetSSOServerAppContentsPath", &SSOClientPrivate::GetSSOServerAppContentsPath, "/Contents"},
    {"GetSSOServerAppFrameworksPath", &SSOClientPrivate::GetSSOServerAppFrameworksPath, "/Contents/Frameworks"},
    {"GetSSOServerAppPluginsPath", &SSOClientPrivate::GetSSOServerAppPluginsPath, "/Contents/PlugIns"},
    {"GetSSOServerAppResourcesPath", &SSOClientPrivate::GetSSOServerAppResourcesPath, "/Contents/Resources"},
};

TEST(SSOClientPrivateServerAppTest, EveryGetterIsEmptyWhileTheAppIsNowhereAndSearchesAgainOnEachCall) {
  for (const ServerAppDirectoryRow& row : kServerAppDirectoryRows) {
    SCOPED_TRACE(row.name);
    // A new host for each row is essential: the bundle found by one row would stay in the manager,
    // and the next row's empty checks would fail.
    IsolatedHost host;
    EXPECT_EQ(L"", row.getter());
    EXPECT_EQ(L"", row.getter());
    // A failed search leaves nothing behind, so the next call finds what has appeared since.
    const std::string app = qzsso_test::MakeAppBundle(host.ServerAppDir(), "QzSSO-v2.app", "QzSSO-v2");
    EXPECT_EQ(Wide(app + row.inside), row.getter());
  }
}

TEST(SSOClientPrivateServerAppTest, AFoundAppIsKeptWithoutSearchingAgain) {
  for (const ServerAppDirectoryRow& row : kServerAppDirectoryRows) {
    SCOPED_TRACE(row.name);
    IsolatedHost host;
    const std::string app = qzsso_test::MakeAppBundle(host.ServerAppDir(), "QzSSO-v2.app", "QzSSO-v2");
    EXPECT_EQ(Wide(app + row.inside), row.getter());
    // A second, earlier place on the search list would win a fresh search.
    qzsso_test::MakeAppBundle(host.ExecutableDir(), "QzSSO-v2.app", "QzSSO-v2");
    EXPECT_EQ(Wide(app + row.inside), row.getter());
    // The bundle path is asked for as well, to show that the getters share one kept location and
    // cannot disagree about which application is in use.
    EXPECT_EQ(Wide(app), SSOClientPrivate::GetSSOServerAppPath());
  }
}

// The search takes whatever exists under the application's name, directory or not. A caller can
// therefore hold a non-empty application path and still get an empty executable directory, and
// must check both.
TEST(SSOClientPrivateServerAppTest, APlainFileIsAcceptedAsTheAppButHasNoExecutableDirectory) {
  IsolatedHost host;
  qzsso_test::WriteFile(host.ExecutableDir() + "/QzSSO-v2.app", "not a bundle");
  EXPECT_EQ(Wide(host.ExecutableDir() + "/QzSSO-v2.app"), SSOClientPrivate::GetSSOServerAppPath());
  EXPECT_EQ(L"", SSOClientPrivate::GetSSOServerAppExeDirPath());
}

TEST(SSOClientPrivateConfigFileTest, TheOverrideIsReportedAsSetWithoutLocatingAnything) {
  IsolatedHost host;
  EXPECT_EQ(L"", SSOClientPrivate::GetSSOClientConfigFileOverride());
  // The field is read directly because GetSSOClientConfigFile would start the very search that
  // must not have happened yet.
  EXPECT_EQ(L"", SSOClientManager::GetInstance()->mClientConfigFile);

  // The missing folder and the ".." would not survive an existence check or a clean-up of the
  // path, so equality shows that the text passes through unchanged.
  const std::wstring missing = Wide(host.Path("nowhere/../SSOClient.config"));
  SSOClientPrivate::SetSSOClientConfigFileOverride(missing);
  EXPECT_EQ(missing, SSOClientPrivate::GetSSOClientConfigFileOverride());
  EXPECT_EQ(L"", SSOClientManager::GetInstance()->mClientConfigFile);
  // Even a missing override is the config file, exactly as given.
  EXPECT_EQ(missing, SSOClientPrivate::GetSSOClientConfigFile());
}

TEST(SSOClientPrivateConfigFileTest, AnOverrideSetBeforeTheLoadIsTheFileThatIsRead) {
  IsolatedHost host;
  const std::string config = host.Path("etc/custom.config");
  qzsso_test::WriteFile(config, R"({"ssoServer": {"appName": "Custom.app", "exeName": "Custom"}})");
  // Both bundles lie in the same directory, so search order cannot decide between them. Only the
  // names read from the custom file lead to Custom.app.
  qzsso_test::MakeAppBundle(host.ServerAppDir(), "QzSSO-v2.app", "QzSSO-v2");
  const std::string customApp = qzsso_test::MakeAppBundle(host.ServerAppDir(), "Custom.app", "Custom");

  SSOClientPrivate::SetSSOClientConfigFileOverride(Wide(config));
  EXPECT_EQ(Wide(config), SSOClientPrivate::GetSSOClientConfigFile());
  EXPECT_EQ(Wide(customApp), SSOClientPrivate::GetSSOServerAppPath());
}

TEST(SSOClientPrivateConfigFileTest, AnOverrideSetAfterTheLoadIsIgnored) {
  IsolatedHost host;
  const std::string config = host.Path("etc/custom.config");
  qzsso_test::WriteFile(config, R"({"ssoServer": {"appName": "Custom.app", "exeName": "Custom"}})");
  const std::string app = qzsso_test::MakeAppBundle(host.ServerAppDir(), "QzSSO-v2.app", "QzSSO-v2");

  // Locating the server application loads the configuration: no file anywhere, so the defaults.
  EXPECT_EQ(Wide(app), SSOClientPrivate::GetSSOServerAppPath());
  // When no file is found the answer is the bare file name, not an empty string, so a non-empty
  // result does not prove that a file exists.
  EXPECT_EQ(L"SSOClient.config", SSOClientPrivate::GetSSOClientConfigFile());

  SSOClientPrivate::SetSSOClientConfigFileOverride(Wide(config));
  // The late value is not stored at all, so reading the override back tells a caller that it came
  // too late.
  EXPECT_EQ(L"", SSOClientPrivate::GetSSOClientConfigFileOverride());
  EXPECT_EQ(L"SSOClient.config", SSOClientPrivate::GetSSOClientConfigFile());
}

TEST(SSOClientPrivateConfigFileTest, AFileBesideTheExecutableIsFound) {
  IsolatedHost host;
  // An empty JSON object is enough here, since only the file's location is checked.
  qzsso_test::WriteFile(host.ExecutableDir() + "/SSOClient.config", "{}");
  EXPECT_EQ(Wide(host.ExecutableDir() + "/SSOClient.config"), SSOClientPrivate::GetSSOClientConfigFile());
}

TEST(SSOClientPrivateModulesTest, NoCompatibilityFileLeavesBothModulesUnchosen) {
  IsolatedHost host;
  EXPECT_EQ(L"", SSOClientPrivate::GetSSOClientPluginModule());
  EXPECT_EQ(L"", SSOClientPrivate::GetOpenSslModule());
}

TEST(SSOClientPrivateExpandPathVariablesTest, ExpandsInPlaceAndAlwaysReturnsTrue) {
  IsolatedHost host;
  qzsso_test::MakeDirs(host.Path("data/sub"));
  struct Row {
    std::wstring input;
    std::wstring expected;
  };
  // Only paths that exist are tidied: from host/bin, "/../../data//sub/" climbs two levels to the
  // root and becomes data/sub, while the missing path keeps its double slash. An unknown variable
  // stays as written. The result is true for each row, so it does not tell a caller whether
  // anything was expanded.
  const Row rows[] = {
      {L"%ExePath%", Wide(host.ExecutableDir())},
      {L"%ExePath%/../../data//sub/", Wide(host.Path("data/sub"))},
      {Wide(host.Path("data/./sub")), Wide(host.Path("data/sub"))},
      {Wide(host.Path("data/missing//x")), Wide(host.Path("data/missing//x"))},
      {L"%NoSuchVariable%/x", L"%NoSuchVariable%/x"},
      {L"", L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Quenthal::StdUtil::StdStringUtil::WcharToString(row.input));
    // Expansion overwrites its argument, so it works on a copy of the constant row.
    std::wstring path = row.input;
    EXPECT_TRUE(SSOClientPrivate::ExpandPathVariables(path));
    EXPECT_EQ(row.expected, path);
  }
}

TEST(SSOClientPrivateModuleDirPathTest, GivesTheDirectoryOfALoadedLibraryByItsExactFileName) {
  IsolatedHost host;
  const std::string probe = QZSSO_PRIVATE_PROBE_MODULE;
  // The lookup covers modules loaded in this process, so the probe has to be opened first; if that
  // fails, the remaining checks would mean nothing.
  void* handle = dlopen(probe.c_str(), RTLD_LAZY);
  ASSERT_NE(nullptr, handle) << dlerror();
  const boost::filesystem::path probePath(probe);
  EXPECT_EQ(Wide(probePath.parent_path().string()),
            SSOClientPrivate::GetModuleDirPath(Wide(probePath.filename().string())));
  std::string otherCase = probePath.filename().string();
  // The name in capitals must not match, which shows that the comparison is case-sensitive.
  for (char& character : otherCase) character = static_cast<char>(toupper(character));
  EXPECT_EQ(L"", SSOClientPrivate::GetModuleDirPath(Wide(otherCase)));
  EXPECT_EQ(L"", SSOClientPrivate::GetModuleDirPath(L"libNotLoadedAnywhere.so"));
}

TEST(SSOClientPrivateLogFileTest, IsTheLogFolderUnderTheUsersApplicationSupport) {
  struct Row {
    std::wstring appData;
    std::wstring expected;
  };
  // The rows cover the joining of the parts: a trailing slash is not doubled, and an empty folder
  // gives a relative path without a leading slash.
  const Row rows[] = {
      {L"/Users/u/Library/Application Support",
       L"/Users/u/Library/Application Support/Quenthal/Web Services/Log/WebServices.log"},
      {L"/Users/u/", L"/Users/u/Quenthal/Web Services/Log/WebServices.log"},
      {L"", L"Quenthal/Web Services/Log/WebServices.log"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Quenthal::StdUtil::StdStringUtil::WcharToString(row.appData));
    // Replaced anew for each row without resetting the client manager, so the path has to be
    // worked out on each call and not remembered.
    Quenthal::StdUtil::StdGeneralUtil::ScopedPlatformOverride appData(
        Quenthal::StdUtil::StdGeneralUtil::PlatformPath::kAppData, row.appData);
    EXPECT_EQ(row.expected, SSOClientPrivate::GetLogFile());
  }
}

TEST(SSOClientPrivateLogFileTest, CreatesNothingOnDisk) {
  IsolatedHost host;
  EXPECT_EQ(Wide(host.AppData() + "/Quenthal/Web Services/Log/WebServices.log"), SSOClientPrivate::GetLogFile());
  // Looks at the topmost folder the log path would add under appdata; if that is absent, nothing
  // deeper can exist.
  EXPECT_FALSE(boost::filesystem::exists(host.AppData() + "/Quenthal"));
}

}  // namespace
