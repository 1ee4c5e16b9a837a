// xdg-open finds the user's browser. It runs as a grandchild, so that the host never has to reap
// it; the middle process reports how it ended if that happens within the wait.
#include "Browser.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "Shared/StdUtil/StdFileTrust.h"

extern char** environ;

namespace QzSSOClient {

namespace {

constexpr const char* kOpenerName = "xdg-open";
constexpr const char* kOpenerFallback = "/usr/bin/xdg-open";
constexpr int kWaitSteps = 30;  // of 100 ms: how long a failing xdg-open has to say so
constexpr int kNotStarted = 1000;

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

std::string FindOpener() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty() || dir[0] != '/') continue;  // a relative PATH entry names whatever folder the host is in
    const std::string candidate = dir + "/" + kOpenerName;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return access(kOpenerFallback, X_OK) == 0 ? kOpenerFallback : std::string();
}

}  // namespace

bool HasDisplay() { return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"); }

bool OpenInBrowser(const std::string& address, std::string& reason) {
  const std::string opener = FindOpener();
  if (opener.empty()) {
    reason = "xdg-open was not found on PATH or at /usr/bin";
    return false;
  }
  // A PATH entry others may write could hold a planted opener, which would see the address.
  const Quenthal::StdUtil::StdFileTrust::Verdict trust = Quenthal::StdUtil::StdFileTrust::CheckFile(opener);
  if (!trust.trusted) {
    reason = Quenthal::StdUtil::StdFileTrust::RefusalMessage(opener, trust.reason);
    return false;
  }
  std::vector<std::string> texts{opener, address};
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(&text[0]);
  argv.push_back(nullptr);
  int statusPipe[2];
  if (pipe2(statusPipe, O_CLOEXEC) != 0) {
    reason = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  // Between fork and exec only async-signal-safe calls.
  const pid_t middle = fork();
  if (middle < 0) {
    reason = std::string("fork: ") + std::strerror(errno);
    close(statusPipe[0]);
    close(statusPipe[1]);
    return false;
  }
  if (middle == 0) {
    close(statusPipe[0]);
    setsid();
    const pid_t child = fork();
    if (child == 0) {
      const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (nullFd >= 0) {
        dup2(nullFd, STDIN_FILENO);
        dup2(nullFd, STDOUT_FILENO);
        dup2(nullFd, STDERR_FILENO);
      }
      close_range(3, ~0U, 0);
      execve(argv[0], argv.data(), environ);
      _exit(127);
    }
    if (child < 0) _exit(1);
    const timespec step{0, 100 * 1000 * 1000};
    for (int waited = 0; waited < kWaitSteps; ++waited) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) {
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        (void)!write(statusPipe[1], &code, sizeof code);
        _exit(0);
      }
      nanosleep(&step, nullptr);
    }
    _exit(0);  // still running: the browser is on its way; init reaps it
  }
  close(statusPipe[1]);
  int middleStatus = 0;
  while (waitpid(middle, &middleStatus, 0) < 0 && errno == EINTR) {
  }
  int code = kNotStarted;
  ssize_t count;
  do {
    count = read(statusPipe[0], &code, sizeof code);
  } while (count < 0 && errno == EINTR);
  close(statusPipe[0]);
  if (!WIFEXITED(middleStatus) || WEXITSTATUS(middleStatus) != 0) {
    reason = "xdg-open could not be started (fork failed)";
    return false;
  }
  if (count != static_cast<ssize_t>(sizeof code) || code == 0) return true;
  reason = code == 127 ? opener + " could not be run" : opener + " failed with exit status " + std::to_string(code);
  return false;
}

}  // namespace QzSSOClient
