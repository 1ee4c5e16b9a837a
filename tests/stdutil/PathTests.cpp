// Canonical paths in a real temporary tree, and the text-only path helpers.
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdStringUtil.h"
#include "support/TestTree.h"

namespace {

using namespace Quenthal::StdUtil;
using qzsso_test::TempDir;

std::wstring Wide(const std::string& text) { return StdStringUtil::Utf8ToWString(text); }

class CleanPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qzsso_test::WriteFile(mTree.Path("real/Dir/file.txt"), "");
    qzsso_test::Symlink(mTree.Path("real"), mTree.Path("alias"));
  }

  TempDir mTree;
};

TEST_F(CleanPathTest, ExistingPathsBecomeCanonical) {
  qzsso_test::CurrentDirectoryScope inTree(mTree.Path());
  const std::wstring realDir = Wide(mTree.Path("real/Dir"));
  struct Case {
    std::wstring input;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"real/Dir/", realDir},
      {L"./real//Dir/./", realDir},
      {L"real/Dir/../Dir/file.txt", realDir + L"/file.txt"},
      {Wide(mTree.Path("alias/Dir")), realDir},
      {Wide(mTree.Path("alias//Dir/./../Dir/file.txt")), realDir + L"/file.txt"},
      {Wide(mTree.Path("real/Dir/..")), Wide(mTree.Path("real"))},
      {L"alias/Dir/file.txt", realDir + L"/file.txt"},
      {L".", Wide(mTree.Path())},
      {L"/", L"/"},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(StdGeneralUtil::CleanPath(row.input), row.expected) << StdStringUtil::WcharToString(row.input);
  }
}

TEST_F(CleanPathTest, AnythingThatCannotBeCanonicalIsReturnedAsGiven) {
  qzsso_test::CurrentDirectoryScope inTree(mTree.Path());
  qzsso_test::Symlink("loop", mTree.Path("loop"));
  for (const std::wstring& input :
       {std::wstring(), std::wstring(L"/no/such//dir/../x"),
        std::wstring(L"real//dir/"),  // letter case is never changed
        std::wstring(L"real/Dir/file.txt/"), std::wstring(L"loop/x"), std::wstring(L"%NoSuchName%/x"),
        // no UTF-8 (nor any multibyte) form: not the working directory
        std::wstring(1, static_cast<wchar_t>(0xD800)), L"real/" + std::wstring(1, static_cast<wchar_t>(0x110000))}) {
    EXPECT_EQ(StdGeneralUtil::CleanPath(input), input) << StdStringUtil::WcharToString(input);
  }
}

TEST_F(CleanPathTest, RelativePathIsReturnedAsGivenWhenTheWorkingDirectoryIsGone) {
  const std::string gone = mTree.Path("gone");
  qzsso_test::MakeDirs(gone);
  qzsso_test::CurrentDirectoryScope inGone(gone);
  boost::filesystem::remove(gone);
  EXPECT_EQ(StdGeneralUtil::CleanPath(L"./x"), L"./x");
  EXPECT_EQ(StdGeneralUtil::CleanPath(L"."), L".");
}

