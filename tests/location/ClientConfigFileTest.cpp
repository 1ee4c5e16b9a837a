// Locating, reading and completing the client config file, and the host's override.
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "location/LocationTestFixture.h"

namespace qzsso_location_test {
namespace {

using ClientConfigFileTest = LocationTest;

// With no file in reach the load returns false but still leaves a usable configuration, because
// the defaults are filled in on failure too. The failed state is final for the resolver: a second
// call returns the same result from the stored state.
TEST_F(ClientConfigFileTest, NoFileAnywhereGivesTheDefaultsAndIsNotRetried) {
  EXPECT_FALSE(mResolver.LoadClientConfigFile());
  EXPECT_EQ(TakeMessages(), NoClientConfigMessages());
  // The bare name is what remains when the search finds nothing. Being relative, it refers to the
  // process's working directory, which is how a file there can still be picked up.
  EXPECT_EQ(mResolver.mClientConfigFile, L"SSOClient.config");
  EXPECT_EQ(mResolver.mClientConfigLoadState, LoadFailed);

  const SSOClientConfig& config = mResolver.mClientConfig;
  EXPECT_EQ(config.ssoServer.appName, L"QzSSO-v2.app");
  EXPECT_EQ(config.ssoServer.exeName, L"QzSSO-v2");
  EXPECT_EQ(config.ssoServer.bundleId, L"com.quenthal.QzSSO-v2");
  // Server and process name share one default, so a client that is given neither sees the same
  // text in both.
  EXPECT_EQ(config.ssoServer.serverName, "Quenthal.SSO.DefaultServer-v2");
  EXPECT_EQ(config.ssoServer.processName, "Quenthal.SSO.DefaultServer-v2");
  // Search paths, the compatibility file path and the two OpenSSL values have no built-in default
  // and stay empty.
  EXPECT_TRUE(config.ssoServer.searchPaths.empty());
  EXPECT_EQ(config.ssoServer.versionCompatibilityConfigFilePath, L"");
  EXPECT_EQ(config.openSslModuleName, L"");
  EXPECT_EQ(config.openSslModulePath, L"");

  // TakeMessages has emptied the list, so a renewed search would show up here as new messages.
  EXPECT_FALSE(mResolver.LoadClientConfigFile());
  EXPECT_TRUE(mMessages.empty());
}

// The directory search fails first and logs its usual messages; then the bare name is opened
// relative to the working directory, which this test relies on being the cwd folder of the test
// tree. The load counts as a full success, so the state becomes Loaded.
TEST_F(ClientConfigFileTest, BareNameFallbackReadsTheWorkingDirectory) {
  qzsso_test::WriteFile(Path("cwd/SSOClient.config"), R"({"ssoServer": {"serverName": "FromCwd"}})");
  EXPECT_TRUE(mResolver.LoadClientConfigFile());
  EXPECT_EQ(mMessages, Concat({NoClientConfigMessages(), {{L"Loading client config file SSOClient.config", kInfo}}}));
  EXPECT_EQ(mResolver.mClientConfig.ssoServer.serverName, "FromCwd");
  EXPECT_EQ(mResolver.mClientConfigLoadState, Loaded);
}

// A working directory others may write is no fallback: the file there is refused with its reason
// after the search's own messages, and only the defaults apply.
TEST_F(ClientConfigFileTest, BareNameFallbackRefusesAWorkingDirectoryOthersMayWrite) {
  qzsso_test::WriteFile(Path("cwd/SSOClient.config"), R"({"ssoServer": {"serverName": "FromCwd"}})");
  // chmod sets the mode exactly, whereas the mode given when a directory is created is reduced by
  // the umask. The file itself is left alone, so the refusal can come from its folder only. ASSERT
  // stops the test here, since the checks below mean nothing without the changed mode.
  ASSERT_EQ(chmod(Path("cwd").c_str(), 0777), 0);
  EXPECT_FALSE(mResolver.LoadClientConfigFile());
  EXPECT_EQ(mMessages, Concat({NoClientConfigMessages(),
                               {{L"Refusing to use SSOClient.config: the folder " + W(Path("cwd")) +
                                     L" above it is writable by group or others.",
                                 kError}}}));
  EXPECT_EQ(mResolver.mClientConfig.ssoServer.serverName, "Quenthal.SSO.DefaultServer-v2");
  EXPECT_EQ(mResolver.mClientConfigLoadState, LoadFailed);
}

// A refused file is passed over as if absent: the search goes on to the next directory.
TEST_F(ClientConfigFileTest, SearchPassesOverARefusedFile) {
  const std::string supportB = MakeDir(Path("supportB"));
  qzsso_test::WriteFile(supportB + "/SSOClient.config", "{}");
  qzsso_test::WriteFile(HostResources() + "/SSOClient.config", "{}");
  // Mode 0666 adds write permission for group and others on the file itself, so the expected
  // reason says "it is writable" instead of naming a folder above it.
  ASSERT_EQ(chmod((HostResources() + "/SSOClient.config").c_str(), 0666), 0);
  // Added directories are searched after the host's own, so the refused file is met first and the
  // one in supportB can only be reached if the search continues.
  mResolver.mSupportFileSearchPaths = {W(supportB)};

  EXPECT_TRUE(mResolver.LocateClientConfigFile());
  const std::wstring list = ClientConfigSearchList({supportB});
  // The order matters: the whole list is logged once up front, then the refusal, then the hit. A
  // refusal is logged as an error although the search as a whole succeeds.
  EXPECT_EQ(TakeMessages(),
            (Messages{{L"Searching for client config file SSOClient.config in the following paths:\n" + list, kInfo},
                      {L"Refusing to use " + W(HostResources() + "/SSOClient.config") +
                           L": it is writable by group or others.",
                       kError},
                      {L"Found client config file at " + W(supportB + "/SSOClient.config"), kInfo}}));
  EXPECT_EQ(mResolver.mClientConfigFile, W(supportB + "/SSOClient.config"));
}

// Candidates exist both in a host directory and in supportB, and the host's one must win. Locating
// only settles the path; the content is not examined here.
TEST_F(ClientConfigFileTest, SearchTakesTheFirstDirectoryInOrder) {
  const std::string supportA = MakeDir(Path("supportA"));
  const std::string supportB = MakeDir(Path("supportB"));
  qzsso_test::WriteFile(supportB + "/SSOClient.config", "{}");
  qzsso_test::WriteFile(HostResources() + "/SSOClient.config", "{}");
  // The host's own directories come before the ones it adds, and duplicates go.
  mResolver.mSupportFileSearchPaths = {W(supportA), W(supportB), L"%ExePath%"};

  EXPECT_TRUE(mResolver.LocateClientConfigFile());
  // Three paths were added but two are expected, because %ExePath% expands to a directory the
  // host's own part of the list already has.
  const std::wstring list = ClientConfigSearchList({supportA, supportB});
  EXPECT_EQ(TakeMessages(),
            (Messages{{L"Searching for client config file SSOClient.config in the following paths:\n" + list, kInfo},
                      {L"Found client config file at " + W(HostResources() + "/SSOClient.config"), kInfo}}));
  EXPECT_EQ(mResolver.mClientConfigFile, W(HostResources() + "/SSOClient.config"));

  // Kept: a later call neither searches nor logs.
  qzsso_test::WriteFile(BundleDir() + "/SSOClient.config", "{}");
  EXPECT_TRUE(mResolver.LocateClientConfigFile());
  EXPECT_TRUE(mMessages.empty());
  EXPECT_EQ(mResolver.mClientConfigFile, W(HostResources() + "/SSOClient.config"));
}

// Missing values are completed by rules that span fields. appName and exeName are replaced as a
// pair: with appName null and exeName "X", both become the defaults and "X" is lost. A missing
// processName takes the serverName, so "Srv" appears in both, while bundleId is defaulted by
// itself. Numbers and booleans are accepted as their text, 5 as "5" and true as "true", and null
// counts as not given.
TEST_F(ClientConfigFileTest, ValuesAndDefaults) {
  // Each row holds the file's content followed by the values expected after completion, not the
  // values as written. A wide value that is not valid UTF-8 reads as empty and so triggers the
  // pair rule, while narrow values keep their raw bytes.
  struct Row {
    const char* name;
    std::string content;
    std::wstring appName;
    std::wstring exeName;
    std::string processName;
    std::string serverName;
    std::wstring bundleId;
  } rows[] = {
      {"everything given",
       R"({"ssoServer": {"appName": "My.app", "exeName": "My", "processName": "Proc", "serverName": "Srv",
           "bundleId": "com.example.my"}})",
       L"My.app", L"My", "Proc", "Srv", L"com.example.my"},
      {"only appName", R"({"ssoServer": {"appName": "MyServer.app"}})", L"QzSSO-v2.app", L"QzSSO-v2",
       "Quenthal.SSO.DefaultServer-v2", "Quenthal.SSO.DefaultServer-v2", L"com.quenthal.QzSSO-v2"},
      {"serverName without processName", R"({"ssoServer": {"serverName": "Srv"}})", L"QzSSO-v2.app", L"QzSSO-v2", "Srv",
       "Srv", L"com.quenthal.QzSSO-v2"},
      {"numbers and null", R"({"ssoServer": {"appName": 5, "exeName": true, "bundleId": null}})", L"5", L"true",
       "Quenthal.SSO.DefaultServer-v2", "Quenthal.SSO.DefaultServer-v2", L"com.quenthal.QzSSO-v2"},
      {"null appName is replaced", R"({"ssoServer": {"appName": null, "exeName": "X"}})", L"QzSSO-v2.app", L"QzSSO-v2",
       "Quenthal.SSO.DefaultServer-v2", "Quenthal.SSO.DefaultServer-v2", L"com.quenthal.QzSSO-v2"},
      {"comments and trailing text",
       "// a comment\n{ /* inner */ \"ssoServer\": {\"serverName\": \"Srv\"}} trailing garbage", L"QzSSO-v2.app",
       L"QzSSO-v2", "Srv", "Srv", L"com.quenthal.QzSSO-v2"},
      {"invalid UTF-8 in a wide value, bytes kept in a narrow one",
       "{\"ssoServer\": {\"appName\": \"A\xff.app\", \"exeName\": \"E\", \"serverName\": \"S\xff\"}}", L"QzSSO-v2.app",
       L"QzSSO-v2", "S\xff", "S\xff", L"com.quenthal.QzSSO-v2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qzsso_test::TempDir tree;
    const std::string file = tree.Path("SSOClient.config");
    qzsso_test::WriteFile(file, row.content);
    // Every row needs its own resolver, since one that has attempted a load keeps its result and
    // refuses a new override. Messages are not checked here, so no log callback is passed.
    SSOPathResolver resolver(Quenthal::StdUtil::StdVersion("14.101.1.1801"), nullptr);
    resolver.SetClientConfigFileOverride(W(file));
    // Absent keys are no error: a file that supplies a single value still loads successfully.
    EXPECT_TRUE(resolver.LoadClientConfigFile());
    const SSOClientConfig::SSOServer& server = resolver.mClientConfig.ssoServer;
    EXPECT_EQ(server.appName, row.appName);
    EXPECT_EQ(server.exeName, row.exeName);
    EXPECT_EQ(server.processName, row.processName);
    EXPECT_EQ(server.serverName, row.serverName);
    EXPECT_EQ(server.bundleId, row.bundleId);
  }
}

