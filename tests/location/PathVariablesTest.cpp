// Expansion of path templates with the resolver's variables.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "location/LocationTestFixture.h"

namespace qzsso_location_test {
namespace {

using PathVariablesTest = LocationTest;

TEST_F(PathVariablesTest, ExpandsOnePathThenMakesItCanonical) {
  MakeDir(ExeDir() + "/Plugins");
  MakeDir(Path("host/real"));
  qzsso_test::Symlink(Path("host/real"), ExeDir() + "/linked");
  struct Row {
    std::wstring path;
    std::wstring expected;
  } rows[] = {
      {L"%ExePath%/Plugins", W(ExeDir() + "/Plugins")},
      {L"%ExePath%/Missing//x", W(ExeDir() + "/Missing//x")},
      {L"%exepath%", W(ExeDir())},
      {L"%EXEPATH%/../MacOS/", W(ExeDir())},
      {L"%ExePath%/linked", W(Path("host/real"))},
      {L"%BundleDir%", W(BundleDir())},
      {L"%NoSuchName%/x", L"%NoSuchName%/x"},
      {L"%NoSuchName%ExePath%", L"%NoSuchName%ExePath%"},
      {L"%ExePath%%BundleDir%", W(ExeDir() + BundleDir())},
      {L"%%", L"%%"},
      {L"50%", L"50%"},
      {L"% ExePath%", L"% ExePath%"},
      {L"%Exe\nPath%", L"%Exe\nPath%"},
      {L"", L""},
  };
  for (const Row& row : rows) {
    std::wstring path = row.path;
    EXPECT_TRUE(mResolver.ExpandPathVariables(path));
    EXPECT_EQ(path, row.expected) << "template: " << testing::PrintToString(row.path);
  }
  EXPECT_TRUE(mMessages.empty());
}

TEST_F(PathVariablesTest, ListDropsLaterExactCopiesOnly) {
  std::vector<std::wstring> paths{L"%ExePath%", L"%ExePath%", L"/X/a", L"/x/a", W(ExeDir()), L"/X/a"};
  EXPECT_TRUE(mResolver.ExpandPathVariables(paths));
  EXPECT_EQ(paths, (std::vector<std::wstring>{W(ExeDir()), L"/X/a", L"/x/a"}));
}

TEST_F(PathVariablesTest, LibraryVariablesStayUnexpandedWhenTheLibraryIsNotLoaded) {
  // This test links the library statically: no loaded image carries its file name.
  for (const std::wstring name :
       {L"SSOServicesModulePath", L"SSOServicesFrameworkPath", L"SSOServicesFrameworkResourcesPath"}) {
    std::wstring path = L"%" + name + L"%/x";
    mResolver.ExpandPathVariables(path);
    EXPECT_EQ(path, L"%" + name + L"%/x");
    EXPECT_EQ(mResolver.GetPathFromPathVariable(name), L"");
  }
  EXPECT_EQ(mResolver.GetSSOServicesFrameworkFilePath(), L"");
  EXPECT_EQ(mResolver.GetSSOServicesFrameworkPath(), L"");
}

TEST_F(PathVariablesTest, ServerAppVariableStaysWhileTheAppCannotBeFoundAndSearchesEachTime) {
  std::wstring path = L"%SSOServerAppPath%/x";
  EXPECT_TRUE(mResolver.ExpandPathVariables(path));
  EXPECT_EQ(path, L"%SSOServerAppPath%/x");
  EXPECT_EQ(TakeMessages(), Concat({NoClientConfigMessages(), ServerAppNotFoundMessages()}));

  std::wstring value;
  EXPECT_FALSE(mResolver.ExpandPathVariablesProc(L"SSOServerAppResourcesPath", value));
  EXPECT_EQ(value, L"");
  // The configuration is read once; the search runs again.
  EXPECT_EQ(TakeMessages(), ServerAppNotFoundMessages());
}

TEST_F(PathVariablesTest, ServerAppVariablesComeFromTheLocatedBundle) {
  const std::string app = InstallServerApp(ExeDir());
  MakeDir(app + "/Contents/Frameworks");
  MakeDir(app + "/Contents/PlugIns");
  struct Row {
    std::wstring name;
    std::string expected;
  } rows[] = {
      {L"SSOServerAppPath", app},
      {L"ssoserverappexedirpath", app + "/Contents/MacOS"},
      {L"SSOServerAppExeFile", app + "/Contents/MacOS/QzSSO-v2"},
      {L"SSOServerAppContentsPath", app + "/Contents"},
      {L"SSOServerAppFrameworksPath", app + "/Contents/Frameworks"},
      {L"SSOServerAppPluginsPath", app + "/Contents/PlugIns"},
      {L"SSOSERVERAPPRESOURCESPATH", app + "/Contents/Resources"},
  };
  for (const Row& row : rows) {
    std::wstring path = L"%" + row.name + L"%";
    mResolver.ExpandPathVariables(path);
    EXPECT_EQ(path, W(row.expected)) << testing::PrintToString(row.name);
  }
  // Only the first expansion searched.
  EXPECT_EQ(mMessages,
            Concat({NoClientConfigMessages(), ServerAppFoundMessages(app, app + "/Contents/MacOS/QzSSO-v2")}));
}

}  // namespace
}  // namespace qzsso_location_test
