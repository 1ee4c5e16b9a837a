// Checking the socket a service manager passed before serving on it.
#include "Server/Endpoint/ActivatedSocket.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace QzSSO::Server {
namespace {

// The first descriptor a service manager passes (SD_LISTEN_FDS_START).
constexpr int kFirstPassedFd = 3;

bool ParseCount(const char* text, long& value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && *end == '\0' && value >= 0;
}

bool IntOption(int fd, int option, int& value) {
  socklen_t length = sizeof value;
  return ::getsockopt(fd, SOL_SOCKET, option, &value, &length) == 0;
}

// The problem with fd as this server's socket, or "" when it is the one.
std::string ProblemWith(int fd, const std::string& socketPath) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) return "it is not a socket";
  int domain = 0;
  int type = 0;
  int listening = 0;
  if (!IntOption(fd, SO_DOMAIN, domain) || domain != AF_UNIX) return "it is not a Unix socket";
  if (!IntOption(fd, SO_TYPE, type) || type != SOCK_STREAM) return "it is not a stream socket";
  if (!IntOption(fd, SO_ACCEPTCONN, listening) || listening == 0) return "it is not listening";
  sockaddr_un address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sun_family != AF_UNIX) {
    return "its address cannot be read";
  }
  const std::size_t pathLength =
      length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
  const std::string bound(address.sun_path, ::strnlen(address.sun_path, pathLength));
  if (bound != socketPath) return "it is bound to " + (bound.empty() ? std::string("no path") : bound);
  return std::string();
}

}  // namespace

ActivatedSocket TakeActivatedSocket(const std::string& socketPath) {
  ActivatedSocket result;
  long pid = 0;
  long count = 0;
  const bool forThisProcess = ParseCount(std::getenv("LISTEN_PID"), pid) && pid == static_cast<long>(::getpid());
  const bool counted = ParseCount(std::getenv("LISTEN_FDS"), count);
  ::unsetenv("LISTEN_PID");
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_FDNAMES");
  if (!forThisProcess) return result;
  if (!counted || count != 1) {
    result.outcome = ActivatedSocket::Outcome::kRefused;
    result.error = "The service manager passed " +
                   std::string(counted ? std::to_string(count) : "an unreadable number of") +
                   " sockets; this server serves exactly one, " + socketPath + ".";
    return result;
  }
  const std::string problem = ProblemWith(kFirstPassedFd, socketPath);
  if (!problem.empty()) {
    result.outcome = ActivatedSocket::Outcome::kRefused;
    result.error = "The socket the service manager passed is not " + socketPath + ": " + problem + ".";
    return result;
  }
  ::fcntl(kFirstPassedFd, F_SETFD, FD_CLOEXEC);
  result.outcome = ActivatedSocket::Outcome::kAdopted;
  result.fd = kFirstPassedFd;
  return result;
}

}  // namespace QzSSO::Server
