// The doctor's report, text and JSON, for the sample installation and for an empty folder.
#include <gtest/gtest.h>

#include "doctor/DoctorProcess.h"

namespace {

using qzsso_doctor_test::DoctorRun;
using qzsso_doctor_test::ParseJson;
using qzsso_doctor_test::RunDoctor;

const std::string kSampleInstall = QZSSO_SAMPLE_INSTALL_DIR;
const std::string kSampleDoctor = kSampleInstall + "/SampleHost.app/Contents/MacOS/qzsso-doctor";
const std::string kServerApp = kSampleInstall + "/SampleSSOServer.app";
const std::string kPluginModule = kServerApp + "/Contents/PlugIns/QzSSOSampleClient.bundle/QzSSOSampleClient.so";
const std::string kHostConfig = kSampleInstall + "/SampleHost.app/Contents/Resources/SSOClient.config";

Json::Value JsonReport(const DoctorRun& run) {
  Json::Value root;
  std::string errors;
  EXPECT_TRUE(ParseJson(run.report, root, errors)) << errors << "\n" << run.report;
  return root;
}

// Messages as (level, text) in the order logged.
std::vector<std::pair<int, std::string>> Messages(const Json::Value& root) {
  std::vector<std::pair<int, std::string>> messages;
  for (const Json::Value& message : root["messages"]) {
    messages.emplace_back(message["level"].asInt(), message["text"].asString());
  }
  return messages;
}

std::size_t IndexOf(const std::vector<std::pair<int, std::string>>& messages, const std::string& start) {
  for (std::size_t index = 0; index < messages.size(); ++index) {
    if (messages[index].second.rfind(start, 0) == 0) return index;
  }
  return messages.size();
}

TEST(DoctorSampleInstallationTest, JsonReportShowsTheWholeChain) {
  const DoctorRun run = RunDoctor(kSampleDoctor, {"--json"}, kSampleInstall);
  ASSERT_EQ(run.exitStatus, 0) << run.report << run.errors;
  const Json::Value root = JsonReport(run);

  EXPECT_TRUE(root["pluginLoaded"].asBool());
  EXPECT_EQ(root["problems"].size(), 0u) << root["problems"];
  EXPECT_EQ(root["library"]["version"].asString(), "14.101.1.1801");
  EXPECT_NE(root["library"]["file"].asString().find("QzSSOServices.framework/Versions/A/QzSSOServices"),
            std::string::npos);

  const Json::Value& config = root["clientConfig"];
  EXPECT_EQ(config["file"].asString(), kHostConfig);
  EXPECT_TRUE(config["parsed"].asBool());
  EXPECT_EQ(config["settings"]["ssoServer"]["appName"].asString(), "SampleSSOServer.app");
  // Given only a server name, the process name takes it by default.
  EXPECT_EQ(config["settings"]["ssoServer"]["processName"].asString(), "Quenthal.SSO.SampleServer");
  ASSERT_EQ(config["settings"]["ssoServer"]["searchPaths"].size(), 1u);
  EXPECT_EQ(config["settings"]["ssoServer"]["searchPaths"][0].asString(), kSampleInstall);

  EXPECT_EQ(root["ssoServerApp"]["path"].asString(), kServerApp);
  EXPECT_EQ(root["ssoServerApp"]["executable"].asString(), kServerApp + "/Contents/MacOS/QzSSOSampleServer");

  // Every plug-in entry with its verdict, newest first; the newest suits a later library only.
  const Json::Value& compatibility = root["versionCompatibility"];
  EXPECT_EQ(compatibility["file"].asString(), kServerApp + "/SSOVersionCompatibility.config");
  struct Row {
    std::string version;
    bool compatible;
    bool chosen;
  };
  const std::vector<Row> expected = {
      {"15.0.0.100", false, false}, {"14.101.2.50", true, true}, {"14.0.3.7", true, false}};
  std::vector<Row> plugins;
  bool opensslChosen = false;
  for (const Json::Value& entry : compatibility["entries"]) {
    if (entry["key"].asString() == "ssoClientPlugin") {
      plugins.push_back({entry["version"].asString(), entry["compatible"].asBool(), entry["chosen"].asBool()});
      EXPECT_FALSE(entry["range"].asString().empty());
    } else if (entry["key"].asString() == "openssl") {
      opensslChosen = opensslChosen || entry["chosen"].asBool();
    }
  }
  ASSERT_EQ(plugins.size(), expected.size()) << compatibility["entries"];
  for (std::size_t index = 0; index < expected.size(); ++index) {
    EXPECT_EQ(plugins[index].version, expected[index].version) << "row " << index;
    EXPECT_EQ(plugins[index].compatible, expected[index].compatible) << "row " << index;
    EXPECT_EQ(plugins[index].chosen, expected[index].chosen) << "row " << index;
  }
  EXPECT_TRUE(opensslChosen);
  EXPECT_EQ(compatibility["pluginModule"].asString(), kPluginModule);

  const Json::Value& plugin = root["plugin"];
  EXPECT_EQ(plugin["loadState"].asString(), "loaded");
  EXPECT_FALSE(plugin["live"]["signedIn"].asBool());
  EXPECT_EQ(plugin["live"]["productName"].asString(), "QzSSO Sample Client");
  // The library handed the located server application and the configured names to the plug-in.
  EXPECT_EQ(plugin["live"]["serverAppFile"].asString(), kServerApp);
  EXPECT_EQ(plugin["live"]["eventServerName"].asString(), "Quenthal.SSO.SampleServer");

  // The library's messages in order, with their levels, including those logged after the
  // plug-in's logger took over.
  const auto messages = Messages(root);
  const std::size_t identity = IndexOf(messages, "QzSSOServices module loaded (Version: 14.101.1.1801");
  const std::size_t loaded = IndexOf(messages, "Successfully loaded client plugin module " + kPluginModule);
  const std::size_t openssl = IndexOf(messages, "Found compatible openssl version");
  ASSERT_LT(identity, messages.size());
  ASSERT_LT(loaded, messages.size());
  ASSERT_LT(openssl, messages.size());
  EXPECT_LT(identity, loaded);
  EXPECT_LT(loaded, openssl);
  EXPECT_EQ(messages[identity].first, 8);
  EXPECT_EQ(root["messages"][static_cast<Json::ArrayIndex>(loaded)]["levelName"].asString(), "info");
}

TEST(DoctorSampleInstallationTest, TextReportNamesWhatWasFoundAndChosen) {
  const DoctorRun run = RunDoctor(kSampleDoctor, {}, kSampleInstall);
  ASSERT_EQ(run.exitStatus, 0) << run.report << run.errors;
  for (const std::string& expected : std::vector<std::string>{
           std::string("Result: client plug-in loaded"),
           "file:     " + kHostConfig,
           std::string("status:   loaded and parsed"),
           "app:        " + kServerApp,
           std::string("15.0.0.100  range min 15.0  not compatible"),
           std::string("* 14.101.2.50  range min 14.101, max 14.199  compatible  (chosen)"),
           std::string("status: loaded"),
           std::string("signed in:            no"),
           "[info]    Successfully loaded client plugin module " + kPluginModule,
       }) {
    EXPECT_NE(run.report.find(expected), std::string::npos) << "missing: " << expected << "\n" << run.report;
  }
  EXPECT_EQ(run.report.find("Problems:"), std::string::npos) << run.report;
}

// The doctor copied alone into an empty folder: nothing of an installation is there.
class DoctorEmptyFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qzsso_test::MakeDirs(mRoot.Path("empty"));
    mDoctor = mRoot.Path("empty/qzsso-doctor");
    qzsso_test::CopyExecutable(QZSSO_DOCTOR_PATH, mDoctor);
  }

  qzsso_test::TempDir mRoot;
  std::string mDoctor;
};

