// The client side of the server's line protocol: connect, one JSON object per line, each way.
#include "ServerConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "Protocol/Messages.h"
#include "Protocol/ProtocolLimits.h"
#include "Protocol/SocketFolder.h"

namespace QzSSOClient {

namespace {

std::atomic<std::int64_t> gNextRequestId{1};

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1000000 ? 1000000 : static_cast<int>(left);
}

struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) close(fd);
  }
};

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
int TrustedOrClosed(int fd, const std::string& socketPath, Outcome& outcome, std::string& reason) {
  if (QzSSO::Protocol::TrustConnectedServer(fd, socketPath, reason)) return fd;
  close(fd);
  outcome = Outcome::kBroken;
  return -1;
}

}  // namespace

int ConnectToServer(const std::string& socketPath, Clock::time_point deadline, Outcome& outcome, std::string& reason) {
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
    return TrustedOrClosed(fd, socketPath, outcome, reason);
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
      return TrustedOrClosed(fd, socketPath, outcome, reason);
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

bool ReadLine(int fd, QzSSO::Protocol::LineFramer& framer, std::string& line, Clock::time_point deadline,
              Outcome& outcome, std::string& reason, int wakeFd) {
  for (;;) {
    if (std::optional<std::string> next = framer.NextLine()) {
      line = std::move(*next);
      return true;
    }
    if (framer.Overflowed()) {
      outcome = Outcome::kBroken;
      reason = "the server sent a line over the protocol's limit";
      return false;
    }
    const int left = MillisecondsLeft(deadline);
    if (left == 0) {
      outcome = Outcome::kTimeout;
      reason = "the server did not answer in time";
      return false;
    }
    pollfd waiting[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int ready = poll(waiting, wakeFd >= 0 ? 2 : 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      outcome = Outcome::kBroken;
      reason = std::string("waiting for the server failed: ") + std::strerror(errno);
      return false;
    }
    if (ready == 0) continue;
    if (wakeFd >= 0 && waiting[1].revents != 0) {
      outcome = Outcome::kBroken;
      reason = "stopped";
      return false;
    }
    char chunk[4096];
    const ssize_t count = recv(fd, chunk, sizeof chunk, 0);
    if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (count <= 0) {
      outcome = Outcome::kBroken;
      reason = count == 0 ? "the server closed the connection" : std::string("reading failed: ") + std::strerror(errno);
      return false;
    }
    framer.Append(std::string_view(chunk, static_cast<std::size_t>(count)));
  }
}

Exchange SendRequest(const std::string& socketPath, const std::string& op, const Json::Value& arguments,
                     Clock::time_point deadline) {
  Exchange exchange;
  const Json::Value id(static_cast<Json::Int64>(gNextRequestId++));
  Json::Value request = QzSSO::Protocol::MakeRequest(id, op);
  if (arguments.isObject()) {
    for (const std::string& name : arguments.getMemberNames()) request[name] = arguments[name];
  }
  const FileCloser connection{ConnectToServer(socketPath, deadline, exchange.outcome, exchange.reason)};
  if (connection.fd < 0) return exchange;
  if (!WriteAll(connection.fd, QzSSO::Protocol::ToLine(request), deadline, exchange.reason)) {
    exchange.outcome = Outcome::kBroken;
    return exchange;
  }
  QzSSO::Protocol::LineFramer framer;
  std::string line;
  // Bounded by the deadline; lines that are not this request's answer (an event, a stray
  // answer) are passed over.
  while (ReadLine(connection.fd, framer, line, deadline, exchange.outcome, exchange.reason)) {
    std::optional<Json::Value> answer = QzSSO::Protocol::ParseObjectLine(line);
    if (!answer) {
      exchange.outcome = Outcome::kBroken;
      exchange.reason = "the server's answer is not a JSON object";
      return exchange;
    }
    if (QzSSO::Protocol::IsEvent(*answer)) continue;
    const Json::Value& answerId = (*answer)["id"];
    // An answer with a null id answers no request in particular: the server could not read ours.
    if (answerId == id || (answerId.isNull() && answer->isMember("error"))) {
      exchange.outcome = Outcome::kAnswered;
      exchange.answer = std::move(*answer);
      return exchange;
    }
  }
  return exchange;
}

}  // namespace QzSSOClient
