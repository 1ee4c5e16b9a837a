// Locating the version compatibility files, reading one list and choosing the compatible entry.
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "location/LocationTestFixture.h"

namespace qzsso_location_test {
namespace {

using Quenthal::StdUtil::StdVersion;

class VersionCompatibilityFileTest : public LocationTest {
 protected:
  Messages SearchingMessages(const std::wstring& list) const {
    return {
        {L"Searching for version compatibility file SSOVersionCompatibility.config in the following paths:\n" + list,
         kInfo}};
  }
  static std::wstring PrimaryList(const std::string& app) { return W(app + "\n" + app + "/Contents/Resources"); }
};

TEST_F(VersionCompatibilityFileTest, BesideTheServerAppWithALocalCopy) {
  const std::string app = InstallServerApp(ExeDir());
  const std::string file = app + "/Contents/Resources/SSOVersionCompatibility.config";
  const std::string local = HostResources() + "/SSOVersionCompatibility.config";
  qzsso_test::WriteFile(file, "{}");
  qzsso_test::WriteFile(local, "{}");

  EXPECT_TRUE(mResolver.LocateVersionCompatibilityFile());
  EXPECT_EQ(
      TakeMessages(),
      Concat({NoClientConfigMessages(),
              ServerAppFoundMessages(app, app + "/Contents/MacOS/QzSSO-v2"),
              SearchingMessages(PrimaryList(app)),
              {{L"Detected local version compatibility file in application's resources folder at " + W(local), kInfo},
               {L"Found version compatibility file at " + W(file), kInfo}}}));
  EXPECT_EQ(mResolver.mVersionCompatibilityFile, W(file));
  EXPECT_EQ(mResolver.mLocalVersionCompatibilityFile, W(local));

  // Later calls only ask whether the file is still there.
  EXPECT_TRUE(mResolver.LocateVersionCompatibilityFile());
  boost::filesystem::remove(file);
  EXPECT_FALSE(mResolver.LocateVersionCompatibilityFile());
  EXPECT_TRUE(mMessages.empty());
  EXPECT_EQ(mResolver.mVersionCompatibilityFile, W(file));
}

TEST_F(VersionCompatibilityFileTest, TheAppBundleItselfComesFirst) {
  const std::string app = InstallServerApp(ExeDir());
  qzsso_test::WriteFile(app + "/SSOVersionCompatibility.config", "{}");
  qzsso_test::WriteFile(app + "/Contents/Resources/SSOVersionCompatibility.config", "{}");
  EXPECT_TRUE(mResolver.LocateVersionCompatibilityFile());
  EXPECT_EQ(mResolver.mVersionCompatibilityFile, W(app + "/SSOVersionCompatibility.config"));
  EXPECT_EQ(mResolver.mLocalVersionCompatibilityFile, L"");
}

TEST_F(VersionCompatibilityFileTest, OnlyInTheHostsResourcesIsNotFound) {
  const std::string app = InstallServerApp(ExeDir());
  qzsso_test::WriteFile(HostResources() + "/SSOVersionCompatibility.config", "{}");
  EXPECT_FALSE(mResolver.LocateVersionCompatibilityFile());
  EXPECT_EQ(TakeMessages(),
            Concat({NoClientConfigMessages(),
                    ServerAppFoundMessages(app, app + "/Contents/MacOS/QzSSO-v2"),
                    SearchingMessages(PrimaryList(app)),
                    {{L"Failed to find version compatibility file SSOVersionCompatibility.config in the following "
                      L"paths:\n" +
                          PrimaryList(app),
                      kError}}}));
  EXPECT_EQ(mResolver.mVersionCompatibilityFile, L"SSOVersionCompatibility.config");
  EXPECT_EQ(mResolver.mLocalVersionCompatibilityFile, L"");
}

TEST_F(VersionCompatibilityFileTest, ConfiguredDirectoryIsTheSecondChance) {
  const std::string app = InstallServerApp(ExeDir());
  const std::string config = ExeDir() + "/SSOClient.config";
  qzsso_test::WriteFile(config, R"({"ssoServer": {"VersionCompatibilityConfigfilePath": "%ExePath%/compat/"}})");
  const std::string file = ExeDir() + "/compat/SSOVersionCompatibility.config";
  qzsso_test::WriteFile(file, "{}");
  qzsso_test::WriteFile(HostResources() + "/SSOVersionCompatibility.config", "{}");

  EXPECT_TRUE(mResolver.LocateVersionCompatibilityFile());
  EXPECT_EQ(TakeMessages(), Concat({{{L"Searching for client config file SSOClient.config in the following paths:\n" +
                                          ClientConfigSearchList(),
                                      kInfo},
                                     {L"Found client config file at " + W(config), kInfo},
                                     {L"Loading client config file " + W(config), kInfo}},
                                    ServerAppFoundMessages(app, app + "/Contents/MacOS/QzSSO-v2"),
                                    SearchingMessages(PrimaryList(app)),
                                    {{L"Found version compatibility file at " + W(file), kInfo}}}));
  EXPECT_EQ(mResolver.mVersionCompatibilityFile, W(file));
  EXPECT_EQ(mResolver.mLocalVersionCompatibilityFile, L"");
}

TEST_F(VersionCompatibilityFileTest, WithoutServerAppTheWorkingDirectoryIsTheLastChance) {
  for (const bool inWorkingDirectory : {false, true}) {
    SCOPED_TRACE(inWorkingDirectory ? "file in the working directory" : "no file");
    if (inWorkingDirectory) qzsso_test::WriteFile(Path("cwd/SSOVersionCompatibility.config"), "{}");
    mMessages.clear();
    SSOPathResolver resolver(StdVersion("14.101.1.1801"),
                             [this](std::wstring message, LogLevel level) { mMessages.emplace_back(message, level); });
    EXPECT_EQ(resolver.LocateVersionCompatibilityFile(), inWorkingDirectory);
    EXPECT_EQ(resolver.mVersionCompatibilityFile, L"SSOVersionCompatibility.config");

    // Every expansion of a server-application variable searches again: two for the first list,
    // two for the second.
    const Messages notFound = ServerAppNotFoundMessages();
    Messages expected =
        Concat({NoClientConfigMessages(), notFound, notFound,
                SearchingMessages(L"%SSOServerAppPath%\n%SSOServerAppResourcesPath%"), notFound, notFound});
    if (inWorkingDirectory) {
      expected.push_back({L"Found version compatibility file at SSOVersionCompatibility.config", kInfo});
    } else {
      expected.push_back(
          {L"Failed to find version compatibility file SSOVersionCompatibility.config in the "
           L"following paths:\n%SSOServerAppPath%\n%SSOServerAppResourcesPath%",
           kError});
    }
    EXPECT_EQ(mMessages, expected);
  }
}

// One list read from a file in the tree, with the messages it gave.
class CompatibilityListTest : public LocationTest {
 protected:
  std::vector<CompatibilityInfo> Read(const std::string& content, const char* key = "ssoClientPlugin") {
    qzsso_test::WriteFile(mFile, content);
    std::vector<CompatibilityInfo> entries;
    mResolver.LoadVersionCompatibilityFile(W(mFile), key, entries);
    return entries;
  }
  static std::string Entry(const std::string& version, const std::string& range = R"({"minVersion": "14.101"})",
                           const std::string& module = "libplugin.so") {
    return R"({"module": ")" + module + R"(", "modulePath": "/opt/plugins", "version": ")" + version +
           R"(", "compatibleSsoServicesVersion": )" + range + "}";
  }

  const std::string mFile = Path("SSOVersionCompatibility.config");
};

