// The general path variables, answered by the platform layer with its answers pointed at a tree.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdPlatformOverride.h"
#include "Shared/StdUtil/StdStringUtil.h"
#include "support/TestTree.h"

namespace {

using namespace Quenthal::StdUtil;
using StdGeneralUtil::PlatformPath;
using StdGeneralUtil::ScopedPlatformOverride;

std::wstring Wide(const std::string& text) { return StdStringUtil::Utf8ToWString(text); }

// A host application bundle at <tree>/Apps/Host.app and the standard folders beside it.
class PathVariableTableTest : public ::testing::Test {
 protected:
  PathVariableTableTest()
      : mBundle(Wide(mTree.Path("Apps/Host.app"))),
        mExecutable(PlatformPath::kExecutableFile, mBundle + L"/Contents/MacOS/host") {}

  void SetUp() override {
    qzsso_test::MakeAppBundle(mTree.Path("Apps"), "Host.app", "host");
    qzsso_test::MakeDirs(mTree.Path("Apps/Host.app/Contents/Plugins"));
  }

  std::wstring Dir(const std::string& relative) const { return Wide(mTree.Path(relative)); }

  qzsso_test::TempDir mTree;
  std::wstring mBundle;
  ScopedPlatformOverride mExecutable;
  ScopedPlatformOverride mProgramFiles{PlatformPath::kProgramFiles, Dir("Programs")};
  ScopedPlatformOverride mAppData{PlatformPath::kAppData, Dir("Home/Data")};
  ScopedPlatformOverride mLibrary{PlatformPath::kLibraryAppSupport, Dir("Library")};
};

TEST_F(PathVariableTableTest, EveryGeneralVariableNamesItsPlatformAnswer) {
  struct Case {
    const wchar_t* name;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"ProgramFiles", Dir("Programs")},
      {L"ExePath", mBundle + L"/Contents/MacOS"},
      {L"AppPath", mBundle},
      {L"AppData", Dir("Home/Data")},
      {L"LocalAppData", Dir("Home/Data")},
      {L"LibraryAppSupport", Dir("Library")},
      {L"Bundle", mBundle},
      {L"BundleDir", Dir("Apps")},
      {L"BundleContents", mBundle + L"/Contents"},
      {L"BundleResources", StdGeneralUtil::GetBundleResourcesDirPath()},
      {L"BundleFrameworks", StdGeneralUtil::GetBundleFrameworksDirPath()},
      {L"BundlePlugins", StdGeneralUtil::GetBundlePluginsDirPath()},
      {L"BundleHelpers", mBundle + L"/Contents/Helpers"},
      {L"exepath", mBundle + L"/Contents/MacOS"},
      {L"EXEPATH", mBundle + L"/Contents/MacOS"},
      {L"bundleDIR", Dir("Apps")},
      {L"NoSuchName", L""},
      {L"", L""},
      {L" ExePath", L""},
      {L"ExePath2", L""},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(StdGeneralUtil::GetPathFromPathVariable(row.name), row.expected)
        << StdStringUtil::WcharToString(row.name);
  }
  EXPECT_EQ(StdGeneralUtil::GetPathFromPathVariable(std::wstring(L"ExePath\0x", 9)), L"")
      << "a NUL must not end the name";
  // The three bundle directories that come from the layout are distinct places inside the bundle.
  EXPECT_NE(StdGeneralUtil::GetBundleResourcesDirPath(), StdGeneralUtil::GetBundlePluginsDirPath());
  EXPECT_EQ(StdGeneralUtil::GetBundleResourcesDirPath().rfind(mBundle + L"/Contents/", 0), 0u);
}

TEST_F(PathVariableTableTest, ValuesAreAskedAnewAtEveryExpansion) {
  EXPECT_EQ(StdGeneralUtil::GetPathFromPathVariable(L"ProgramFiles"), Dir("Programs"));
  {
    ScopedPlatformOverride elsewhere(PlatformPath::kProgramFiles, Dir("Elsewhere"));
    EXPECT_EQ(StdGeneralUtil::GetPathFromPathVariable(L"programfiles"), Dir("Elsewhere"));
  }
  EXPECT_EQ(StdGeneralUtil::GetPathFromPathVariable(L"ProgramFiles"), Dir("Programs"));
}

TEST_F(PathVariableTableTest, ExpandedTemplatesBecomeCanonicalWhenTheyExist) {
  const StdGeneralUtil::VariableCallback general = [](std::wstring name, std::wstring& value) {
    value = StdGeneralUtil::GetPathFromPathVariable(name);
    return !value.empty();
  };
  std::vector<std::wstring> paths{L"%ExePath%/../Plugins", L"%ExePath%/Missing", L"%NoSuchName%/x",
                                  L"%ExePath%%BundleDir%", L"%Exe\nPath%"};
  StdGeneralUtil::ExpandPathVariables(paths, general);
  EXPECT_EQ(paths,
            (std::vector<std::wstring>{mBundle + L"/Contents/Plugins", mBundle + L"/Contents/MacOS/Missing",
                                       L"%NoSuchName%/x", mBundle + L"/Contents/MacOS" + Dir("Apps"), L"%Exe\nPath%"}));
}

}  // namespace
