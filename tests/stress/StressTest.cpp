// 16 threads x 10,000 mixed public calls in a fresh host process per installation, started
// together so that they race on the plug-in load: every result must be the plug-in's answer or
// the neutral value, and the process must end cleanly (no sanitizer report, no hang).
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestTree.h"

namespace {

using qzsso_test::TempDir;

constexpr int kThreads = 16;
constexpr int kCallsPerThread = 10000;
// Far above the run's few seconds (more under a sanitizer), so that only a hang reaches it.
constexpr int kTimeLimitSeconds = 240;

enum class Installation { kSamplePlugin, kMissingModule, kNothing };

struct StressCase {
  const char* name;
  Installation installation;
  const char* expect;  // what the host must see: "plugin" answers or "neutral" values
};

void PrintTo(const StressCase& stressCase, std::ostream* out) { *out << stressCase.name; }

// <root>/Host/<host>, and beside it what the installation provides: the server application
// bundle, whose compatibility file names a module in <root>/Plugins.
std::string LayOut(const TempDir& root, Installation installation, std::string& expectedModule) {
  const std::string host = root.Path("Host/qzsso_stress_host");
  qzsso_test::CopyExecutable(QZSSO_STRESS_HOST, host);
  qzsso_test::MakeDirs(root.Path("Work"));
  expectedModule.clear();
  if (installation == Installation::kNothing) return host;

  qzsso_test::MakeDirs(root.Path("Plugins"));
  const std::string module = installation == Installation::kSamplePlugin ? "QzSSOSampleClient.so" : "Missing.so";
  if (installation == Installation::kSamplePlugin) {
    qzsso_test::CopyExecutable(QZSSO_SAMPLE_PLUGIN, root.Path("Plugins/" + module));
  }
  const std::string server = qzsso_test::MakeAppBundle(root.Path("Host"), "QzSSO-v2.app", "QzSSO-v2");
  qzsso_test::WriteFile(server + "/SSOVersionCompatibility.config",
                        qzsso_test::CompatibilityConfigJson({{module, root.Path("Plugins"), "14.101.2.1"}}));
  expectedModule = root.Path("Plugins/" + module);
  return host;
}

class StressTest : public ::testing::TestWithParam<StressCase> {};

TEST_P(StressTest, EveryCallGetsTheAnswerOrTheNeutralValueAndTheHostEndsCleanly) {
  TempDir root;
  std::string expectedModule;
  const std::string host = LayOut(root, GetParam().installation, expectedModule);
  // The working directory holds nothing, so that the bare-name fallbacks find nothing either.
  // Only standard error is kept: the host's summary and any sanitizer report; standard output
  // carries the library's console copies of its error messages, thousands of them without a plug-in.
  const qzsso_test::ProgramResult run = qzsso_test::RunProgram(
      "{ cd " + qzsso_test::ShellQuote(root.Path("Work")) + " && timeout " + std::to_string(kTimeLimitSeconds) + " " +
      qzsso_test::ShellQuote(host) + " " + GetParam().expect + " " + qzsso_test::ShellQuote(expectedModule) + " " +
      std::to_string(kThreads) + " " + std::to_string(kCallsPerThread) + " 2>&1 >/dev/null; }");

  // The output (a wrong result or a sanitizer report) is shown once, with the first check.
  EXPECT_EQ(0, run.exitStatus) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("calls=" + std::to_string(kThreads * kCallsPerThread) + "\n"));
  EXPECT_NE(std::string::npos, run.output.find("failures=0\n"));
}

INSTANTIATE_TEST_SUITE_P(Installations, StressTest,
                         ::testing::Values(StressCase{"SamplePlugin", Installation::kSamplePlugin, "plugin"},
                                           StressCase{"MissingModule", Installation::kMissingModule, "neutral"},
                                           StressCase{"NothingInstalled", Installation::kNothing, "neutral"}),
                         [](const ::testing::TestParamInfo<StressCase>& param) { return param.param.name; });

}  // namespace