TEST_F(CompatibilityListTest, NewestCompatibleEntryIsChosen) {
  struct Row {
    const char* name;
    std::vector<std::string> entries;
    bool found;
    std::string version;
    std::wstring module;
  } rows[] = {
      {"greatest version", {Entry("1.0"), Entry("2.0"), Entry("1.5")}, true, "2.0", L""},
      {"greatest compatible version",
       {Entry("1.0"), Entry("2.0", R"({"maxVersion": "14.100"})"), Entry("1.5")},
       true,
       "1.5",
       L""},
      {"equal versions keep file order",
       {Entry("2.0", R"({"versions": ["14"]})", "first.so"), Entry("2.0", R"({"minVersion": "1"})", "second.so")},
       true,
       "2.0",
       L"first.so"},
      {"nothing compatible", {Entry("1.0", R"({"minVersion": "15"})")}, false, "", L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string list;
    for (const std::string& entry : row.entries) list += (list.empty() ? "" : ",") + entry;
    qzsso_test::WriteFile(mFile, "{\"ssoClientPlugin\": [" + list + "]}");
    CompatibilityInfo chosen;
    chosen.module = L"untouched";
    EXPECT_EQ(mResolver.GetCompatibleVersion(W(mFile), "ssoClientPlugin", StdVersion("14.101.1.1801"), chosen),
              row.found);
    if (row.found) {
      EXPECT_EQ(chosen.version.ToString(), row.version);
      if (!row.module.empty()) {
        EXPECT_EQ(chosen.module, row.module);
      }
    } else {
      EXPECT_EQ(chosen.module, L"untouched");
    }
    EXPECT_TRUE(mMessages.empty());
  }
}

TEST_F(CompatibilityListTest, EntriesAreReadOrderedAndComplete) {
  const std::vector<CompatibilityInfo> entries =
      Read("/* installed plug-ins */ {\"ssoClientPlugin\": [" + Entry("1.5") + "," +
           R"({"module": "b.so", "modulePath": "%ExePath%", "version": 2, "compatibleSsoServicesVersion":
                {"minVersion": "14.0", "maxVersion": "14.101", "versions": ["12"]}, "other": "ignored"}]})");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].module, L"b.so");
  EXPECT_EQ(entries[0].modulePath, W(ExeDir()));
  EXPECT_EQ(entries[0].version.ToString(), "2");
  ASSERT_EQ(entries[0].compatibleSsoServicesVersion.mCompatibleRanges.size(), 1u);
  EXPECT_EQ(entries[0].compatibleSsoServicesVersion.mCompatibleRanges[0].mMinVersion.ToString(), "14.0");
  EXPECT_EQ(entries[0].compatibleSsoServicesVersion.mCompatibleRanges[0].mVersions.size(), 1u);
  EXPECT_TRUE(entries[0].compatibleSsoServicesVersion.mIncompatibleRanges.empty());
  EXPECT_EQ(entries[1].version.ToString(), "1.5");
  EXPECT_EQ(entries[1].modulePath, L"/opt/plugins");
  EXPECT_TRUE(mMessages.empty());
}

