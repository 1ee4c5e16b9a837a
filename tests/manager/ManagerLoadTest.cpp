// The plug-in load of a fresh process with a well-behaved plug-in: the whole sequence, what the
// plug-in is handed, reloading after Uninitialize, and concurrent first requests.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "manager/ManagerTestSupport.h"

namespace qzsso_test {
namespace {

const std::string kPlugin = QZSSO_PLUGIN_WELL_BEHAVED;

class ManagerLoadTest : public ::testing::Test {
 protected:
  void SetUp() override { mInstallation.InstallPlugin(kPlugin); }

  std::vector<Expected> WholeSequence() const {
    return Concat(LocationSequence(mInstallation, kPlugin), OpeningSequence(kPlugin));
  }

  Installation mInstallation;
};

TEST_F(ManagerLoadTest, FirstRequestRunsTheWholeSequenceAndLaterRequestsOnlyAskTheFactory) {
  const HostRun run = RunHost(mInstallation, {"get", "module", "get", "server", "get", "module", "queue", "records",
                                              kPlugin, "global", "QzSSOTestPluginRecord"});
  ASSERT_EQ(0, run.exitStatus) << run.console;
  EXPECT_EQ("module ok", run.Value("get"));
  EXPECT_NE(run.lines.end(), std::find(run.lines.begin(), run.lines.end(), "get server ok"));

  // Everything queued before the logger existed was flushed into it, in order; nothing after.
  EXPECT_TRUE(MessagesAre(run.logged, WholeSequence()));
  for (const auto& message : run.logged) EXPECT_EQ(1, message.loggerId) << message.text;
  EXPECT_TRUE(run.queued.empty()) << Describe(run.queued);
  EXPECT_EQ("0", run.Value("dropped"));
  // The one error before the logger existed reached the console at once, and only then.
  EXPECT_EQ("Version compatibility file  not found\n", run.console);

  const std::vector<std::string> expectedCalls = {"GetSSOClientFactory", "GetSSOServerManager", "SetSSOServerAppFiles",
                                                  "GetLoggerFactory", "GetLogger", "SetSSOServerName",
                                                  "SetSSOEventServerName", "GetSSOClientModule",
                                                  // the three requests, each asking the factory afresh
                                                  "GetSSOClientModule", "GetSSOServerManager", "GetSSOClientModule"};
  EXPECT_EQ(expectedCalls, run.calls);
  EXPECT_EQ("QzSSOServices", run.Value("loggername"));
  // Opened with local binding: the plug-in's symbols stay out of the process's global scope.
  EXPECT_EQ("no", run.Value("global"));
}

TEST_F(ManagerLoadTest, ServerManagerReceivesTheApplicationAndTheDefaultNames) {
  const HostRun run = RunHost(mInstallation, {"get", "server", "records", kPlugin});
  ASSERT_EQ(0, run.exitStatus) << run.console;
  EXPECT_EQ(mInstallation.App(), run.Value("appbundle"));
  EXPECT_EQ(mInstallation.AppExecutable(), run.Value("executable"));
  EXPECT_EQ("Quenthal.SSO.DefaultServer-v2", run.Value("processname"));
  EXPECT_EQ("Quenthal.SSO.DefaultServer-v2", run.Value("servername"));
}

// The client config file lies only in the host's support-file directory, so finding it also shows
// that the host's directories reach the resolver before the load.
TEST_F(ManagerLoadTest, ServerManagerReceivesTheConfiguredNamesAsUtf8) {
  const std::string supportDir = mInstallation.Path("Support");
  WriteFile(supportDir + "/SSOClient.config",
            "{\"ssoServer\": {\"processName\": \"QzSSO-Prozeß\", \"serverName\": \"Quenthal.SSO.TestServer\"}}");
  const HostRun run = RunHost(mInstallation, {"support", supportDir, "get", "server", "records", kPlugin});
  ASSERT_EQ(0, run.exitStatus) << run.console;
  EXPECT_EQ("QzSSO-Prozeß", run.Value("processname"));
  EXPECT_EQ("Quenthal.SSO.TestServer", run.Value("servername"));
  EXPECT_EQ(mInstallation.App(), run.Value("appbundle"));
  const bool configFound = std::any_of(run.logged.begin(), run.logged.end(), [&](const ReportedMessage& message) {
    return message.text == "Found client config file at " + supportDir + "/SSOClient.config";
  });
  EXPECT_TRUE(configFound) << Describe(run.logged);
}

TEST_F(ManagerLoadTest, AfterUninitializeANewManagerLoadsAgainAndLogsStraightToTheFirstLogger) {
  const HostRun run = RunHost(mInstallation, {"get", "module", "uninit", "get", "module", "log", "8", "after reload",
                                              "queue", "records", kPlugin, "loaded", kPlugin});
  ASSERT_EQ(0, run.exitStatus) << run.console;
  const std::vector<Expected> expected =
      Concat(Concat(WholeSequence(), WholeSequence()), std::vector<Expected>{{8, "after reload"}});
  ASSERT_TRUE(MessagesAre(run.logged, expected));
  // The second sequence went to the first logger as it was logged; the second logger took over
  // only when the second load replaced it.
  for (std::size_t index = 0; index + 1 < run.logged.size(); ++index) EXPECT_EQ(1, run.logged[index].loggerId);
  EXPECT_EQ(2, run.logged.back().loggerId);
  EXPECT_TRUE(run.queued.empty()) << Describe(run.queued);
  EXPECT_EQ("Version compatibility file  not found\n", run.console);
  EXPECT_EQ(2, std::count(run.calls.begin(), run.calls.end(), "GetSSOClientFactory"));
  EXPECT_EQ("yes", run.Value("loaded"));
}

TEST_F(ManagerLoadTest, ConcurrentFirstRequestsShareOneManagerAndOneLoad) {
  const HostRun run = RunHost(mInstallation, {"threads", "8", "records", kPlugin});
  ASSERT_EQ(0, run.exitStatus) << run.console;
  EXPECT_EQ("8 1", run.Value("threads"));
  EXPECT_EQ(1, std::count(run.calls.begin(), run.calls.end(), "GetSSOClientFactory"));
  EXPECT_TRUE(MessagesAre(run.logged, WholeSequence()));
}

// A host that breaks the rule of one initialising thread must not crash the process.
TEST_F(ManagerLoadTest, RequestsRacingUninitializeStaySafe) {
  const HostRun run = RunHost(mInstallation, {"stress", "200"});
  ASSERT_EQ(0, run.exitStatus) << run.console;
  EXPECT_EQ("completed", run.Value("stress"));
}

}  // namespace
}  // namespace qzsso_test