// The value is split at semicolons, then each piece is expanded and resolved, and repeats are
// dropped with the first one kept. In the last row %ExePath%/../MacOS leads back to the
// executable's directory, so it vanishes as a duplicate of the first entry. An unknown %name%
// stays as written. An empty piece between two others is dropped, but a leading one is kept.
TEST_F(ClientConfigFileTest, SearchPathsAreSplitExpandedAndDeduplicated) {
  // Only "a" is created, so the relative piece "a" comes back as this directory's full path while
  // "b", which does not exist, stays as written.
  const std::string dirA = MakeDir(Path("cwd/a"));
  struct Row {
    const char* searchPaths;
    std::vector<std::wstring> expected;
  } rows[] = {
      {"a;;b", {W(dirA), L"b"}},
      {";a", {L"", W(dirA)}},
      {"", {}},
      // A value that is not UTF-8 reads as empty as a whole; a piece of it must not become an
      // empty entry, the current directory.
      {"a;\xff;b", {}},
      {"%ExePath%;a;%ExePath%/../MacOS;%NoSuchName%", {W(ExeDir()), W(dirA), L"%NoSuchName%"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.searchPaths);
    const std::string file = Path("SSOClient.config");
    // The row's text goes between the JSON quotes unescaped: the raw literal ends with the opening
    // quote and the last literal starts with the closing one. A row containing a quote or
    // backslash would therefore change the JSON itself.
    qzsso_test::WriteFile(file, std::string(R"({"ssoServer": {"searchPaths": ")") + row.searchPaths + "\"}}");
    SSOPathResolver resolver(Quenthal::StdUtil::StdVersion("14.101.1.1801"), nullptr);
    resolver.SetClientConfigFileOverride(W(file));
    EXPECT_TRUE(resolver.LoadClientConfigFile());
    EXPECT_EQ(resolver.mClientConfig.ssoServer.searchPaths, row.expected);
  }
}

// Key names are matched with their exact case, so the all-lowercase spelling does not overwrite
// the first value. Unlike searchPaths, these values keep their %names% unexpanded in the loaded
// configuration. An unknown top-level key is ignored even when it holds an array.
TEST_F(ClientConfigFileTest, OtherKeysAreStoredAsWritten) {
  const std::string file = Path("SSOClient.config");
  qzsso_test::WriteFile(file, R"({"ssoServer": {"VersionCompatibilityConfigfilePath": "%ExePath%/compat",
                                  "versioncompatibilityconfigfilepath": "ignored"},
                                  "openssl": {"moduleName": "libssl.so", "modulePath": "%BundleFrameworks%"},
                                  "other": [1, 2]})");
  mResolver.SetClientConfigFileOverride(W(file));
  EXPECT_TRUE(mResolver.LoadClientConfigFile());
  EXPECT_EQ(mResolver.mClientConfig.ssoServer.versionCompatibilityConfigFilePath, L"%ExePath%/compat");
  EXPECT_EQ(mResolver.mClientConfig.openSslModuleName, L"libssl.so");
  EXPECT_EQ(mResolver.mClientConfig.openSslModulePath, L"%BundleFrameworks%");
}

