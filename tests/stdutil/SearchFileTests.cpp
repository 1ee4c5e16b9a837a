// Finding a file along a list of directories in a real temporary tree.
#include <limits.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem/exception.hpp>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdStringUtil.h"
#include "support/TestTree.h"

namespace {

using namespace Quenthal::StdUtil;
using qzsso_test::TempDir;
using WList = std::vector<std::wstring>;

std::wstring Wide(const std::string& text) { return StdStringUtil::Utf8ToWString(text); }

// x/ and y/ both hold a.config; only y/ holds b.config; c.config is a directory in x/ and a
// file in y/; links/ holds links of every kind.
class SearchFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qzsso_test::WriteFile(mTree.Path("x/a.config"), "x");
    qzsso_test::WriteFile(mTree.Path("y/a.config"), "y");
    qzsso_test::WriteFile(mTree.Path("y/b.config"), "y");
    qzsso_test::MakeDirs(mTree.Path("x/c.config"));
    qzsso_test::WriteFile(mTree.Path("y/c.config"), "y");
    qzsso_test::WriteFile(mTree.Path("plain-file"), "not a directory");
    qzsso_test::Symlink(mTree.Path("y/b.config"), mTree.Path("links/good.config"));
    qzsso_test::Symlink(mTree.Path("y"), mTree.Path("links/ydir"));
    qzsso_test::Symlink(mTree.Path("nowhere"), mTree.Path("links/dangling.config"));
    qzsso_test::Symlink("loop.config", mTree.Path("links/loop.config"));
    qzsso_test::WriteFile(mTree.Path("links/last.config"), "after the loop");
  }

  std::wstring Dir(const std::string& relative) const { return Wide(mTree.Path(relative)); }

  TempDir mTree;
};

TEST_F(SearchFileTest, FirstDirectoryHoldingTheNameWins) {
  struct Case {
    const char* label;
    std::wstring fileName;
    WList directories;
    std::wstring expected;
  };
  const Case cases[] = {
      {"both hold it", L"a.config", {Dir("x"), Dir("y") + L"/"}, Dir("x") + L"/a.config"},
      {"no doubled separator", L"b.config", {Dir("x"), Dir("y") + L"/"}, Dir("y") + L"/b.config"},
      {"missing directory skipped", L"a.config", {Dir("none"), Dir("y")}, Dir("y") + L"/a.config"},
      {"directory counts as found", L"c.config", {Dir("x"), Dir("y")}, Dir("x") + L"/c.config"},
      {"not a directory on the way", L"a.config", {Dir("plain-file"), Dir("y")}, Dir("y") + L"/a.config"},
      {"dots stay as written", L"a.config", {Dir("x") + L"/../y"}, Dir("x") + L"/../y/a.config"},
      {"link to a file", L"good.config", {Dir("links")}, Dir("links") + L"/good.config"},
      {"through a linked directory", L"b.config", {Dir("links/ydir")}, Dir("links/ydir") + L"/b.config"},
      {"dangling link is not found", L"dangling.config", {Dir("links"), Dir("y")}, L""},
      {"absolute name joined as it is", L"/a.config", {Dir("x")}, Dir("x") + L"/a.config"},
  };
  for (const Case& row : cases) {
    std::wstring found = L"stale";
    const bool result = StdGeneralUtil::SearchFile(row.fileName, row.directories, found);
    EXPECT_EQ(result, !row.expected.empty()) << row.label;
    EXPECT_EQ(found, row.expected) << row.label;
  }
}

TEST_F(SearchFileTest, EmptyListFindsNothingAndClearsTheResult) {
  std::wstring found = L"held text";
  EXPECT_FALSE(StdGeneralUtil::SearchFile(L"a.config", {}, found));
  EXPECT_EQ(found, L"");
}

TEST_F(SearchFileTest, EmptyEntryMeansTheWorkingDirectory) {
  qzsso_test::CurrentDirectoryScope inY(mTree.Path("y"));
  std::wstring found;
  EXPECT_TRUE(StdGeneralUtil::SearchFile(L"b.config", {L"", Dir("x")}, found));
  EXPECT_EQ(found, L"b.config");
  EXPECT_TRUE(StdGeneralUtil::SearchFile(L"a.config", {Dir("x"), L""}, found));
  EXPECT_EQ(found, Dir("x") + L"/a.config");
}

