// The session file: what is written where with which permissions, and which files are not trusted.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>

#include "Server/Session/FileSessionStore.h"
#include "ServerTestSupport.h"

namespace QzSSO::Server {
namespace {

using ServerTest::PathExists;
using ServerTest::TemporaryFolder;

// Runs the session store against real folders and checks both what it returns and what it leaves
// on disk. SampleRecord builds the input, WriteFile plants hand-made files, and LoadFrom and
// ModeOf read back the session and the permission bits. The first test follows one session through
// save, overwrite, load and removal. The second takes the text of one good session, spoils it or
// its file in a different way per case, and expects the store to move the result aside and accept
// a new save.
constexpr char kSecret[] = "rt-secret-5f1c";

// Returns an equal record on each call, so a test can save one and compare with another. The first
// token's expiresAt is 600 seconds after loginTime (1766520600 - 1766520000) and the second's is
// 0, so the saved text holds both a set and a zero time.
SessionRecord SampleRecord() {
  SessionRecord record;
  record.issuer = "http://127.0.0.1:1/";
  record.clientId = "host-app";
  record.refreshToken = kSecret;
  record.idToken = "id.token.value";
  record.claims["sub"] = "248289761001";
  record.claims["name"] = "Jane Doe";
  record.loginTime = 1766520000;
  record.tokens["api.read openid"] = HeldToken{"at-1", "Bearer", "openid api.read", 1766520600};
  record.tokens["openid"] = HeldToken{"at-2", "Bearer", "openid", 0};
  return record;
}

// Uses lstat, so a symbolic link would report its own mode and not its target's.
mode_t ModeOf(const std::string& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  // The mask drops the file type and the setuid, setgid and sticky bits: 0100600 becomes 0600.
  return status.st_mode & 0777;
}

// The stored session, or nullopt; the file store can always be asked.
std::optional<SessionRecord> LoadFrom(const FileSessionStore& store, std::string& message) {
  std::optional<SessionRecord> record;
  // Load must return true even when the file is missing or refused; the empty record tells the
  // caller there is no session, and message says why a file was refused.
  EXPECT_TRUE(store.Load(record, message));
  return record;
}

// The mode is set after writing because a new file gets 0666 less the umask, which varies from run
// to run. The temporary stream closes at its semicolon, so the content is written out before
// chmod.
void WriteFile(const std::string& path, const std::string& content, mode_t mode) {
  std::ofstream(path) << content;
  ::chmod(path.c_str(), mode);
}

TEST(SessionStoreTest, SavedSessionComesBackFromAPrivateFile) {
  TemporaryFolder root;
  const std::string directory = root.Path() + "/state/deeper/qzsso";
  const FileSessionStore store(directory, "Test.Server.session");
  std::string error;
  ASSERT_TRUE(store.Save(SampleRecord(), {}, error)) << error;
  EXPECT_EQ(ModeOf(store.Path()), 0600u);
  EXPECT_EQ(ModeOf(directory), 0700u);
  EXPECT_EQ(ModeOf(root.Path() + "/state/deeper"), 0700u);

  // The second save changes one value and drops one token, so anything kept from the first would
  // show in the checks below.
  SessionRecord changed = SampleRecord();
  changed.refreshToken = "rt-rotated";
  changed.tokens.erase("openid");
  ASSERT_TRUE(store.Save(changed, {}, error)) << error;
  std::string message;
  const std::optional<SessionRecord> loaded = LoadFrom(store, message);
  ASSERT_TRUE(loaded.has_value()) << message;
  EXPECT_TRUE(message.empty());
  EXPECT_EQ(loaded->refreshToken, "rt-rotated");
  EXPECT_EQ(loaded->claims, changed.claims);
  EXPECT_EQ(loaded->loginTime, changed.loginTime);
  ASSERT_EQ(loaded->tokens.size(), 1u);
  EXPECT_EQ(loaded->tokens.at("api.read openid").accessToken, "at-1");
  EXPECT_EQ(loaded->tokens.at("api.read openid").expiresAt, 1766520600);

  // Nothing but the file itself is left behind by the atomic writes.
  std::size_t entries = 0;
  for (const auto& entry : boost::filesystem::directory_iterator(directory)) {
    EXPECT_EQ(entry.path().string(), store.Path());
    ++entries;
  }
  // Counted as well, because the loop's check alone would also pass for an empty folder.
  EXPECT_EQ(entries, 1u);

  ASSERT_TRUE(store.Remove(error)) << error;
  EXPECT_FALSE(PathExists(store.Path()));
  EXPECT_FALSE(LoadFrom(store, message).has_value());
  EXPECT_TRUE(message.empty()) << "a missing file is no complaint";
}

TEST(SessionStoreTest, UntrustedFilesAreSetAsideAndNeverQuoted) {
  struct Case {
    const char* name;
    bool needsRoot;
    // A plain function pointer, so the lambdas cannot capture and get the valid text as an
    // argument. The void return is what allows ASSERT macros inside them.
    void (*make)(const std::string& path, const std::string& validContent);
    const char* reason;
  };
  const Case cases[] = {
      {"readable by others", false,
       [](const std::string& path, const std::string& content) { WriteFile(path, content, 0644); }, "mode is 644"},
      {"writable by the group", false,
       [](const std::string& path, const std::string& content) { WriteFile(path, content, 0620); }, "mode is 620"},
      {"not JSON", false,
       [](const std::string& path, const std::string& content) {
         WriteFile(path, content.substr(0, content.size() / 2), 0600);
       },
       "does not hold a session"},
      {"JSON of another shape", false,
       [](const std::string& path, const std::string&) {
         WriteFile(path, std::string("{\"format\":1,\"refresh_token\":\"") + kSecret + "\"}", 0600);
       },
       "does not hold a session"},
      {"a symbolic link", false,
       [](const std::string& path, const std::string& content) {
         // The target is a valid private file, so following the link would find a good session;
         // the link alone has to cause the refusal.
         WriteFile(path + ".target", content, 0600);
         ::symlink((path + ".target").c_str(), path.c_str());
       },
       "symbolic link"},
      {"a directory", false, [](const std::string& path, const std::string&) { ::mkdir(path.c_str(), 0700); },
       "not a regular file"},
      {"owned by another user", true,
       [](const std::string& path, const std::string& content) {
         WriteFile(path, content, 0600);
         const passwd* nobody = ::getpwnam("nobody");
         ASSERT_NE(nobody, nullptr);
         ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
       },
       "belongs to uid"},
  };
  // A valid file's content, to show that each refusal comes from the case's fault alone.
  std::string validContent;
  {
    TemporaryFolder scratch;
    const FileSessionStore writer(scratch.Path(), "valid");
    std::string error;
    ASSERT_TRUE(writer.Save(SampleRecord(), {}, error)) << error;
    std::ifstream file(writer.Path());
    std::stringstream content;
    content << file.rdbuf();
    validContent = content.str();
    std::string message;
    ASSERT_TRUE(LoadFrom(writer, message).has_value());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !ServerTest::RunningAsRoot()) {
      std::cout << "[ SKIPPED  ] " << c.name << ": needs root to give a file to another user\n";
      // GTEST_SKIP would end the whole test here, while continue leaves out this case only.
      continue;
    }
    // A new folder for each case, so a ".rejected" file from an earlier one cannot satisfy the
    // checks.
    TemporaryFolder directory;
    const FileSessionStore store(directory.Path(), "Test.Server.session");
    c.make(store.Path(), validContent);
    std::string message;
    EXPECT_FALSE(LoadFrom(store, message).has_value());
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_NE(message.find(".rejected"), std::string::npos) << message;
    EXPECT_EQ(message.find(kSecret), std::string::npos) << message;
    EXPECT_FALSE(PathExists(store.Path()));
    EXPECT_TRUE(PathExists(store.Path() + ".rejected"));
    // A fresh save works after the bad file went aside.
    std::string error;
    EXPECT_TRUE(store.Save(SampleRecord(), {}, error)) << error;
    EXPECT_TRUE(LoadFrom(store, message).has_value());
  }
}

}  // namespace
}  // namespace QzSSO::Server
