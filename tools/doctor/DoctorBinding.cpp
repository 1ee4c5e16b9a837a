// The immediate-binding check of the chosen plug-in module, run in a child process.
#include "DoctorBinding.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

extern char** environ;

namespace QzSSODoctor {

namespace {

// The child writes its answer after this marker, so that whatever the module's own start-up code
// prints cannot be taken for it.
constexpr const char* kAnswerMarker = "qzsso-binding-error: ";
constexpr const char* kUndefinedSymbol = "undefined symbol: ";
// A module whose start-up code hangs must not hang the report.
constexpr int kTimeLimitMilliseconds = 20000;

std::string UndefinedSymbolIn(const std::string& error) {
  const std::size_t at = error.find(kUndefinedSymbol);
  if (at == std::string::npos) return std::string();
  std::string symbol = error.substr(at + std::char_traits<char>::length(kUndefinedSymbol));
  // glibc may append the version the reference asks for, after a comma.
  const std::size_t end = symbol.find_first_of(", \n");
  return end == std::string::npos ? symbol : symbol.substr(0, end);
}

// Reads everything the child writes, within the time limit; false when it ran out.
bool ReadAll(int fd, std::string& output) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeLimitMilliseconds);
  char chunk[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd readable{fd, POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t count = read(fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return true;
    output.append(chunk, static_cast<std::size_t>(count));
  }
}

}  // namespace

BindingCheck CheckBinding(const std::string& module) {
  BindingCheck check;
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) return check;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
  std::string program = "qzsso-doctor";
  std::string option = kBindingCheckOption;
  std::string moduleArgument = module;
  std::vector<char*> arguments{&program[0], &option[0], &moduleArgument[0], nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(channel[1]);
  if (spawned != 0) {
    close(channel[0]);
    return check;
  }

  std::string output;
  const bool finished = ReadAll(channel[0], output);
  close(channel[0]);
  if (!finished) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) > 1) return check;

  check.checked = true;
  check.resolved = WEXITSTATUS(status) == 0;
  if (!check.resolved) {
    const std::size_t at = output.rfind(kAnswerMarker);
    if (at != std::string::npos) {
      check.error = output.substr(at + std::char_traits<char>::length(kAnswerMarker));
      while (!check.error.empty() && check.error.back() == '\n') check.error.pop_back();
    }
    check.undefinedSymbol = UndefinedSymbolIn(check.error);
  }
  return check;
}

int RunBindingCheckChild(const std::string& module) {
  if (dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL) != nullptr) return 0;
  const char* error = dlerror();
  std::printf("%s%s\n", kAnswerMarker, error != nullptr ? error : "Unknown");
  std::fflush(stdout);
  return 1;
}

}  // namespace QzSSODoctor