// A version written as a number with a fraction is the version of its shortest text, not of the
// JSON library's 17 digits ("14.101000000000001"), which would outrank the same version as text.
TEST_F(CompatibilityListTest, FractionalNumbersAreVersionsOfTheirShortestText) {
  qzsso_test::WriteFile(mFile, "{\"ssoClientPlugin\": [" + Entry("14.101", R"({"minVersion": "14"})", "text.so") + "," +
                                   R"({"module": "number.so", "modulePath": "/opt/plugins", "version": 14.101,
                     "compatibleSsoServicesVersion": {"minVersion": 14.101, "maxVersion": 14.101}}]})");
  CompatibilityInfo chosen;
  ASSERT_TRUE(mResolver.GetCompatibleVersion(W(mFile), "ssoClientPlugin", StdVersion("14.101.1.1801"), chosen));
  EXPECT_EQ(chosen.module, L"text.so");
  ASSERT_EQ(mResolver.mCompatibilityVerdicts.size(), 2u);
  EXPECT_EQ(mResolver.mCompatibilityVerdicts[1].module, L"number.so");
  EXPECT_EQ(mResolver.mCompatibilityVerdicts[1].version, "14.101");
  EXPECT_EQ(mResolver.mCompatibilityVerdicts[1].range, "min 14.101, max 14.101");
  EXPECT_TRUE(mResolver.mCompatibilityVerdicts[1].compatible);
  EXPECT_TRUE(mMessages.empty());
}

