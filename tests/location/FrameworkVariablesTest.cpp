// Path variables and searches that depend on where this library's module file is loaded from.
// The process loads a module named like the library from a framework bundle in a temporary tree,
// for the whole run: the loader never forgets it. QZSSO_FAKE_SERVICES_LOAD_PATH is the path,
// inside the framework, that the loader is given: the file itself, or one of the framework's
// links to it; the answers are the same whichever it is.
#include <dlfcn.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "location/LocationTestFixture.h"

namespace qzsso_location_test {
namespace {

class FrameworkVariablesTest : public LocationTest {
 protected:
  static void SetUpTestSuite() {
    sFrameworks = new qzsso_test::TempDir();
    const std::string framework = FrameworkBundle();
    qzsso_test::CopyExecutable(QZSSO_FAKE_SERVICES_MODULE, ModuleDir() + "/QzSSOServices");
    qzsso_test::WriteFile(ModuleDir() + "/Resources/Info.plist",
                          qzsso_test::InfoPlistXml({{"CFBundleExecutable", "QzSSOServices"}}));
    qzsso_test::Symlink("A", framework + "/Versions/Current");
    qzsso_test::Symlink("Versions/Current/Resources", framework + "/Resources");
    qzsso_test::Symlink("Versions/Current/QzSSOServices", framework + "/QzSSOServices");
    sHandle = dlopen((framework + "/" + QZSSO_FAKE_SERVICES_LOAD_PATH).c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  static void TearDownTestSuite() {
    if (sHandle != nullptr) dlclose(sHandle);
    delete sFrameworks;
    sFrameworks = nullptr;
  }

  void SetUp() override { ASSERT_NE(sHandle, nullptr) << dlerror(); }
  void TearDown() override {
    // Leave the shared framework as the suite laid it out.
    for (const char* name : {"QzSSO-v2.app", "SSOClient.config", "Resources/SSOClient.config"}) {
      boost::filesystem::remove_all(ModuleDir() + "/" + name);
    }
    boost::filesystem::remove_all(FrameworksDir() + "/QzSSO-v2.app");
  }

  static std::string FrameworksDir() { return sFrameworks->Path("Frameworks"); }
  static std::string FrameworkBundle() { return FrameworksDir() + "/QzSSOServices.framework"; }
  static std::string ModuleDir() { return FrameworkBundle() + "/Versions/A"; }

  static qzsso_test::TempDir* sFrameworks;
  static void* sHandle;
};

qzsso_test::TempDir* FrameworkVariablesTest::sFrameworks = nullptr;
void* FrameworkVariablesTest::sHandle = nullptr;

TEST_F(FrameworkVariablesTest, VariablesNameTheLoadedFramework) {
  EXPECT_EQ(mResolver.GetSSOServicesFrameworkFilePath(), W(FrameworkBundle()));
  EXPECT_EQ(mResolver.GetSSOServicesFrameworkPath(), W(FrameworksDir()));
  struct Row {
    std::wstring path;
    std::string expected;
  } rows[] = {
      {L"%SSOServicesModulePath%", ModuleDir()},
      {L"%ssoservicesframeworkpath%/QzSSOServices.framework/Versions/Current", ModuleDir()},
      {L"%SSOServicesFrameworkResourcesPath%", ModuleDir() + "/Resources"},
  };
  for (const Row& row : rows) {
    std::wstring path = row.path;
    mResolver.ExpandPathVariables(path);
    EXPECT_EQ(path, W(row.expected)) << testing::PrintToString(row.path);
  }
}

TEST_F(FrameworkVariablesTest, ServerAppNextToTheModuleFileWins) {
  const std::string besideModule = InstallServerApp(ModuleDir());
  InstallServerApp(FrameworksDir());
  InstallServerApp(AppSupportFolder());
  EXPECT_TRUE(mResolver.LocateSSOServerApp());
  EXPECT_EQ(mResolver.mSSOServerAppPath, W(besideModule));
  const std::wstring list =
      W(ModuleDir() + "\n" + FrameworksDir() + "\n" + ExeDir() + "\n" + HostHelpers() + "\n" + AppSupportFolder());
  ASSERT_FALSE(mMessages.empty());
  EXPECT_EQ(mMessages[2],
            Message(L"Searching for SSO server app QzSSO-v2.app in the following paths:\n" + list, kInfo));
}

TEST_F(FrameworkVariablesTest, ClientConfigInTheFrameworkResourcesIsTheLastChoice) {
  qzsso_test::WriteFile(ModuleDir() + "/Resources/SSOClient.config", "{}");
  const std::wstring list = W(BundleDir() + "\n" + ExeDir() + "\n" + ModuleDir() + "\n" + FrameworksDir() + "\n" +
                              HostResources() + "\n" + ModuleDir() + "/Resources");
  EXPECT_TRUE(mResolver.LocateClientConfigFile());
  EXPECT_EQ(mMessages,
            (Messages{{L"Searching for client config file SSOClient.config in the following paths:\n" + list, kInfo},
                      {L"Found client config file at " + W(ModuleDir() + "/Resources/SSOClient.config"), kInfo}}));

  qzsso_test::WriteFile(ModuleDir() + "/SSOClient.config", "{}");
  SSOPathResolver resolver(Quenthal::StdUtil::StdVersion("14.101.1.1801"), nullptr);
  EXPECT_TRUE(resolver.LocateClientConfigFile());
  EXPECT_EQ(resolver.mClientConfigFile, W(ModuleDir() + "/SSOClient.config"));
}

}  // namespace
}  // namespace qzsso_location_test
