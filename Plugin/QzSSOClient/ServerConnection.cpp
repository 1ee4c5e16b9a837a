// The client side of the server's socket: its path, a connection before a deadline, whole writes.
#include "ServerConnection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Protocol/SocketFolder.h"

namespace QzSSOClient {

namespace {

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1000000 ? 1000000 : static_cast<int>(left);
}

}  // namespace

std::string ServerSocketPath(const std::string& serverName) {
  if (!QzSSO::Protocol::IsValidServerName(serverName)) return std::string();
  std::string error;
  const std::string folder = QzSSO::Protocol::ChooseSocketFolder(QzSSO::Protocol::ThisProcessPlace(), serverName,
                                                                 QzSSO::Protocol::FolderRole::kClient, error);
  return folder.empty() ? std::string() : QzSSO::Protocol::SocketPathIn(folder, serverName);
}

namespace {

// Right after connect and before the first byte: only the user's own server hears a request. The
// reason reaches the log through the caller (the failed request, the event listener's one line).
int TrustedOrClosed(int fd, const std::string& socketPath, Outcome& outcome, std::string& reason,
                    std::int64_t* serverProcess) {
  QzSSO::Protocol::PeerIdentity peer;
  if (QzSSO::Protocol::TrustConnectedServer(fd, socketPath, reason, &peer)) {
    if (serverProcess != nullptr) *serverProcess = peer.pid;
    return fd;
  }
  close(fd);
  outcome = Outcome::kBroken;
  return -1;
}

}  // namespace

int ConnectToServer(const std::string& socketPath, Clock::time_point deadline, Outcome& outcome, std::string& reason,
                    std::int64_t* serverProcess) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) {
    outcome = Outcome::kUnavailable;
    reason = "no usable socket path for the server";
    return -1;
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    outcome = Outcome::kBroken;
    reason = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
    return TrustedOrClosed(fd, socketPath, outcome, reason, serverProcess);
  const int error = errno;
  if (error == EINPROGRESS || error == EAGAIN) {
    pollfd waiting{fd, POLLOUT, 0};
    int ready;
    do {
      ready = poll(&waiting, 1, MillisecondsLeft(deadline));
    } while (ready < 0 && errno == EINTR);
    int socketError = 0;
    socklen_t length = sizeof socketError;
    if (ready > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &length) == 0 && socketError == 0)
      return TrustedOrClosed(fd, socketPath, outcome, reason, serverProcess);
    close(fd);
    outcome = ready == 0 ? Outcome::kTimeout : Outcome::kUnavailable;
    reason = ready == 0 ? "the server did not accept the connection in time" : "the server refused the connection";
    return -1;
  }
  close(fd);
  outcome = (error == ENOENT || error == ECONNREFUSED || error == ENOTDIR) ? Outcome::kUnavailable : Outcome::kBroken;
  reason = "cannot connect to " + socketPath + ": " + std::strerror(error);
  return -1;
}

bool WriteAll(int fd, const std::string& text, Clock::time_point deadline, std::string& reason) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = send(fd, text.data() + written, text.size() - written, MSG_NOSIGNAL);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd waiting{fd, POLLOUT, 0};
      const int ready = poll(&waiting, 1, MillisecondsLeft(deadline));
      if (ready == 0) {
        reason = "the server did not take the request in time";
        return false;
      }
      continue;
    }
    reason = std::string("sending to the server failed: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace QzSSOClient
