// One lifecycle in a fresh host process, through the shared library's exported API only.
#include <string>

#include <gtest/gtest.h>

#include "facades/FacadeInstallation.h"

namespace {

TEST(FacadeHostProgramTest, AFreshHostLoadsThePluginOnItsFirstRequestAndAgainAfterTheLastUIUninitialize) {
  qzsso_test::TempDir tree;
  const std::string appDirectory = tree.Path("apps");
  const std::string configDirectory = tree.Path("config");
  // The application sits in a folder that only the configuration file names, so the host reaches
  // the plug-in solely through the directory passed as its second argument.
  qzsso_test::InstallServerAppWithPlugin(appDirectory, QZSSO_RECORDING_PLUGIN_PATH);
  qzsso_test::WriteFile(configDirectory + "/SSOClient.config",
                        "{\"ssoServer\": {\"searchPaths\": \"" + appDirectory + "\"}}");
  qzsso_test::MakeDirs(tree.Path("cwd"));

  const qzsso_test::ProgramResult result = qzsso_test::RunProgram(
      "cd " + qzsso_test::ShellQuote(tree.Path("cwd")) + " && " + qzsso_test::ShellQuote(QZSSO_FACADE_HOST_PROGRAM) +
      " " + qzsso_test::ShellQuote(QZSSO_RECORDING_PLUGIN_PATH) + " " + qzsso_test::ShellQuote(configDirectory));

  // The host also exits with 0 when the plug-in was not loaded, so the status covers little beyond
  // a wrong argument count; the printed lines carry the verdict.
  ASSERT_EQ(0, result.exitStatus) << result.output;
  // The closing newline pins the whole value, so "=1" cannot match "=12". The second load comes
  // from IsLoggedIn, after the UI manager's last Uninitialize.
  for (const char* line :
       {"initialisedAtStart=false\n", "pluginLoaded=true\n", "loadsAfterFirstRequest=1\n",
        "webServicesInitialisedByUI=true\n", "bothInstances=true\n", "webServicesInitialisedAfterUI=false\n",
        "loggedIn=true\n", "loadsAfterLastUninitialize=2\n"}) {
    EXPECT_NE(std::string::npos, result.output.find(line)) << line << "in:\n" << result.output;
  }
}

}  // namespace
