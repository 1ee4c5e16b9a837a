// The server process under another user's preparations and its own user's floods: the folders it
// no longer shares, what /proc shows of it, and descriptors running out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ServerTestSupport.h"
#include "support/OtherUser.h"

namespace QzSSO::ServerTest {
namespace {

using std::chrono::seconds;

std::string ReadProcFile(pid_t pid, const std::string& name) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// The process's user and system time so far, in clock ticks (fields 14 and 15 of its stat).
long long CpuTicks(pid_t pid) {
  const std::string stat = ReadProcFile(pid, "stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long ticks = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index >= 14) ticks += std::stoll(field);
  }
  return ticks;
}

// Whether a process of `user` may read pid's environment: the kernel allows it to a process of
// the same user only while pid is dumpable.
bool ReadableBy(const qzsso_test::OtherUser& user, pid_t pid) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (!qzsso_test::BecomeUser(user)) ::_exit(2);
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
    char byte = 0;
    ::_exit(fd >= 0 && ::read(fd, &byte, 1) >= 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ServerHardeningTest, AFolderAnotherUserMadeInTmpNoLongerKeepsTheServerFromStarting) {
  const std::optional<qzsso_test::OtherUser> other = qzsso_test::EnsureOtherUser();
  if (!other) GTEST_SKIP() << "needs root and a second user (useradd)";
  // The name every server of this user used without XDG_RUNTIME_DIR, made first by the other user.
  const std::string shared = "/tmp/qzsso-" + std::to_string(::geteuid());
  if (::mkdir(shared.c_str(), 0700) != 0) GTEST_SKIP() << shared << " exists already";
  ASSERT_EQ(::chown(shared.c_str(), other->uid, other->gid), 0);
  ServerEnvironment environment;
  environment.withRuntimeDir = false;
  ServerProcess server(environment, {});
  const bool listening = server.WaitUntilListening();
  ::rmdir(shared.c_str());
  ASSERT_TRUE(listening) << server.Log();
  EXPECT_EQ(environment.SocketPath().compare(0, environment.StoreDirectory().size(), environment.StoreDirectory()), 0)
      << environment.SocketPath();
  struct stat status {};
  ASSERT_EQ(::lstat(environment.RuntimeDirectory().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(status.st_uid, ::geteuid());
}

// Run as a user without privileges, as it always is outside tests, so that dumpability shows.
TEST(ServerHardeningTest, TheProcessIsNotDumpableHasNoCoreLimitAndLeavesTheHostsFolder) {
  const std::optional<qzsso_test::OtherUser> other = qzsso_test::EnsureOtherUser();
  if (!other) GTEST_SKIP() << "needs root and a second user (useradd) to run the server as";
  ServerEnvironment environment;
  environment.runAs = &*other;
  environment.coreDumps = true;
  environment.workingDirectory = environment.config.Path();
  {
    std::ofstream config(environment.config.Path() + "/provider.json");
    config << R"({"issuer": "https://sso.example.test", "client_id": "qzsso-test"})";
  }
  // Relative to the folder it was started in, which it leaves.
  ServerProcess server(environment, {"--provider-config", "provider.json"});
  ASSERT_TRUE(server.WaitUntilListening()) << server.Log();
  EXPECT_NE(server.Log().find("Using the provider configuration " + environment.config.Path() + "/provider.json"),
            std::string::npos)
      << server.Log();

  char cwd[PATH_MAX] = {};
  const ssize_t length = ::readlink(("/proc/" + std::to_string(server.Pid()) + "/cwd").c_str(), cwd, sizeof cwd - 1);
  EXPECT_EQ(std::string(cwd, length > 0 ? static_cast<std::size_t>(length) : 0), "/");
  const std::string status = ReadProcFile(server.Pid(), "status");
  EXPECT_NE(status.find("Umask:\t0077"), std::string::npos) << status;
  const std::string limits = ReadProcFile(server.Pid(), "limits");
  const std::string::size_type core = limits.find("Max core file size");
  ASSERT_NE(core, std::string::npos) << limits;
  std::istringstream coreLine(limits.substr(core + std::string("Max core file size").size()));
  std::string soft;
  std::string hard;
  coreLine >> soft >> hard;
  EXPECT_EQ(soft, "0") << limits;
  EXPECT_EQ(hard, "0") << limits;

  // The probe reads another program of that user, started the same way; the server it may not.
  int execed[2];
  ASSERT_EQ(::pipe2(execed, O_CLOEXEC), 0);
  const pid_t dumpable = ::fork();
  if (dumpable == 0) {
    if (qzsso_test::BecomeUser(*other)) ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The pipe closes with the exec, which makes the process dumpable again after its change of user.
  ::close(execed[1]);
  char ignored = 0;
  EXPECT_EQ(::read(execed[0], &ignored, 1), 0);
  ::close(execed[0]);
  EXPECT_TRUE(ReadableBy(*other, dumpable));
  ::kill(dumpable, SIGKILL);
  ::waitpid(dumpable, nullptr, 0);
  EXPECT_FALSE(ReadableBy(*other, server.Pid()));
}

// Far more clients than descriptors: the server holds what it can, neither spins on failing
// accepts nor writes a line for each, and serves again once the flood is over. With 64
// descriptors its own cap holds it; with 20 accepting itself runs out of descriptors (about a
// dozen are the server's own).
TEST(ServerHardeningTest, ADescriptorFloodNeitherSpinsNorFloodsTheLogAndServingResumes) {
  for (const unsigned fileLimit : {64u, 20u}) {
    SCOPED_TRACE("RLIMIT_NOFILE " + std::to_string(fileLimit));
    ServerEnvironment environment;
    environment.fileLimit = fileLimit;
    ServerProcess server(environment, {});
    ASSERT_TRUE(server.WaitUntilListening()) << server.Log();
    std::vector<std::unique_ptr<LineClient>> flood;
    for (int index = 0; index < 300; ++index) {
      flood.push_back(std::make_unique<LineClient>(environment.SocketPath()));
    }
    const long long ticksBefore = CpuTicks(server.Pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const long long ticksDuring = CpuTicks(server.Pid()) - ticksBefore;
    const std::size_t logSize = server.Log().size();
    // A spinning accept loop burns the whole 1.5 s (150 ticks at 100 Hz) and megabytes of log.
    EXPECT_LT(ticksDuring * 100 / ::sysconf(_SC_CLK_TCK), 30) << server.Log().substr(0, 2000);
    EXPECT_LT(logSize, 4096u) << server.Log().substr(0, 2000);
    flood.clear();

    LineClient client(environment.SocketPath());
    const std::optional<Json::Value> hello = client.Call("hello", Json::Value(), seconds(20));
    ASSERT_TRUE(hello.has_value()) << server.Log().substr(0, 2000);
    EXPECT_EQ((*hello)["ok"], true);
  }
}

}  // namespace
}  // namespace QzSSO::ServerTest