// A list is made canonical path by path as CleanPath makes each, also where the shortcut through
// a shared parent must not apply: a link as the last element, a missing one, a file as parent.
TEST_F(CleanPathTest, ListsBecomeCanonicalLikeEachOfTheirPaths) {
  qzsso_test::CurrentDirectoryScope inTree(mTree.Path());
  qzsso_test::MakeDirs(mTree.Path("real/Other"));
  qzsso_test::Symlink(mTree.Path("real/Other"), mTree.Path("real/Link"));
  qzsso_test::Symlink("Dir", mTree.Path("real/Relative"));
  qzsso_test::Symlink("missing", mTree.Path("real/Dangling"));
  const std::wstring real = Wide(mTree.Path("real"));
  struct Case {
    std::wstring input;
    std::wstring expected;
  };
  const Case cases[] = {
      {Wide(mTree.Path("alias/Dir")), real + L"/Dir"},
      {Wide(mTree.Path("alias/Other")), real + L"/Other"},
      {Wide(mTree.Path("alias/Link")), real + L"/Other"},
      {Wide(mTree.Path("alias/Relative")), real + L"/Dir"},
      {Wide(mTree.Path("alias/Dangling")), Wide(mTree.Path("alias/Dangling"))},
      {Wide(mTree.Path("alias/Missing")), Wide(mTree.Path("alias/Missing"))},
      {Wide(mTree.Path("alias/Dir/file.txt")), real + L"/Dir/file.txt"},
      {Wide(mTree.Path("alias/Dir/file.txt/x")), Wide(mTree.Path("alias/Dir/file.txt/x"))},
      {Wide(mTree.Path("alias/Dir/..")), real},
      {Wide(mTree.Path("alias/Dir/.")), real + L"/Dir"},
      {Wide(mTree.Path("alias//Dir")), real + L"/Dir"},
      {Wide(mTree.Path("alias/Dir/")), real + L"/Dir"},
      {Wide(mTree.Path("alias")), real},
      {L"real/Link", real + L"/Other"},
      {L"/", L"/"},
      {L"/tmp/..", L"/"},
      {L"", L""},
      {std::wstring(1, static_cast<wchar_t>(0xD800)), std::wstring(1, static_cast<wchar_t>(0xD800))},
      {Wide(mTree.Path("alias/Dir")) + std::wstring(1, L'\0') + L"/Missing", real + L"/Dir"},
  };
  std::vector<std::wstring> paths;
  for (const Case& row : cases) paths.push_back(row.input);
  StdGeneralUtil::CleanPaths(paths);
  ASSERT_EQ(paths.size(), std::size(cases));
  for (std::size_t index = 0; index < paths.size(); ++index) {
    EXPECT_EQ(paths[index], cases[index].expected) << StdStringUtil::WcharToString(cases[index].input);
    EXPECT_EQ(StdGeneralUtil::CleanPath(cases[index].input), cases[index].expected)
        << StdStringUtil::WcharToString(cases[index].input);
  }
}

TEST_F(CleanPathTest, ListIsLeftAsGivenWhenTheWorkingDirectoryIsGone) {
  const std::string gone = mTree.Path("gone");
  qzsso_test::MakeDirs(gone);
  qzsso_test::CurrentDirectoryScope inGone(gone);
  boost::filesystem::remove(gone);
  std::vector<std::wstring> paths{L"./x", Wide(mTree.Path("alias/Dir"))};
  const std::vector<std::wstring> given = paths;
  StdGeneralUtil::CleanPaths(paths);
  EXPECT_EQ(paths, given);
}

TEST(PathTextTest, ParentLastElementAndJoin) {
  EXPECT_EQ(StdGeneralUtil::ParentPath(L"/a/b"), L"/a");
  EXPECT_EQ(StdGeneralUtil::ParentPath(L"/a"), L"/");
  EXPECT_EQ(StdGeneralUtil::ParentPath(L""), L"");
  EXPECT_EQ(StdGeneralUtil::ParentPath(L"a"), L"");
  EXPECT_EQ(StdGeneralUtil::ParentPath(L"/x/Q.framework/Versions/A"), L"/x/Q.framework/Versions");

  EXPECT_EQ(StdGeneralUtil::LastPathElement(L"/a/plugin.so"), L"plugin.so");
  EXPECT_EQ(StdGeneralUtil::LastPathElement(L"plugin.so"), L"plugin.so");
  EXPECT_EQ(StdGeneralUtil::LastPathElement(L"/a/"), L"");

  EXPECT_EQ(StdGeneralUtil::JoinPath(L"/x", L"a.config"), L"/x/a.config");
  EXPECT_EQ(StdGeneralUtil::JoinPath(L"/y/", L"a.config"), L"/y/a.config");
  EXPECT_EQ(StdGeneralUtil::JoinPath(L"/x", L"/a.config"), L"/x/a.config");
  EXPECT_EQ(StdGeneralUtil::JoinPath(L"", L"a.config"), L"a.config");
}

TEST(BuildConfigurationTest, NamesPlatformAndConfiguration) {
  EXPECT_EQ(StdGeneralUtil::GetCurrentBuildConfiguration(), "x64-Release");
}

}  // namespace
