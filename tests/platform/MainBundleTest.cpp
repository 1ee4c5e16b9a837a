// The executable's directory and the main bundle: from an overridden executable path, and from
// a real host program copied into application bundles, flat folders and very long paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdPlatformOverride.h"
#include "platform/PlatformTestSupport.h"
#include "support/TestTree.h"

namespace {

namespace util = Quenthal::StdUtil::StdGeneralUtil;
using platform_test::HostAnswers;
using platform_test::Narrow;
using platform_test::RunHostAt;
using platform_test::Wide;

struct MainBundleAnswers {
  std::string exeDir, bundle, bundleDir, contents, resources, frameworks, plugins, helpers;
};

MainBundleAnswers InProcessAnswers() {
  return {Narrow(util::GetAppExeDirPath()),
          Narrow(util::GetBundleFile()),
          Narrow(util::GetBundleDir()),
          Narrow(util::GetBundleContentsDirPath()),
          Narrow(util::GetBundleResourcesDirPath()),
          Narrow(util::GetBundleFrameworksDirPath()),
          Narrow(util::GetBundlePluginsDirPath()),
          Narrow(util::GetBundleHelpersDirPath())};
}

MainBundleAnswers HostProgramAnswers(const HostAnswers& host) {
  auto value = [&host](const std::string& name) {
    const auto found = host.values.find(name);
    return found == host.values.end() ? std::string("<missing>") : found->second;
  };
  return {value("ExeDir"),          value("Bundle"),           value("BundleDir"),     value("BundleContents"),
          value("BundleResources"), value("BundleFrameworks"), value("BundlePlugins"), value("BundleHelpers")};
}

void ExpectAnswers(const MainBundleAnswers& actual, const MainBundleAnswers& expected) {
  EXPECT_EQ(actual.exeDir, expected.exeDir);
  EXPECT_EQ(actual.bundle, expected.bundle);
  EXPECT_EQ(actual.bundleDir, expected.bundleDir);
  EXPECT_EQ(actual.contents, expected.contents);
  EXPECT_EQ(actual.resources, expected.resources);
  EXPECT_EQ(actual.frameworks, expected.frameworks);
  EXPECT_EQ(actual.plugins, expected.plugins);
  EXPECT_EQ(actual.helpers, expected.helpers);
}

MainBundleAnswers DeepBundleAnswers(const std::string& parent, const std::string& app) {
  const std::string bundle = parent + "/" + app;
  const std::string contents = bundle + "/Contents";
  return {contents + "/MacOS",
          bundle,
          parent,
          contents,
          contents + "/Resources",
          contents + "/Frameworks",
          contents + "/PlugIns",
          contents + "/Helpers"};
}

MainBundleAnswers FlatBundleAnswers(const std::string& directory) {
  const std::string parent = directory.substr(0, directory.rfind('/'));
  return {directory,
          directory,
          parent.empty() ? "/" : parent,
          directory,
          directory,
          directory + "/Frameworks",
          directory + "/PlugIns",
          directory + "/Helpers"};
}

// The main bundle follows from the executable's path alone.
TEST(PlatformMainBundleTest, DerivedFromTheExecutablePath) {
  struct Row {
    std::string executable;
    MainBundleAnswers expected;
  };
  const std::vector<Row> rows = {
      {"/x/B.app/Contents/MacOS/host", DeepBundleAnswers("/x", "B.app")},
      {"/x/flat/host", FlatBundleAnswers("/x/flat")},
      {"/x/B/Contents/MacOS/host", FlatBundleAnswers("/x/B/Contents/MacOS")},
      {"/x/B.app/MacOS/host", FlatBundleAnswers("/x/B.app/MacOS")},
      {"/x/B.app/Contents/Other/host", FlatBundleAnswers("/x/B.app/Contents/Other")},
      {"/x/.app/Contents/MacOS/host", FlatBundleAnswers("/x/.app/Contents/MacOS")},
      {"/x/b.APP/Contents/MacOS/host", FlatBundleAnswers("/x/b.APP/Contents/MacOS")},
      {"", {}},
      {"host", {}},
      {"/x/" + std::string(1020, 'h'), FlatBundleAnswers("/x")},
      {"/x/" + std::string(1021, 'h'), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.executable.substr(0, 40));
    util::ScopedPlatformOverride executable(util::PlatformPath::kExecutableFile, Wide(row.executable));
    ExpectAnswers(InProcessAnswers(), row.expected);
  }
}

class PlatformHostProgramTest : public ::testing::Test {
 protected:
  qzsso_test::TempDir mRoot;
};

TEST_F(PlatformHostProgramTest, ExecutableInsideAnApplicationBundle) {
  const HostAnswers host = RunHostAt(mRoot.Path("Host.app/Contents/MacOS/host"));
  ASSERT_EQ(host.exitStatus, 0) << host.output;
  ExpectAnswers(HostProgramAnswers(host), DeepBundleAnswers(mRoot.Path(), "Host.app"));
}

TEST_F(PlatformHostProgramTest, ExecutableInAPlainFolderIsAFlatBundle) {
  const HostAnswers host = RunHostAt(mRoot.Path("flat/host"));
  ASSERT_EQ(host.exitStatus, 0) << host.output;
  ExpectAnswers(HostProgramAnswers(host), FlatBundleAnswers(mRoot.Path("flat")));
}

// The kernel reports the executable's own path, not the link it was started through.
TEST_F(PlatformHostProgramTest, ExecutableStartedThroughALinkIsWhereItLies) {
  qzsso_test::CopyExecutable(QZSSO_PLATFORM_HOST, mRoot.Path("Real.app/Contents/MacOS/host"));
  qzsso_test::Symlink(mRoot.Path("Real.app/Contents/MacOS/host"), mRoot.Path("bin/host"));
  const std::string commandLine = qzsso_test::ShellQuote(mRoot.Path("bin/host"));
  const qzsso_test::ProgramResult result = qzsso_test::RunProgram(commandLine);
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_NE(result.output.find("\nBundle=" + mRoot.Path("Real.app") + "\n"), std::string::npos) << result.output;
}

// The executable's path fits a 1024-byte buffer with its terminating NUL, or gives nothing.
TEST_F(PlatformHostProgramTest, ExecutablePathOfMoreThan1023BytesGivesNothing) {
  {
    SCOPED_TRACE("1023 bytes");
    const std::string directory = platform_test::DirectoryOfLength(mRoot.Path(), 1023 - std::string("/host").size());
    const HostAnswers host = RunHostAt(directory + "/host");
    ASSERT_EQ(host.exitStatus, 0) << host.output;
    // A path inside the bundle that outgrows the buffer gives nothing; Helpers is only joined.
    ExpectAnswers(HostProgramAnswers(host), {directory, directory, directory.substr(0, directory.rfind('/')), directory,
                                             directory, "", "", directory + "/Helpers"});
  }
  {
    SCOPED_TRACE("1024 bytes");
    const std::string directory = platform_test::DirectoryOfLength(mRoot.Path(), 1024 - std::string("/host").size());
    const HostAnswers host = RunHostAt(directory + "/host");
    ASSERT_EQ(host.exitStatus, 0) << host.output;
    ExpectAnswers(HostProgramAnswers(host), {});
  }
}

}  // namespace