TEST_F(DoctorEmptyFolderTest, TextReportSaysWhatIsMissing) {
  const DoctorRun run = RunDoctor(mDoctor, {}, mRoot.Path("empty"));
  EXPECT_EQ(run.exitStatus, 1) << run.report << run.errors;
  for (const std::string& expected : std::vector<std::string>{
           "Result: no client plug-in could be loaded",
           "No client config file (SSOClient.config) was found; the defaults are in effect.",
           "The SSO server application QzSSO-v2.app was not found.",
           "No version compatibility file (SSOVersionCompatibility.config) was found.",
           "No client plug-in was loaded.",
           "not found: QzSSO-v2.app (bundle id com.quenthal.QzSSO-v2)",
           "[error]   Client plugin module not found: ",
       }) {
    EXPECT_NE(run.report.find(expected), std::string::npos) << "missing: " << expected << "\n" << run.report;
  }
  // The searched directories are listed, the doctor's own folder among them.
  EXPECT_NE(run.report.find("    " + mRoot.Path("empty") + "\n"), std::string::npos) << run.report;
  EXPECT_EQ(run.report.find("live answers"), std::string::npos);
}

TEST_F(DoctorEmptyFolderTest, JsonReportSaysWhatIsMissing) {
  const DoctorRun run = RunDoctor(mDoctor, {"--json"}, mRoot.Path("empty"));
  EXPECT_EQ(run.exitStatus, 1) << run.errors;
  const Json::Value root = JsonReport(run);
  EXPECT_FALSE(root["pluginLoaded"].asBool());
  EXPECT_EQ(root["exitStatus"].asInt(), 1);
  EXPECT_GE(root["problems"].size(), 3u);
  EXPECT_FALSE(root["clientConfig"]["parsed"].asBool());
  EXPECT_EQ(root["clientConfig"]["settings"]["ssoServer"]["appName"].asString(), "QzSSO-v2.app");
  EXPECT_FALSE(root["ssoServerApp"]["found"].asBool());
  EXPECT_TRUE(root["ssoServerApp"]["path"].isNull());
  bool searchedOwnFolder = false;
  for (const Json::Value& path : root["ssoServerApp"]["searchedPaths"]) {
    searchedOwnFolder = searchedOwnFolder || path.asString() == mRoot.Path("empty");
  }
  EXPECT_TRUE(searchedOwnFolder) << root["ssoServerApp"];
  EXPECT_EQ(root["versionCompatibility"]["entries"].size(), 0u);
  EXPECT_EQ(root["plugin"]["loadState"].asString(), "failed");
  EXPECT_TRUE(root["plugin"]["live"].isNull());

  const auto messages = Messages(root);
  const std::size_t notFound = IndexOf(messages, "Client plugin module not found: ");
  ASSERT_LT(notFound, messages.size()) << run.report;
  EXPECT_EQ(messages[notFound].first, 2);
  const std::size_t configMissing = IndexOf(messages, "Failed to find client config file SSOClient.config");
  ASSERT_LT(configMissing, messages.size());
  EXPECT_EQ(messages[configMissing].first, 4);
  // What the library wrote to the console went to standard error, not into the document.
  EXPECT_NE(run.errors.find("Client plugin module not found"), std::string::npos) << run.errors;
}