// One value of the wrong kind fails the whole load, even if the rest is well formed. In the row
// with an object as appName, "Srv" is a valid serverName, yet the default must be in place
// afterwards. The 5000 nested brackets are balanced, and must end in the same ordinary failure as
// the other rows.
TEST_F(ClientConfigFileTest, UnreadableOrWrongKindFilesGiveTheDefaults) {
  struct Row {
    const char* name;
    std::string content;
  } rows[] = {
      {"empty", ""},
      {"truncated object", R"({"ssoServer": {"appName": "A.app")"},
      {"not JSON", "appName = A.app"},
      {"root is an array", R"([{"ssoServer": {}}])"},
      {"root is a string", R"("text")"},
      {"ssoServer is a string", R"({"ssoServer": "A.app"})"},
      {"openssl is an array", R"({"openssl": ["libssl.so"]})"},
      {"appName is an object", R"({"ssoServer": {"serverName": "Srv", "appName": {"name": "A.app"}}})"},
      {"searchPaths is an array", R"({"ssoServer": {"searchPaths": ["a", "b"]}})"},
      {"nested too deep for the reader", std::string(5000, '[') + std::string(5000, ']')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = Path("SSOClient.config");
    qzsso_test::WriteFile(file, row.content);
    // The list belongs to the fixture and is shared by all rows, so without this the exact
    // comparison below would also see the previous row's messages.
    mMessages.clear();
    SSOPathResolver resolver(Quenthal::StdUtil::StdVersion("14.101.1.1801"),
                             [this](std::wstring message, LogLevel level) { mMessages.emplace_back(message, level); });
    resolver.SetClientConfigFileOverride(W(file));
    EXPECT_FALSE(resolver.LoadClientConfigFile());
    EXPECT_EQ(resolver.mClientConfigLoadState, LoadFailed);
    // The file is reported as found before it is reported as invalid: existence is checked first,
    // and bad content is noticed only while loading.
    EXPECT_EQ(mMessages,
              (Messages{{L"Client config file override set to " + W(file), kInfo},
                        {L"Found client config file override at " + W(file), kInfo},
                        {L"Loading client config file " + W(file), kInfo},
                        {L"Failed to load client config file " + W(file) + L". Invalid file format.", kError}}));
    // Nothing of a half-read file is kept.
    EXPECT_EQ(resolver.mClientConfig.ssoServer.serverName, "Quenthal.SSO.DefaultServer-v2");
    EXPECT_EQ(resolver.mClientConfig.ssoServer.appName, L"QzSSO-v2.app");
    EXPECT_TRUE(resolver.mClientConfig.ssoServer.searchPaths.empty());
  }
}

// Locating accepts whatever exists under the name, so the directory is taken as the file and fails
// only when read. The search is over by then: the messages show neither another directory nor the
// bare name being tried.
TEST_F(ClientConfigFileTest, DirectoryNamedLikeTheFileIsAnInvalidFile) {
  MakeDir(ExeDir() + "/SSOClient.config");
  EXPECT_FALSE(mResolver.LoadClientConfigFile());
  const std::wstring file = W(ExeDir() + "/SSOClient.config");
  EXPECT_EQ(mMessages, (Messages{{L"Searching for client config file SSOClient.config in the following paths:\n" +
                                      ClientConfigSearchList(),
                                  kInfo},
                                 {L"Found client config file at " + file, kInfo},
                                 {L"Loading client config file " + file, kInfo},
                                 {L"Failed to load client config file " + file + L". Invalid file format.", kError}}));
}

// An override may be changed freely until a load is attempted, even after a search has already
// found something. From then on the setter logs an error and leaves the stored value alone.
TEST_F(ClientConfigFileTest, OverrideRules) {
  const std::string first = Path("first.config");
  const std::string second = Path("second.config");
  qzsso_test::WriteFile(second, R"({"ssoServer": {"serverName": "Second"}})");
  qzsso_test::WriteFile(ExeDir() + "/SSOClient.config", R"({"ssoServer": {"serverName": "Found"}})");

  // A found file is dropped by an override set before loading; the last override wins.
  EXPECT_TRUE(mResolver.LocateClientConfigFile());
  // The file first.config is never created. Setting an override just records the path, so a
  // missing file does not matter as long as another override replaces it before the load.
  mResolver.SetClientConfigFileOverride(W(first));
  // Clearing the located path is what makes the next load locate again; otherwise the file found
  // in the executable's directory would still be used.
  EXPECT_EQ(mResolver.mClientConfigFile, L"");
  mResolver.SetClientConfigFileOverride(W(second));
  // Discards the messages of the search and of both setter calls, so that the next check sees the
  // load alone.
  TakeMessages();
  EXPECT_TRUE(mResolver.LoadClientConfigFile());
  EXPECT_EQ(TakeMessages(), (Messages{{L"Found client config file override at " + W(second), kInfo},
                                      {L"Loading client config file " + W(second), kInfo}}));
  EXPECT_EQ(mResolver.mClientConfig.ssoServer.serverName, "Second");
  EXPECT_EQ(mResolver.mClientConfigFileOverride, W(second));

  // Frozen once a load has been attempted.
  mResolver.SetClientConfigFileOverride(W(first));
  EXPECT_EQ(TakeMessages(), (Messages{{L"Failed to set client config file override " + W(first) +
                                           L" since client config file " + W(second) + L" is already loaded",
                                       kError}}));
  EXPECT_EQ(mResolver.mClientConfigFileOverride, W(second));
}

// An override replaces the search instead of preceding it: the valid file in the executable's
// directory is not used when the override is missing.
TEST_F(ClientConfigFileTest, MissingOverrideIsKeptAndOnlyTheDefaultsApply) {
  const std::string missing = Path("missing/SSOClient.config");
  qzsso_test::WriteFile(ExeDir() + "/SSOClient.config", R"({"ssoServer": {"serverName": "Found"}})");
  mResolver.SetClientConfigFileOverride(W(missing));
  // True here means that a path has been settled, not that a file exists there. The missing file
  // shows in the false result of the load that follows.
  EXPECT_TRUE(mResolver.LocateClientConfigFile());
  EXPECT_FALSE(mResolver.LoadClientConfigFile());
  // The load adds no message of its own, since locating has already reported the missing file.
  EXPECT_EQ(mMessages, (Messages{{L"Client config file override set to " + W(missing), kInfo},
                                 {L"Failed to find client config file override " + W(missing), kError}}));
  EXPECT_EQ(mResolver.mClientConfigFile, W(missing));
  EXPECT_EQ(mResolver.mClientConfig.ssoServer.serverName, "Quenthal.SSO.DefaultServer-v2");

  // Refused after a failed load, naming the path that failed.
  mResolver.SetClientConfigFileOverride(L"other");
  // The wording "already loaded" is used for a failed load as well. Earlier messages were not
  // taken, so only the last one is compared.
  EXPECT_EQ(mMessages.back(), Message(L"Failed to set client config file override other since client config file " +
                                          W(missing) + L" is already loaded",
                                      kError));
}

// A missing file is passed over silently, but a query that fails for another reason is logged with
// its error code. Either way the search moves on. The link's target "loop" is relative and
// resolves in the link's own directory, which makes it point at itself.
TEST_F(ClientConfigFileTest, FailingQueriesCountAsNotFound) {
  // A link to itself cannot be followed: the query fails with ELOOP rather than "not there".
  qzsso_test::Symlink("loop", Path("support/loop"));
  const std::string loop = Path("support/loop");
  const std::string later = MakeDir(Path("later"));
  qzsso_test::WriteFile(later + "/SSOClient.config", "{}");
  // The unusable directory comes first, so the file in the later one is found only if the failed
  // query does not end the search.
  mResolver.mSupportFileSearchPaths = {W(loop), W(later)};

  EXPECT_TRUE(mResolver.LoadClientConfigFile());
  const std::wstring list = ClientConfigSearchList({loop, later});
  EXPECT_EQ(TakeMessages(),
            (Messages{{L"Searching for client config file SSOClient.config in the following paths:\n" + list, kInfo},
                      {QueryFailure(loop + "/SSOClient.config", ELOOP), kError},
                      {L"Found client config file at " + W(later + "/SSOClient.config"), kInfo},
                      {L"Loading client config file " + W(later + "/SSOClient.config"), kInfo}}));

  // An override whose name is longer than a file name may be.
  SSOPathResolver resolver(Quenthal::StdUtil::StdVersion("14.101.1.1801"),
                           [this](std::wstring message, LogLevel level) { mMessages.emplace_back(message, level); });
  // A name of 300 characters exceeds the usual limit of 255 bytes for one path component, so the
  // query itself fails with ENAMETOOLONG. A second resolver is used because the first has already
  // loaded and would refuse the override.
  const std::string tooLong = Path(std::string(300, 'n'));
  resolver.SetClientConfigFileOverride(W(tooLong));
  TakeMessages();
  EXPECT_FALSE(resolver.LoadClientConfigFile());
  // The query failure appears twice because the path is queried once while locating and again when
  // loading. With an override that is simply missing the second query stays silent, as "not there"
  // is not logged as a query failure.
  EXPECT_EQ(TakeMessages(), (Messages{{QueryFailure(tooLong, ENAMETOOLONG), kError},
                                      {L"Failed to find client config file override " + W(tooLong), kError},
                                      {QueryFailure(tooLong, ENAMETOOLONG), kError}}));
}

}  // namespace
}  // namespace qzsso_location_test