TEST_F(CompatibilityListTest, FaultyEntriesAreIgnoredWithTheirMessage) {
  const std::wstring file = W(mFile);
  struct Row {
    const char* name;
    std::string element;
    std::wstring message;  // empty: ignored silently
  } rows[] = {
      {"empty module", R"({"module": "", "modulePath": "/p", "version": "1", "compatibleSsoServicesVersion": {}})",
       L"Blank or missing key 'module' in ssoClientPlugin in version compatibility file " + file +
           L". Object ignored."},
      {"missing modulePath", R"({"module": "m", "version": "1", "compatibleSsoServicesVersion": {}})",
       L"Blank or missing key 'modulePath' or 'modulePathWoW64' in ssoClientPlugin in version compatibility file " +
           file + L". Object ignored."},
      {"missing version", R"({"module": "m", "modulePath": "/p", "compatibleSsoServicesVersion": {}})",
       L"Blank or missing key 'version' in ssoClientPlugin in version compatibility file " + file +
           L". Object ignored."},
      {"version of dots and spaces",
       R"({"module": "m", "modulePath": "/p", "version": " . . ", "compatibleSsoServicesVersion": {}})",
       L"Blank or missing key 'version' in ssoClientPlugin in version compatibility file " + file +
           L". Object ignored."},
      {"missing range", R"({"module": "m", "modulePath": "/p", "version": "1"})",
       L"Missing object 'compatibleSsoServicesVersion' in version compatibility file " + file + L". Object ignored."},
      {"empty range", R"({"module": "m", "modulePath": "/p", "version": "1", "compatibleSsoServicesVersion": {}})",
       L"Invalid version range in 'compatibleSsoServicesVersion' object in version compatibility file " + file +
           L". Object ignored."},
      {"range of the wrong kind",
       R"({"module": "m", "modulePath": "/p", "version": "1", "compatibleSsoServicesVersion": "14.101"})",
       L"Invalid version range in 'compatibleSsoServicesVersion' object in version compatibility file " + file +
           L". Object ignored."},
      {"null element", "null", L""},
      {"element of the wrong kind", R"("libplugin.so")",
       L"Invalid object at index 0 in ssoClientPlugin in version compatibility file " + file + L". Object ignored."},
      {"module of the wrong kind",
       R"({"module": ["m"], "modulePath": "/p", "version": "1", "compatibleSsoServicesVersion": {}})",
       L"Invalid object at index 0 in ssoClientPlugin in version compatibility file " + file + L". Object ignored."},
      {"version of the wrong kind",
       R"({"module": "m", "modulePath": "/p", "version": {"major": 1}, "compatibleSsoServicesVersion": {}})",
       L"Invalid object at index 0 in ssoClientPlugin in version compatibility file " + file + L". Object ignored."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    mMessages.clear();
    const std::vector<CompatibilityInfo> entries =
        Read("{\"ssoClientPlugin\": [" + row.element + "," + Entry("3") + "]}");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].version.ToString(), "3");
    const Messages expected = row.message.empty() ? Messages() : Messages{{row.message, kError}};
    EXPECT_EQ(mMessages, expected);
  }
}

TEST_F(CompatibilityListTest, UnusableListsGiveTheEmptyListMessage) {
  const std::wstring file = W(mFile);
  const Message unreadable{L"Failed to load file " + file + L". Possibly json format is not valid.", kError};
  const Message empty{
      L"Version compatibility list is empty under key ssoClientPlugin in version compatibility file " + file, kError};
  struct Row {
    const char* name;
    std::string content;
    Messages expected;
  } rows[] = {
      {"no member for the key", R"({"openssl": [)" + Entry("1") + "]}", {empty}},
      {"empty array", R"({"ssoClientPlugin": []})", {empty}},
      {"only faulty entries", R"({"ssoClientPlugin": [null]})", {empty}},
      {"not JSON", "ssoClientPlugin = []", {unreadable, empty}},
      {"empty file", "", {unreadable, empty}},
      {"root is an array", "[" + Entry("1") + "]", {unreadable, empty}},
      {"list is an object", R"({"ssoClientPlugin": {"a": )" + Entry("1") + "}}", {unreadable, empty}},
      // The JSON library reads these as lists of no entries, without an error.
      {"list is a string", R"({"ssoClientPlugin": "libplugin.so"})", {empty}},
      {"list is an object without members", R"({"ssoClientPlugin": {}})", {empty}},
      {"list is a number", R"({"ssoClientPlugin": 14.101})", {empty}},
      {"list is a boolean", R"({"ssoClientPlugin": true})", {empty}},
      {"nested too deep for the reader",
       R"({"ssoClientPlugin": )" + std::string(5000, '[') + std::string(5000, ']') + "}",
       {unreadable, empty}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qzsso_test::WriteFile(mFile, row.content);
    mMessages.clear();
    CompatibilityInfo chosen;
    EXPECT_FALSE(mResolver.GetCompatibleVersion(file, "ssoClientPlugin", StdVersion("14.101.1.1801"), chosen));
    EXPECT_EQ(mMessages, row.expected);
  }
}

TEST_F(CompatibilityListTest, MissingFileIsReported) {
  for (const std::wstring& file : {std::wstring(), W(Path("nowhere.config"))}) {
    mMessages.clear();
    CompatibilityInfo chosen;
    EXPECT_FALSE(mResolver.GetCompatibleVersion(file, "openssl", StdVersion("14.101.1.1801"), chosen));
    EXPECT_EQ(mMessages, (Messages{{L"Version compatibility file " + file + L" not found", kError}}));
    std::vector<CompatibilityInfo> entries;
    EXPECT_FALSE(mResolver.LoadVersionCompatibilityFile(file, "openssl", entries));
  }
}

TEST_F(CompatibilityListTest, ModulePathTemplatesUseTheServerApp) {
  const std::string app = InstallServerApp(ExeDir());
  MakeDir(app + "/Contents/Frameworks");
  const std::vector<CompatibilityInfo> entries = Read(
      R"({"ssoClientPlugin": [
           {"module": "a.so", "modulePath": "%SSOServerAppFrameworksPath%/../Frameworks/", "version": "1",
            "compatibleSsoServicesVersion": {"minVersion": "14"}},
           {"module": "b.so", "modulePath": "%NoSuchName%/x", "version": "1",
            "compatibleSsoServicesVersion": {"minVersion": "14"}}]})");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].modulePath, W(app + "/Contents/Frameworks"));
  EXPECT_EQ(entries[1].modulePath, L"%NoSuchName%/x");
}

