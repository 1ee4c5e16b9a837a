// The file-trust query over real trees: owners (this user, root, a second real user), modes,
// every folder on the way, sticky folders, and links followed one by one.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/algorithm/string/replace.hpp>

#include "Shared/StdUtil/StdFileTrust.h"
#include "support/OtherUser.h"
#include "support/TestTree.h"

namespace qzsso_test {
namespace {

using Quenthal::StdUtil::StdFileTrust::CheckFile;
using Quenthal::StdUtil::StdFileTrust::Verdict;

struct TrustCase {
  const char* name;
  bool needsOtherUser;
  // Lays the case out under root; the tree itself is this user's and closed to others.
  std::function<void(const std::string& root)> arrange;
  std::string path;    // "{R}" stands for the tree
  std::string reason;  // "" for trusted; "{R}" for the tree, "{OTHER}" for "owned by uid N, ..."
  bool absent = false;
  std::string workingDirectory = "";  // relative to the tree, for relative paths
};

void File(const std::string& path, mode_t mode = 0644) {
  WriteFile(path, "{}");
  SetMode(path, mode);
}

void Folder(const std::string& path, mode_t mode) {
  MakeDirs(path);
  SetMode(path, mode);
}

std::vector<TrustCase> Cases() {
  return {
      {"OwnFileInOwnFolders", false, [](const std::string& r) { File(r + "/a/b/f"); }, "{R}/a/b/f", ""},
      {"OwnFolderAskedAbout", false, [](const std::string& r) { Folder(r + "/a", 0700); }, "{R}/a", ""},
      {"RootsFileOutsideTheTree", false, [](const std::string&) {}, "/etc/passwd", ""},
      {"FileOfTheOtherUser", true,
       [](const std::string& r) {
         File(r + "/a/f");
         GiveToOtherUser(r + "/a/f");
       },
       "{R}/a/f", "it is {OTHER}"},
      {"FileWritableByGroup", false, [](const std::string& r) { File(r + "/a/f", 0664); }, "{R}/a/f",
       "it is writable by group or others"},
      {"FileWritableByOthers", false, [](const std::string& r) { File(r + "/a/f", 0646); }, "{R}/a/f",
       "it is writable by group or others"},
      {"FolderAskedAboutWritableByOthers", false, [](const std::string& r) { Folder(r + "/a", 0777); }, "{R}/a",
       "it is writable by group or others"},
      {"ParentOfTheOtherUser", true,
       [](const std::string& r) {
         File(r + "/a/f");
         GiveToOtherUser(r + "/a");
       },
       "{R}/a/f", "the folder {R}/a above it is {OTHER}"},
      {"ParentWritableByGroup", false,
       [](const std::string& r) {
         File(r + "/a/f");
         SetMode(r + "/a", 0775);
       },
       "{R}/a/f", "the folder {R}/a above it is writable by group or others"},
      {"GrandparentWritableByOthers", false,
       [](const std::string& r) {
         File(r + "/a/b/f");
         SetMode(r + "/a", 0757);
       },
       "{R}/a/b/f", "the folder {R}/a above it is writable by group or others"},
      {"FileDirectlyInAStickyFolder", false,
       [](const std::string& r) {
         File(r + "/tmp/f");
         SetMode(r + "/tmp", 01777);
       },
       "{R}/tmp/f", "it lies directly in {R}/tmp, a folder others may write"},
      {"OwnFolderInAStickyFolder", false,
       [](const std::string& r) {
         File(r + "/tmp/mine/f");
         SetMode(r + "/tmp/mine", 0755);
         SetMode(r + "/tmp", 01777);
       },
       "{R}/tmp/mine/f", ""},
      {"OtherUsersFolderInAStickyFolder", true,
       [](const std::string& r) {
         File(r + "/tmp/theirs/f");
         GiveToOtherUser(r + "/tmp/theirs");
         SetMode(r + "/tmp", 01777);
       },
       "{R}/tmp/theirs/f", "the folder {R}/tmp/theirs above it is {OTHER}"},
      {"OpenFolderInAStickyFolder", false,
       [](const std::string& r) {
         File(r + "/tmp/open/f");
         SetMode(r + "/tmp/open", 0777);
         SetMode(r + "/tmp", 01777);
       },
       "{R}/tmp/open/f", "the folder {R}/tmp/open above it is writable by group or others"},
      {"LinkInAnOpenFolderToATrustedFile", false,
       [](const std::string& r) {
         File(r + "/good/f");
         Symlink(r + "/good/f", r + "/open/link");
         SetMode(r + "/open", 0777);
       },
       "{R}/open/link", "the folder {R}/open above it is writable by group or others"},
      {"TrustedLinkToAFileInAnOpenFolder", false,
       [](const std::string& r) {
         File(r + "/open/f");
         SetMode(r + "/open", 0777);
         Symlink(r + "/open/f", r + "/good/link");
       },
       "{R}/good/link", "the folder {R}/open above it is writable by group or others"},
      {"RelativeLinkUpIntoTheOtherUsersFolder", true,
       [](const std::string& r) {
         File(r + "/theirs/f");
         GiveToOtherUser(r + "/theirs");
         Symlink("../../theirs/f", r + "/good/sub/link");
       },
       "{R}/good/sub/link", "the folder {R}/theirs above it is {OTHER}"},
      {"LinkOfTheOtherUser", true,
       [](const std::string& r) {
         File(r + "/good/f");
         Symlink("f", r + "/good/link");
         GiveToOtherUser(r + "/good/link");
       },
       "{R}/good/link", "the symbolic link {R}/good/link on its way is {OTHER}"},
      {"OwnLinkDirectlyInAStickyFolder", false,
       [](const std::string& r) {
         File(r + "/good/f");
         Symlink(r + "/good/f", r + "/tmp/link");
         SetMode(r + "/tmp", 01777);
       },
       "{R}/tmp/link", "the symbolic link {R}/tmp/link lies directly in {R}/tmp, a folder others may write"},
      {"LinkedFolderOnTheWay", false,
       [](const std::string& r) {
         File(r + "/real/f");
         Symlink("../real", r + "/good/dir");
       },
       "{R}/good/dir/f", ""},
      {"AbsoluteLinkStartsAgainAtTheRoot", false,
       [](const std::string& r) { Symlink("/etc/passwd", r + "/good/passwd"); }, "{R}/good/passwd", ""},
      {"DotDotAfterALinkLeavesItsTarget", false,
       [](const std::string& r) {
         File(r + "/real/f");
         Folder(r + "/real/sub", 0755);
         Symlink("../real/sub", r + "/good/dir");
       },
       "{R}/good/dir/../f", ""},
      {"LinkLoop", false, [](const std::string& r) { Symlink("loop", r + "/good/loop"); }, "{R}/good/loop",
       "it has more than 40 symbolic links on its way", true},
      {"Missing", false, [](const std::string& r) { MakeDirs(r + "/good"); }, "{R}/good/f",
       "it cannot be examined: No such file or directory", true},
      {"DanglingLink", false, [](const std::string& r) { Symlink("nowhere", r + "/good/link"); }, "{R}/good/link",
       "it cannot be examined: No such file or directory", true},
      {"FileOnTheWay", false, [](const std::string& r) { File(r + "/good/f"); }, "{R}/good/f/g",
       "the entry {R}/good/f on its way is no folder", true},
      {"CharacterDeviceOthersMayWrite", false, [](const std::string&) {}, "/dev/null", ""},
      {"RelativeInAnOpenWorkingDirectory", false,
       [](const std::string& r) {
         File(r + "/cwd/f");
         SetMode(r + "/cwd", 0777);
       },
       "f", "the folder {R}/cwd above it is writable by group or others", false, "cwd"},
      {"RelativeInOwnWorkingDirectory", false, [](const std::string& r) { File(r + "/cwd/sub/f"); }, "sub/f", "", false,
       "cwd"},
  };
}

void PrintTo(const TrustCase& row, std::ostream* out) { *out << row.name; }

std::string Fill(std::string text, const std::string& root) {
  boost::algorithm::replace_all(text, "{R}", root);
  boost::algorithm::replace_all(text, "{OTHER}", OwnedByOtherUser());
  return text;
}

class FileTrustTest : public ::testing::TestWithParam<TrustCase> {};

TEST_P(FileTrustTest, JudgesTheFileEveryFolderAndEveryLinkOnTheWay) {
  const TrustCase& row = GetParam();
  if (row.needsOtherUser && !OtherUserId()) GTEST_SKIP() << "needs root, to create and use a second user";
  TempDir tree;
  row.arrange(tree.Path());
  std::optional<CurrentDirectoryScope> workingDirectory;
  if (!row.workingDirectory.empty()) workingDirectory.emplace(tree.Path(row.workingDirectory));

  const Verdict verdict = CheckFile(Fill(row.path, tree.Path()));
  EXPECT_EQ(verdict.trusted, row.reason.empty());
  EXPECT_EQ(verdict.reason, Fill(row.reason, tree.Path()));
  EXPECT_EQ(verdict.absent, row.absent);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileTrustTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TrustCase>& param) { return param.param.name; });

// The system's own temporary folder: a file directly in it is refused, one in a folder of the
// user's made there is not.
TEST(FileTrustInTmpTest, DirectlyInTmpIsRefusedInAFolderOfTheUsersThereIsNot) {
  struct stat tmp {};
  ASSERT_EQ(stat("/tmp", &tmp), 0);
  ASSERT_EQ(tmp.st_mode & 07777, 01777u) << "the test needs /tmp as the system sets it up";
  std::string file = "/tmp/qzsso-trust-XXXXXX";
  const int descriptor = mkstemp(file.data());
  ASSERT_GE(descriptor, 0);
  close(descriptor);
  const Verdict direct = CheckFile(file);
  unlink(file.c_str());
  EXPECT_FALSE(direct.trusted);
  EXPECT_EQ(direct.reason, "it lies directly in /tmp, a folder others may write");

  std::string folder = "/tmp/qzsso-trust-XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  File(folder + "/SSOClient.config");
  const Verdict inFolder = CheckFile(folder + "/SSOClient.config");
  unlink((folder + "/SSOClient.config").c_str());
  rmdir(folder.c_str());
  EXPECT_TRUE(inFolder.trusted) << inFolder.reason;
}

}  // namespace
}  // namespace qzsso_test
