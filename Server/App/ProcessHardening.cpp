// prctl, setrlimit, umask and chdir for the server process.
#include "Server/App/ProcessHardening.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QzSSO::Server {

std::size_t HardenProcess() {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  ::umask(077);
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) {
    return 1024;
  }
  if (files.rlim_cur < files.rlim_max) {
    rlimit raised = files;
    raised.rlim_cur = files.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      files = raised;
    }
  }
  return files.rlim_cur == RLIM_INFINITY || files.rlim_cur > SIZE_MAX ? SIZE_MAX
                                                                      : static_cast<std::size_t>(files.rlim_cur);
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') {
    return path;
  }
  char folder[PATH_MAX];
  if (::getcwd(folder, sizeof folder) == nullptr) {
    return path;
  }
  return std::string(folder) + "/" + path;
}

bool LeaveWorkingFolder(std::string& error) {
  if (::chdir("/") != 0) {
    error = std::string("Cannot change to the folder /: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace QzSSO::Server