// Entries that share a module directory while the server application cannot be found: each
// entry's expansion looks for the application again, with all its messages, as the first did.
TEST_F(CompatibilityListTest, EachEntrySearchesForAMissingServerAppAgain) {
  const std::string shared = R"("modulePath": "%SSOServerAppPluginsPath%", "version": "1",
                                "compatibleSsoServicesVersion": {"minVersion": "14"}})";
  const std::vector<CompatibilityInfo> entries =
      Read(R"({"ssoClientPlugin": [{"module": "a.so", )" + shared + R"(, {"module": "b.so", )" + shared + "]}");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].modulePath, L"%SSOServerAppPluginsPath%");
  EXPECT_EQ(entries[1].modulePath, L"%SSOServerAppPluginsPath%");
  const Messages notFound = ServerAppNotFoundMessages();
  EXPECT_EQ(TakeMessages(), Concat({NoClientConfigMessages(), notFound, notFound}));
}

// Module directories and ranges that repeat within one file are read alike, and ranges that
// differ in any bound or member stay apart.
TEST_F(CompatibilityListTest, RepeatedDirectoriesAndRangesReadLikeTheFirst) {
  const std::string app = InstallServerApp(ExeDir());
  MakeDir(app + "/Contents/PlugIns/Client.bundle");
  auto entry = [](const std::string& module, const std::string& version, const std::string& range) {
    return R"({"module": ")" + module + R"(", "modulePath": "%SSOServerAppPluginsPath%/Client.bundle/", "version": ")" +
           version + R"(", "compatibleSsoServicesVersion": )" + range + "}";
  };
  qzsso_test::WriteFile(mFile, R"({"ssoClientPlugin": [)" + entry("a.so", "5", R"({"minVersion": "15"})") + "," +
                                   entry("b.so", "4", R"({"minVersion": "14", "maxVersion": "14.100"})") + "," +
                                   entry("c.so", "3", R"({"minVersion": "15"})") + "," +
                                   entry("d.so", "2", R"({"minVersion": "14"})") + "," +
                                   entry("e.so", "1", R"({"maxVersion": "14.101", "minVersion": "14"})") + "]}");
  CompatibilityInfo chosen;
  ASSERT_TRUE(mResolver.GetCompatibleVersion(W(mFile), "ssoClientPlugin", StdVersion("14.101.1.1801"), chosen));
  EXPECT_EQ(chosen.module, L"d.so");
  const std::vector<CompatibilityVerdict>& verdicts = mResolver.mCompatibilityVerdicts;
  ASSERT_EQ(verdicts.size(), 5u);
  const struct {
    std::wstring module;
    bool compatible;
  } expected[] = {{L"a.so", false}, {L"b.so", false}, {L"c.so", false}, {L"d.so", true}, {L"e.so", true}};
  for (std::size_t index = 0; index < verdicts.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(verdicts[index].module, expected[index].module);
    EXPECT_EQ(verdicts[index].compatible, expected[index].compatible);
    EXPECT_EQ(verdicts[index].modulePath, W(app + "/Contents/PlugIns/Client.bundle"));
  }
}

