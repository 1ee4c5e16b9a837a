// The sample plug-in's server manager: starts the SSO server application's executable as a
// child process, waits for it to report ready, watches it and stops it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NameCopy.h"
#include "SamplePlugin.h"
#include "SampleSession.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using QzSSOPluginCommon::CopyName;

// The first line the sample server writes once it serves; anything else means it failed.
constexpr const char* kReadyLine = "ready";
constexpr std::chrono::milliseconds kPollInterval(10);

// Reads the child's first line from the pipe until the deadline; "" on timeout or end of file.
std::string ReadFirstLine(int fd, Clock::time_point deadline) {
  std::string line;
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::string();
    pollfd waiting{fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::string();
    char chunk[128];
    const ssize_t count = read(fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return std::string();
    line.append(chunk, static_cast<std::size_t>(count));
  }
  return line.substr(0, line.find('\n'));
}

class SampleServerManager : public Quenthal::SSOServices::ISSOServerManager {
 public:
  ~SampleServerManager() override { QuitSSOServerProcess(1000); }

  void Reserved2() override {}
  void SetSSOServerAppFiles(const wchar_t* appBundlePath, const wchar_t* executablePath) override {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mAppFile = appBundlePath != nullptr ? appBundlePath : L"";
    mExeFile = executablePath != nullptr ? executablePath : L"";
  }
  std::wstring GetSSOServerAppFile() override {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mAppFile;
  }
  std::wstring GetSSOServerAppExeFile() override {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mExeFile;
  }
  void Reserved6() override {}
  void SetSSOServerName(const char* processName) override {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mProcessName = processName != nullptr ? processName : "";
  }
  int GetSSOServerName(char* buffer, int capacity) override {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return CopyName(mProcessName, buffer, capacity);
  }
  void SetSSOEventServerName(const char* serverName) override {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mEventServerName = serverName != nullptr ? serverName : "";
  }
  int GetSSOEventServerName(char* buffer, int capacity) override {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return CopyName(mEventServerName, buffer, capacity);
  }

  bool StartSSOServerProcess(std::int64_t timeoutMilliseconds, std::int64_t& processId) override {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return StartSSOServerProcess(mArguments, timeoutMilliseconds, processId);
  }

  // True once the server runs and has said it is ready within the timeout; a server that does
  // not is stopped again. A server already running is reported, not started twice.
  bool StartSSOServerProcess(const std::vector<std::string>& arguments, std::int64_t timeoutMilliseconds,
                             std::int64_t& processId) override {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (Reap()) {
      processId = mProcessId;
      return true;
    }
    if (mExeFile.empty()) return false;
    const std::string executable = QzSSOSample::ToUtf8(mExeFile);
    std::vector<std::string> argumentTexts{executable, "--server-name", mEventServerName, "--process-name",
                                           mProcessName};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argumentTexts) argv.push_back(&text[0]);
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
      close(pipeEnds[0]);
      return false;
    }
    mProcessId = child;
    mReady = false;
    const std::string line = ReadFirstLine(
        pipeEnds[0], Clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(0, timeoutMilliseconds)));
    close(pipeEnds[0]);
    if (line.compare(0, std::strlen(kReadyLine), kReadyLine) != 0) {
      Stop(std::chrono::milliseconds(500));
      return false;
    }
    mReady = true;
    processId = mProcessId;
    return true;
  }

  bool GetSSOServerProcessArguments(std::vector<std::string>& arguments) override {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    arguments = mArguments;
    return true;
  }
  void SetSSOServerProcessArguments(const std::vector<std::string>& arguments) override {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mArguments = arguments;
  }
  bool IsSSOServerProcessRunning(std::int64_t& processId) override {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!Reap()) return false;
    processId = mProcessId;
    return true;
  }
  bool IsSSOServerProcessReady() override {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return Reap() && mReady;
  }
  // Asks the server to stop, and kills it when it has not stopped within the timeout. True
  // when no server of ours runs afterwards.
  bool QuitSSOServerProcess(std::int64_t timeoutMilliseconds) override {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return Stop(std::chrono::milliseconds(std::max<std::int64_t>(0, timeoutMilliseconds)));
  }
  // The sample knows only the server it started itself.
  bool QuitAllSSOServerProcesses(std::int64_t timeoutMilliseconds) override {
    return QuitSSOServerProcess(timeoutMilliseconds);
  }

 private:
  // True while our child runs; collects it once it has ended.
  bool Reap() {
    if (mProcessId <= 0) return false;
    int status = 0;
    const pid_t result = waitpid(static_cast<pid_t>(mProcessId), &status, WNOHANG);
    if (result == 0) return true;
    mProcessId = 0;
    mReady = false;
    return false;
  }

  bool Stop(std::chrono::milliseconds timeout) {
    if (!Reap()) return true;
    const auto child = static_cast<pid_t>(mProcessId);
    kill(child, SIGTERM);
    const Clock::time_point deadline = Clock::now() + timeout;
    while (Reap()) {
      if (Clock::now() >= deadline) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        mProcessId = 0;
        mReady = false;
        break;
      }
      std::this_thread::sleep_for(kPollInterval);
    }
    return true;
  }

  std::recursive_mutex mMutex;
  std::wstring mAppFile;
  std::wstring mExeFile;
  std::string mProcessName;
  std::string mEventServerName;
  std::vector<std::string> mArguments;
  std::int64_t mProcessId = 0;
  bool mReady = false;
};

}  // namespace

namespace QzSSOSample {

std::shared_ptr<Quenthal::SSOServices::ISSOServerManager> MakeServerManager() {
  return std::make_shared<SampleServerManager>();
}

}  // namespace QzSSOSample
