// The plug-ins' log file is the user's alone: made 0600 in a 0700 folder, a looser one tightened,
// a link or another user's folder set aside and made anew.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <QzSSOServices/SSOClientPrivate.h>

#include "LogFile.h"
#include "Shared/StdUtil/StdPlatformOverride.h"
#include "support/OtherUser.h"
#include "support/TestTree.h"

namespace {

using Quenthal::StdUtil::StdGeneralUtil::PlatformPath;
using Quenthal::StdUtil::StdGeneralUtil::ScopedPlatformOverride;

// The paths here are ASCII.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// With stdio: GCC 12 sees a false null dereference in istreambuf_iterator once inlined.
std::string ReadWhole(const std::string& path) {
  std::string content;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) content.append(chunk, count);
    std::fclose(file);
  }
  return content;
}

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

TEST(PluginLogFileTest, TheLogIsTheUsersAloneWhateverStoodThere) {
  const std::optional<qzsso_test::OtherUser> other = qzsso_test::EnsureOtherUser();
  struct Case {
    const char* name;
    bool needsOtherUser;
    // Prepares the log's folder and file; `elsewhere` is a folder outside the log's.
    std::function<void(const std::string& folder, const std::string& file, const std::string& elsewhere)> prepare;
    bool keepsOldLines;  // the old file, tightened, goes on
  };
  const Case cases[] = {
      {"nothing there yet", false, [](const std::string&, const std::string&, const std::string&) {}, false},
      {"a folder and a file of the user's, open to others", false,
       [](const std::string& folder, const std::string& file, const std::string&) {
         qzsso_test::MakeDirs(folder);
         ::chmod(folder.c_str(), 0755);
         qzsso_test::WriteFile(file, "an old line\n");
         ::chmod(file.c_str(), 0644);
       },
       true},
      {"the folder is a link elsewhere", false,
       [](const std::string& folder, const std::string&, const std::string& elsewhere) {
         qzsso_test::Symlink(elsewhere, folder);
       },
       false},
      {"the file is a link elsewhere", false,
       [](const std::string& folder, const std::string& file, const std::string& elsewhere) {
         qzsso_test::MakeDirs(folder);
         ::chmod(folder.c_str(), 0700);
         qzsso_test::Symlink(elsewhere + "/planted.log", file);
       },
       false},
      {"the folder is another user's", true,
       [&](const std::string& folder, const std::string&, const std::string&) {
         qzsso_test::MakeDirs(folder);
         ::chmod(folder.c_str(), 0777);
         (void)!::chown(folder.c_str(), other->uid, other->gid);
       },
       false},
  };
  const mode_t previousMask = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsOtherUser && !other) continue;  // needs root and useradd
    qzsso_test::TempDir tree;
    qzsso_test::MakeDirs(tree.Path("elsewhere"));
    const ScopedPlatformOverride appData(PlatformPath::kAppData, Wide(tree.Path("appdata")));
    const std::string file = Narrow(Quenthal::SSOServices::SSOClientPrivate::GetLogFile());
    ASSERT_EQ(file.compare(0, tree.Path("appdata").size(), tree.Path("appdata")), 0) << file;
    const std::string folder = file.substr(0, file.rfind('/'));
    c.prepare(folder, file, tree.Path("elsewhere"));

    QzSSOPluginCommon::LogFile log;
    log.Write(Quenthal::Log::kLogLevelInfo, "Test", "a new line");

    EXPECT_TRUE(S_ISDIR(ModeOf(folder)));
    EXPECT_EQ(ModeOf(folder) & 0777, 0700u);
    EXPECT_TRUE(S_ISREG(ModeOf(file)));
    EXPECT_EQ(ModeOf(file) & 0777, 0600u);
    struct stat status {};
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, ::geteuid());
    const std::string content = ReadWhole(file);
    EXPECT_NE(content.find("INFO Test: a new line"), std::string::npos) << content;
    EXPECT_EQ(content.find("an old line") != std::string::npos, c.keepsOldLines) << content;
    EXPECT_FALSE(boost::filesystem::exists(tree.Path("elsewhere/planted.log")));
    EXPECT_TRUE(boost::filesystem::is_empty(tree.Path("elsewhere")));
  }
  ::umask(previousMask);
}

