// Double fork: the server outlives the host that started it and is never the host's zombie.
#include "ServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "Shared/StdUtil/StdFileTrust.h"

extern char** environ;

namespace QzSSOClient {

bool SpawnDetached(const std::string& executable, const std::vector<std::string>& arguments,
                   const std::string& errorLogPath, std::int64_t& processId, std::string& reason) {
  if (executable.empty() || access(executable.c_str(), X_OK) != 0) {
    reason = "the server executable " + (executable.empty() ? std::string("(none)") : executable) +
             " cannot be run: " + std::strerror(errno);
    return false;
  }
  // What another user could have put there, or swapped on the way to it, is not run.
  const Quenthal::StdUtil::StdFileTrust::Verdict trust = Quenthal::StdUtil::StdFileTrust::CheckFile(executable);
  if (!trust.trusted) {
    reason = Quenthal::StdUtil::StdFileTrust::RefusalMessage(executable, trust.reason);
    return false;
  }
  // Everything the children need is prepared here: between fork and exec only async-signal-safe
  // calls are made.
  std::vector<std::string> texts{executable};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(&text[0]);
  argv.push_back(nullptr);
  const char* logPath = errorLogPath.empty() ? "/dev/null" : errorLogPath.c_str();

  int statusPipe[2];
  if (pipe2(statusPipe, O_CLOEXEC) != 0) {
    reason = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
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
    const pid_t server = fork();
    if (server != 0) {
      // The middle process tells the host the server's id, then leaves it to init.
      if (server > 0) (void)!write(statusPipe[1], &server, sizeof server);
      _exit(server < 0 ? 1 : 0);
    }
    const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    int errorFd = open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (errorFd < 0) errorFd = nullFd;
    if (nullFd >= 0) {
      dup2(nullFd, STDIN_FILENO);
      dup2(nullFd, STDOUT_FILENO);
    }
    if (errorFd >= 0) dup2(errorFd, STDERR_FILENO);
    // The host's other descriptors are not the server's business; the status pipe stays until exec.
    if (statusPipe[1] > 3) close_range(3, static_cast<unsigned>(statusPipe[1]) - 1, 0);
    close_range(static_cast<unsigned>(statusPipe[1]) + 1, ~0U, 0);
    execve(argv[0], argv.data(), environ);
    // Only reached when exec failed: tell the host through the pipe, which exec would have closed.
    const int error = errno;
    (void)!write(statusPipe[1], &error, sizeof error);
    _exit(127);
  }
  close(statusPipe[1]);
  int middleStatus = 0;
  while (waitpid(middle, &middleStatus, 0) < 0 && errno == EINTR) {
  }
  // First the server's id from the middle process; then the pipe is closed by a successful exec,
  // or an errno arrives from a failed one.
  pid_t server = 0;
  ssize_t count;
  do {
    count = read(statusPipe[0], &server, sizeof server);
  } while (count < 0 && errno == EINTR);
  int execError = 0;
  if (count == static_cast<ssize_t>(sizeof server)) {
    do {
      count = read(statusPipe[0], &execError, sizeof execError);
    } while (count < 0 && errno == EINTR);
  } else {
    count = 0;
  }
  close(statusPipe[0]);
  if (!WIFEXITED(middleStatus) || WEXITSTATUS(middleStatus) != 0) {
    reason = "the server could not be started (fork failed)";
    return false;
  }
  if (count == static_cast<ssize_t>(sizeof execError)) {
    reason = "the server executable " + executable + " could not be run: " + std::strerror(execError);
    return false;
  }
  processId = server;
  return true;
}

bool ProcessExists(std::int64_t processId) {
  if (processId <= 0) return false;
  if (kill(static_cast<pid_t>(processId), 0) != 0 && errno != EPERM) return false;
  // The state follows the name, which is in parentheses and may hold any character.
  std::ifstream stat("/proc/" + std::to_string(processId) + "/stat");
  std::string text;
  std::getline(stat, text);
  const std::string::size_type nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos || nameEnd + 2 >= text.size()) return true;
  const char state = text[nameEnd + 2];
  return state != 'Z' && state != 'X';
}

}  // namespace QzSSOClient
