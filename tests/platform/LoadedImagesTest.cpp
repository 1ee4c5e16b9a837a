// Finding a loaded shared library by file name, in host programs that open real shared objects
// named exactly and nearly like the library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/PlatformTestSupport.h"
#include "support/TestTree.h"

namespace {

using platform_test::HostAnswers;
using platform_test::RunHostAt;

std::string ModuleAnswer(const HostAnswers& host, const std::string& name) {
  const auto found = host.values.find("Module:" + name);
  return found == host.values.end() ? std::string("<missing>") : found->second;
}

class PlatformLoadedImagesTest : public ::testing::Test {
 protected:
  HostAnswers Run(const std::string& hostName, const std::vector<std::string>& load,
                  const std::vector<std::string>& modules) {
    std::vector<std::string> arguments;
    for (const std::string& path : load) arguments.insert(arguments.end(), {"--load", path});
    for (const std::string& name : modules) arguments.insert(arguments.end(), {"--module", name});
    return RunHostAt(mRoot.Path("bin/" + hostName), arguments);
  }

  qzsso_test::TempDir mRoot;
};

TEST_F(PlatformLoadedImagesTest, OnlyTheExactFileNameMatches) {
  struct Row {
    const char* scenario;
    std::vector<std::string> load;
    std::string module;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"near misses only", {QZSSO_MODULE_LOWER, QZSSO_MODULE_DYLIB}, "QzSSOServices", ""},
      {"exact among near misses",
       {QZSSO_MODULE_LOWER, QZSSO_MODULE_DYLIB, QZSSO_MODULE_EXACT},
       "QzSSOServices",
       QZSSO_MODULE_EXACT},
      {"lower case asked", {QZSSO_MODULE_EXACT, QZSSO_MODULE_LOWER}, "qzssoservices", QZSSO_MODULE_LOWER},
      {"with extension asked", {QZSSO_MODULE_EXACT, QZSSO_MODULE_DYLIB}, "QzSSOServices.dylib", QZSSO_MODULE_DYLIB},
      {"first in loading order",
       {QZSSO_MODULE_EXACT_COPY, QZSSO_MODULE_EXACT},
       "QzSSOServices",
       QZSSO_MODULE_EXACT_COPY},
      {"part of a name", {QZSSO_MODULE_EXACT}, "SSOServices", ""},
      {"empty name", {QZSSO_MODULE_EXACT}, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.scenario);
    const HostAnswers host = Run("host", row.load, {row.module});
    ASSERT_EQ(host.exitStatus, 0) << host.output;
    EXPECT_EQ(ModuleAnswer(host, row.module), row.expected);
  }
}

// The main program and the vDSO are not shared libraries, whatever they are called; libraries
// the program was linked with are.
TEST_F(PlatformLoadedImagesTest, MainProgramAndVdsoAreNoLibraries) {
  const HostAnswers host = Run("QzSSOServices", {}, {"QzSSOServices", "linux-vdso.so.1", "libc.so.6"});
  ASSERT_EQ(host.exitStatus, 0) << host.output;
  EXPECT_EQ(ModuleAnswer(host, "QzSSOServices"), "");
  EXPECT_EQ(ModuleAnswer(host, "linux-vdso.so.1"), "");
  const std::string libc = ModuleAnswer(host, "libc.so.6");
  ASSERT_GT(libc.size(), std::string("/libc.so.6").size());
  EXPECT_EQ(libc.substr(libc.size() - 10), "/libc.so.6");
}

}  // namespace