// A log is bounded: at the limit it goes to "<file>.1" (the one before is dropped) and a new one
// begins, whether the limit was reached by other processes before this one opened the log or by
// this one while writing.
TEST(PluginLogFileTest, AFullLogIsMovedAsideAndANewOneBegun) {
  struct Case {
    const char* name;
    std::int64_t bytesBefore;  // the old log's size, its first line included
    std::vector<std::string> lines;
    std::vector<std::string> inNewLog;
    std::vector<std::string> inOldLog;  // what "<file>.1" holds afterwards
    bool moved;
  };
  const std::int64_t limit = QzSSOPluginCommon::kLogFileMaxBytes;
  const std::string longLine(200, 'x');
  const Case cases[] = {
      {"full before this process", limit, {"a new line"}, {"a new line"}, {"an old line"}, true},
      {"filled by this process",
       limit - 100,
       {longLine, "a new line"},
       {"a new line"},
       {"an old line", longLine},
       true},
      {"room left", limit - 1000, {"a new line"}, {"an old line", "a new line"}, {"the oldest line"}, false},
  };
  const mode_t previousMask = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qzsso_test::TempDir tree;
    const ScopedPlatformOverride appData(PlatformPath::kAppData, Wide(tree.Path("appdata")));
    const std::string file = Narrow(Quenthal::SSOServices::SSOClientPrivate::GetLogFile());
    ASSERT_EQ(file.compare(0, tree.Path("appdata").size(), tree.Path("appdata")), 0) << file;
    qzsso_test::MakeDirs(file.substr(0, file.rfind('/')));
    qzsso_test::WriteFile(file, "an old line\n");
    ASSERT_EQ(::truncate(file.c_str(), c.bytesBefore), 0);
    qzsso_test::WriteFile(file + ".1", "the oldest line\n");

    QzSSOPluginCommon::LogFile log;
    for (const std::string& line : c.lines) log.Write(Quenthal::Log::kLogLevelInfo, "Test", line);

    const std::string now = ReadWhole(file);
    const std::string before = ReadWhole(file + ".1");
    for (const std::string& line : c.inNewLog) EXPECT_NE(now.find(line), std::string::npos) << line;
    for (const std::string& line : c.inOldLog) EXPECT_NE(before.find(line), std::string::npos) << line;
    EXPECT_LT(static_cast<std::int64_t>(now.size()), limit);
    EXPECT_EQ(now.find("an old line") == std::string::npos, c.moved);
    EXPECT_EQ(before.find("the oldest line") == std::string::npos, c.moved);
    EXPECT_EQ(ModeOf(file) & 0777, 0600u);
    if (c.moved) {
      EXPECT_EQ(ModeOf(file + ".1") & 0777, 0600u);
    }
  }
  ::umask(previousMask);
}

// A writer that keeps the log open (a host that runs for days) writes on in the file the log's
// name gives, whatever happened to the one it opened: moved aside by another process's rotation,
// dropped by the next one, or removed by the person. Its lines went into the moved or deleted file.
TEST(PluginLogFileTest, AWriterWhoseFileWasMovedOrRemovedWritesOnInTheLog) {
  const std::int64_t limit = QzSSOPluginCommon::kLogFileMaxBytes;
  // Another process that finds the log full moves it aside as it writes its first line.
  const auto rotateElsewhere = [limit](const std::string& file) {
    ASSERT_EQ(::truncate(file.c_str(), limit), 0);
    QzSSOPluginCommon::LogFile other;
    other.Write(Quenthal::Log::kLogLevelInfo, "Other", "another process's line");
  };
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> happen;
  };
  const Case cases[] = {
      {"moved aside by another process", rotateElsewhere},
      {"moved aside twice, the first one dropped",
       [&](const std::string& file) {
         rotateElsewhere(file);
         rotateElsewhere(file);
       }},
      {"removed", [](const std::string& file) { ASSERT_EQ(::unlink(file.c_str()), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qzsso_test::TempDir tree;
    const ScopedPlatformOverride appData(PlatformPath::kAppData, Wide(tree.Path("appdata")));
    const std::string file = Narrow(Quenthal::SSOServices::SSOClientPrivate::GetLogFile());
    QzSSOPluginCommon::LogFile log;
    log.Write(Quenthal::Log::kLogLevelInfo, "Test", "a first line");
    c.happen(file);
    log.Write(Quenthal::Log::kLogLevelInfo, "Test", "a later line");
    const std::string content = ReadWhole(file);
    EXPECT_NE(content.find("INFO Test: a later line"), std::string::npos) << content.substr(0, 200);
    EXPECT_EQ(content.find("a first line"), std::string::npos);
    EXPECT_EQ(ModeOf(file) & 0777, 0600u);
  }
}

// The lines' times are counted out without the C library's calendar; they must agree with it
// across leap days, century years and the epoch's edges.
TEST(PluginLogFileTest, EachLineBeginsWithItsTimeInUtc) {
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  for (const std::int64_t instant :
       {std::int64_t{0}, std::int64_t{-1}, std::int64_t{-31536000}, std::int64_t{951782400}, std::int64_t{951868799},
        std::int64_t{1709251199}, std::int64_t{4107542399}, std::int64_t{4107542400}, std::int64_t{253402300799},
        now}) {
    SCOPED_TRACE(instant);
    const std::time_t asTime = static_cast<std::time_t>(instant);
    std::tm parts{};
    ASSERT_NE(::gmtime_r(&asTime, &parts), nullptr);
    char expected[40] = {};
    std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%SZ", &parts);
    EXPECT_EQ(QzSSOPluginCommon::UtcTime(instant), expected);
  }

  qzsso_test::TempDir tree;
  const ScopedPlatformOverride appData(PlatformPath::kAppData, Wide(tree.Path("appdata")));
  const std::string file = Narrow(Quenthal::SSOServices::SSOClientPrivate::GetLogFile());
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
  QzSSOPluginCommon::LogFile log;
  log.Write(Quenthal::Log::kLogLevelWarning, "Test", "a timed line");
  const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
  const std::string content = ReadWhole(file);
  const std::string stamp = content.substr(0, content.find(' '));
  EXPECT_TRUE(stamp == QzSSOPluginCommon::UtcTime(before) || stamp == QzSSOPluginCommon::UtcTime(after)) << content;
  EXPECT_NE(content.find(" WARNING Test: a timed line\n"), std::string::npos) << content;
}

}  // namespace