TEST_F(SearchFileTest, NonAsciiNamesGoThroughUtf8) {
  qzsso_test::WriteFile(mTree.Path("caf\xC3\xA9/a.config"), "");
  std::wstring found;
  EXPECT_TRUE(StdGeneralUtil::SearchFile(L"a.config", {Dir("caf\xC3\xA9")}, found));
  EXPECT_EQ(found, Dir("") + L"caf\u00E9/a.config");
}

TEST_F(SearchFileTest, TextsWithoutAnEncodingNameNothing) {
  // Lone surrogates have no UTF-8 form, nor one under the "C" locale.
  const std::wstring unencodable(1, static_cast<wchar_t>(0xD800));
  qzsso_test::CurrentDirectoryScope inX(mTree.Path("x"));
  std::wstring found;
  EXPECT_FALSE(StdGeneralUtil::SearchFile(unencodable, {Dir("x"), L""}, found));
  EXPECT_EQ(found, L"");
  // Such a directory is passed over rather than read as the working directory.
  EXPECT_TRUE(StdGeneralUtil::SearchFile(L"a.config", {unencodable, Dir("y")}, found));
  EXPECT_EQ(found, Dir("y") + L"/a.config");
}

TEST_F(SearchFileTest, OtherFailuresThrowWithTheCandidatePath) {
  const std::string loopCandidate = mTree.Path("links/loop.config");
  try {
    std::wstring found;
    StdGeneralUtil::SearchFile(L"loop.config", {Dir("links")}, found);
    FAIL() << "a symbolic-link loop must be raised";
  } catch (const boost::filesystem::filesystem_error& error) {
    EXPECT_EQ(error.code().value(), ELOOP);
    EXPECT_EQ(error.path1().string(), loopCandidate);
  }

  const std::string longName(NAME_MAX + 1, 'n');
  try {
    std::wstring found;
    StdGeneralUtil::SearchFile(Wide(longName), {Dir("y"), Dir("x")}, found);
    FAIL() << "a name longer than the file system allows must be raised";
  } catch (const boost::filesystem::filesystem_error& error) {
    EXPECT_EQ(error.code().value(), ENAMETOOLONG);
    EXPECT_EQ(error.path1().string(), mTree.Path("y/" + longName));
  }
}

TEST_F(SearchFileTest, FailureStopsTheSearchEvenWhenALaterDirectoryHoldsTheName) {
  std::wstring found = L"stale";
  // links/ holds last.config too, but the loop is met first, in the first directory.
  qzsso_test::Symlink(mTree.Path("links/loop.config"), mTree.Path("first/last.config"));
  EXPECT_THROW(StdGeneralUtil::SearchFile(L"last.config", {Dir("first"), Dir("links")}, found),
               boost::filesystem::filesystem_error);
  EXPECT_EQ(found, L"");
}

TEST_F(SearchFileTest, PermissionDeniedOnTheWayThrows) {
  if (geteuid() == 0) GTEST_SKIP() << "root passes every permission check";
  qzsso_test::WriteFile(mTree.Path("locked/inner/a.config"), "");
  boost::filesystem::permissions(mTree.Path("locked"), boost::filesystem::no_perms);
  std::wstring found;
  EXPECT_THROW(StdGeneralUtil::SearchFile(L"a.config", {Dir("locked/inner"), Dir("y")}, found),
               boost::filesystem::filesystem_error);
  boost::filesystem::permissions(mTree.Path("locked"), boost::filesystem::owner_all);
}

TEST_F(SearchFileTest, PathExistsClassifiesLikeTheSearch) {
  EXPECT_TRUE(StdGeneralUtil::PathExists(Dir("x/a.config")));
  EXPECT_TRUE(StdGeneralUtil::PathExists(Dir("x")));
  EXPECT_FALSE(StdGeneralUtil::PathExists(Dir("links/dangling.config")));
  EXPECT_FALSE(StdGeneralUtil::PathExists(Dir("plain-file/a.config")));
  EXPECT_THROW(StdGeneralUtil::PathExists(Dir("links/loop.config")), boost::filesystem::filesystem_error);
}

}  // namespace
