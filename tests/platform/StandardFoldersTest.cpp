// The standard folders and the scoped override that tests point them elsewhere with.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "Shared/StdUtil/StdPlatformOverride.h"
#include "platform/PlatformTestSupport.h"

namespace {

namespace util = Quenthal::StdUtil::StdGeneralUtil;
using platform_test::Wide;
using util::PlatformPath;
using util::ScopedPlatformOverride;

std::wstring PasswordDatabaseHome() {
  const struct passwd* entry = getpwuid(getuid());
  return entry == nullptr || entry->pw_dir == nullptr ? L"" : Wide(entry->pw_dir);
}

// Sets an environment variable for a scope, to show that the library does not read it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : mName(name) {
    if (const char* previous = getenv(name)) mPrevious = previous;
    setenv(name, value, 1);
  }
  ~ScopedEnvironment() {
    if (mPrevious) {
      setenv(mName, mPrevious->c_str(), 1);
    } else {
      unsetenv(mName);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* mName;
  std::optional<std::string> mPrevious;
};

TEST(PlatformStandardFoldersTest, FixedFoldersAndTheUsersDataFolderIgnoreTheEnvironment) {
  const std::wstring home = PasswordDatabaseHome();
  ASSERT_FALSE(home.empty());
  ScopedEnvironment homeVariable("HOME", "/elsewhere/home");
  ScopedEnvironment dataVariable("XDG_DATA_HOME", "/elsewhere/data");
  EXPECT_EQ(util::GetProgramFilesPath(), L"/opt");
  EXPECT_EQ(util::GetLibraryAppSupportPath(), L"/usr/local/share");
  EXPECT_EQ(util::GetAppDataPath(), (home == L"/" ? L"" : home) + L"/.local/share");
}

TEST(PlatformOverrideTest, OverridesNestAndRestoreWhatWasInForce) {
  struct Row {
    PlatformPath which;
    std::wstring (*lookup)();
    const char* name;
  };
  const Row rows[] = {
      {PlatformPath::kProgramFiles, &util::GetProgramFilesPath, "ProgramFiles"},
      {PlatformPath::kAppData, &util::GetAppDataPath, "AppData"},
      {PlatformPath::kLibraryAppSupport, &util::GetLibraryAppSupportPath, "LibraryAppSupport"},
      {PlatformPath::kExecutableFile, &util::GetAppExeDirPath, "ExecutableFile"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::wstring system = row.lookup();
    {
      ScopedPlatformOverride outer(row.which, L"/outer/dir/file");
      const std::wstring outerAnswer = row.lookup();
      EXPECT_NE(outerAnswer, system);
      {
        ScopedPlatformOverride inner(row.which, L"/inner/dir/file");
        EXPECT_NE(row.lookup(), outerAnswer);
        EXPECT_NE(row.lookup(), system);
      }
      EXPECT_EQ(row.lookup(), outerAnswer);
    }
    EXPECT_EQ(row.lookup(), system);
  }
}

TEST(PlatformOverrideTest, EachOverrideChangesOnlyItsOwnAnswer) {
  const std::wstring programFiles = util::GetProgramFilesPath();
  const std::wstring appData = util::GetAppDataPath();
  const std::wstring exeDir = util::GetAppExeDirPath();
  ScopedPlatformOverride librarySupport(PlatformPath::kLibraryAppSupport, L"/test/support");
  EXPECT_EQ(util::GetLibraryAppSupportPath(), L"/test/support");
  EXPECT_EQ(util::GetProgramFilesPath(), programFiles);
  EXPECT_EQ(util::GetAppDataPath(), appData);
  EXPECT_EQ(util::GetAppExeDirPath(), exeDir);
}

}  // namespace
