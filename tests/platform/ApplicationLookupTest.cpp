// Finding an application by bundle identifier in the applications folder and one level below it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdPlatformOverride.h"
#include "platform/PlatformTestSupport.h"
#include "support/TestTree.h"

namespace {

namespace util = Quenthal::StdUtil::StdGeneralUtil;
using platform_test::Wide;
using util::PlatformPath;
using util::ScopedPlatformOverride;

class PlatformApplicationLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace qzsso_test;
    const std::string apps = mRoot.Path("apps");
    MakeAppBundle(apps, "Top.app", "Top", "com.example.top");
    MakeAppBundle(apps + "/Group", "Nested.app", "Nested", "com.example.nested");
    MakeAppBundle(apps + "/Group/Deeper", "TooDeep.app", "TooDeep", "com.example.toodeep");
    // A bundle without the application extension is not an application.
    MakeAppBundle(apps, "NotAnApp", "NotAnApp", "com.example.notanapp");
    // The same identifier at both levels, and twice at one level: the top level and the first
    // name win.
    MakeAppBundle(apps + "/A-Group", "Shared.app", "Shared", "com.example.shared");
    MakeAppBundle(apps, "Z-Shared.app", "Shared", "com.example.shared");
    MakeAppBundle(apps + "/Group", "B-Twin.app", "Twin", "com.example.twin");
    MakeAppBundle(apps + "/Group", "A-Twin.app", "Twin", "com.example.twin");
    WriteFile(apps + "/File.app", "com.example.file\n");
    WriteFile(apps + "/Binary.app/Contents/Info.plist",
              platform_test::InfoPlistBinary({{"CFBundleIdentifier", "com.example.binary"}}));
    MakeAppBundle(mRoot.Path("elsewhere"), "Linked.app", "Linked", "com.example.linked");
    Symlink(mRoot.Path("elsewhere/Linked.app"), apps + "/Linked.app");
  }

  qzsso_test::TempDir mRoot;
};

TEST_F(PlatformApplicationLookupTest, FindsApplicationsInTheFolderAndOneLevelBelow) {
  ScopedPlatformOverride applications(PlatformPath::kProgramFiles, Wide(mRoot.Path("apps")));
  struct Row {
    std::wstring identifier;
    std::string expected;  // relative to the applications folder; "" for not found
  };
  const std::vector<Row> rows = {
      {L"com.example.top", "Top.app"},
      {L"com.example.nested", "Group/Nested.app"},
      {L"com.example.binary", "Binary.app"},
      {L"com.example.linked", "Linked.app"},
      {L"com.example.shared", "Z-Shared.app"},
      {L"com.example.twin", "Group/A-Twin.app"},
      {L"com.example.toodeep", ""},
      {L"com.example.notanapp", ""},
      {L"com.example.file", ""},
      {L"COM.EXAMPLE.TOP", ""},
      {L"com.example", ""},
      {L"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(platform_test::Narrow(row.identifier));
    const std::wstring expected = row.expected.empty() ? L"" : Wide(mRoot.Path("apps/" + row.expected));
    EXPECT_EQ(util::GetBundleFile(row.identifier), expected);
  }
}

TEST_F(PlatformApplicationLookupTest, FolderGivenWithTrailingSeparatorOrMissing) {
  {
    ScopedPlatformOverride applications(PlatformPath::kProgramFiles, Wide(mRoot.Path("apps/")));
    EXPECT_EQ(util::GetBundleFile(L"com.example.nested"), Wide(mRoot.Path("apps/Group/Nested.app")));
  }
  {
    ScopedPlatformOverride applications(PlatformPath::kProgramFiles, Wide(mRoot.Path("no-such-folder")));
    EXPECT_EQ(util::GetBundleFile(L"com.example.top"), L"");
  }
  {
    ScopedPlatformOverride applications(PlatformPath::kProgramFiles, L"");
    EXPECT_EQ(util::GetBundleFile(L"com.example.top"), L"");
  }
}

}  // namespace