// An override naming the sample's configuration makes the same chain work from the empty folder.
TEST_F(DoctorEmptyFolderTest, ConfigOverrideIsHonoured) {
  const std::string config = mRoot.Path("override.config");
  qzsso_test::WriteFile(
      config,
      "{\"ssoServer\": {\"appName\": \"SampleSSOServer.app\", \"exeName\": \"QzSSOSampleServer\", \"searchPaths\": \"" +
          kSampleInstall + "\"}}");
  const DoctorRun run =
      RunDoctor(mDoctor, {"--json", "--config", config, "--search-paths", "/nonexistent-a;/b"}, mRoot.Path("empty"));
  EXPECT_EQ(run.exitStatus, 0) << run.report << run.errors;
  const Json::Value root = JsonReport(run);
  EXPECT_EQ(root["clientConfig"]["override"].asString(), config);
  EXPECT_EQ(root["clientConfig"]["file"].asString(), config);
  EXPECT_TRUE(root["clientConfig"]["parsed"].asBool());
  EXPECT_EQ(root["ssoServerApp"]["path"].asString(), kServerApp);
  EXPECT_EQ(root["library"]["supportFileSearchPaths"].size(), 2u) << root["library"];
  EXPECT_TRUE(root["pluginLoaded"].asBool());
}

TEST_F(DoctorEmptyFolderTest, MissingOverrideIsReported) {
  const std::string config = mRoot.Path("no-such.config");
  const DoctorRun run = RunDoctor(mDoctor, {"--config", config}, mRoot.Path("empty"));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.report.find("The client config file override " + config + " does not exist"), std::string::npos)
      << run.report;
  EXPECT_NE(run.report.find("[error]   Failed to find client config file override " + config), std::string::npos)
      << run.report;
}

}  // namespace