TEST_F(CompatibilityListTest, VerdictsRecordWhatEachChoiceSaw) {
  qzsso_test::WriteFile(
      mFile, R"({"ssoClientPlugin": [)" + Entry("1.0") + "," +
                 Entry("2.0", R"({"minVersion": "15", "maxVersion": "16", "versions": ["12", "13.1"]})") + "," +
                 Entry("1.5") + "]}");
  CompatibilityInfo chosen;
  ASSERT_TRUE(mResolver.GetCompatibleVersion(W(mFile), "ssoClientPlugin", StdVersion("14.101.1.1801"), chosen));
  const std::vector<CompatibilityVerdict>& verdicts = mResolver.mCompatibilityVerdicts;
  ASSERT_EQ(verdicts.size(), 3u);
  const struct {
    std::string version;
    std::string range;
    bool compatible;
    bool chosen;
  } expected[] = {{"2.0", "min 15, max 16, versions 12 13.1", false, false},
                  {"1.5", "min 14.101", true, true},
                  {"1.0", "min 14.101", true, false}};
  for (std::size_t index = 0; index < verdicts.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(verdicts[index].file, W(mFile));
    EXPECT_EQ(verdicts[index].key, "ssoClientPlugin");
    EXPECT_EQ(verdicts[index].module, L"libplugin.so");
    EXPECT_EQ(verdicts[index].modulePath, L"/opt/plugins");
    EXPECT_EQ(verdicts[index].version, expected[index].version);
    EXPECT_EQ(verdicts[index].range, expected[index].range);
    EXPECT_EQ(verdicts[index].compatible, expected[index].compatible);
    EXPECT_EQ(verdicts[index].chosen, expected[index].chosen);
  }
}

// Neighbouring entries whose ranges differ in one part only each record their own range.
TEST_F(CompatibilityListTest, VerdictsTellNeighbouringRangesApart) {
  const struct {
    const char* version;
    const char* range;
    const char* text;
  } rows[] = {
      {"7", R"({"minVersion": "14.101"})", "min 14.101"},
      {"6", R"({"maxVersion": "14.101"})", "max 14.101"},
      {"5", R"({"minVersion": "14.101", "versions": ["12"]})", "min 14.101, versions 12"},
      {"4", R"({"minVersion": "14.101", "versions": ["12", "13"]})", "min 14.101, versions 12 13"},
      {"3", R"({"minVersion": "14.101", "versions": ["12", "13"]})", "min 14.101, versions 12 13"},
      {"2", R"({"minVersion": "14.101.0"})", "min 14.101.0"},
      {"1", R"({"minVersion": "14.101"})", "min 14.101"},
  };
  std::string list;
  for (const auto& row : rows) list += (list.empty() ? "" : ",") + Entry(row.version, row.range);
  qzsso_test::WriteFile(mFile, R"({"ssoClientPlugin": [)" + list + "]}");
  CompatibilityInfo chosen;
  ASSERT_TRUE(mResolver.GetCompatibleVersion(W(mFile), "ssoClientPlugin", StdVersion("14.101.1.1801"), chosen));
  const std::vector<CompatibilityVerdict>& verdicts = mResolver.mCompatibilityVerdicts;
  ASSERT_EQ(verdicts.size(), std::size(rows));
  for (std::size_t index = 0; index < verdicts.size(); ++index) {
    EXPECT_EQ(verdicts[index].version, rows[index].version);
    EXPECT_EQ(verdicts[index].range, rows[index].text) << rows[index].version;
  }
}

TEST_F(CompatibilityListTest, VerdictsKeepOnlyTheLatestReadingOfAFileAndKey) {
  qzsso_test::WriteFile(mFile, R"({"ssoClientPlugin": [)" + Entry("1.0") + "," + Entry("2.0") + R"(],
                                 "openssl": [)" +
                                   Entry("3.0") + "]}");
  CompatibilityInfo chosen;
  for (int request = 0; request < 5; ++request) {
    mResolver.GetCompatibleVersion(W(mFile), "ssoClientPlugin", StdVersion("14.101.1.1801"), chosen);
    mResolver.GetCompatibleVersion(W(mFile), "openssl", StdVersion("14.101.1.1801"), chosen);
  }
  const std::vector<CompatibilityVerdict>& verdicts = mResolver.mCompatibilityVerdicts;
  ASSERT_EQ(verdicts.size(), 3u);
  EXPECT_EQ(verdicts[0].key, "ssoClientPlugin");
  EXPECT_EQ(verdicts[1].key, "ssoClientPlugin");
  EXPECT_EQ(verdicts[2].key, "openssl");
}

}  // namespace
}  // namespace qzsso_location_test
