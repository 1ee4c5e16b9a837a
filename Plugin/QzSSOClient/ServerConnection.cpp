// The client side of the server's line protocol: connect, one JSON object per line, each way.
#include "ServerConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include <json/reader.h>
#include <json/writer.h>

namespace QzSSOClient {

namespace {

constexpr int kProtocolVersion = 1;
constexpr std::size_t kMaxLineBytes = 1024 * 1024;

std::atomic<std::int64_t> gNextRequestId{1};

bool IsValidServerName(const std::string& name) {
  if (name.empty() || name.size() > 100 || name[0] == '.') return false;
  for (const char character : name) {
    const bool allowed = (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
                         (character >= '0' && character <= '9') || character == '.' || character == '_' ||
                         character == '-';
    if (!allowed) return false;
  }
  return true;
}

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
  if (!IsValidServerName(serverName)) return std::string();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string directory = runtime != nullptr && runtime[0] == '/'
                                    ? std::string(runtime) + "/qzsso"
                                    : "/tmp/qzsso-" + std::to_string(static_cast<unsigned long>(getuid()));
  return directory + "/" + serverName + ".sock";
}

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
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  const int error = errno;
  if (error == EINPROGRESS || error == EAGAIN) {
    pollfd waiting{fd, POLLOUT, 0};
    int ready;
    do {
      ready = poll(&waiting, 1, MillisecondsLeft(deadline));
    } while (ready < 0 && errno == EINTR);
    int socketError = 0;
    socklen_t length = sizeof socketError;
    if (ready > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &length) == 0 && socketError == 0) return fd;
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

bool ReadLine(int fd, std::string& pending, std::string& line, Clock::time_point deadline, Outcome& outcome,
              std::string& reason, int wakeFd) {
  for (;;) {
    const std::size_t end = pending.find('\n');
    if (end != std::string::npos) {
      line = pending.substr(0, end);
      pending.erase(0, end + 1);
      return true;
    }
    if (pending.size() > kMaxLineBytes) {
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
    pending.append(chunk, static_cast<std::size_t>(count));
  }
}

std::string RequestLine(const Json::Value& request) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, request) + "\n";
}

Exchange SendRequest(const std::string& socketPath, Json::Value request, Clock::time_point deadline) {
  Exchange exchange;
  const std::int64_t id = gNextRequestId++;
  request["v"] = kProtocolVersion;
  request["id"] = static_cast<Json::Int64>(id);
  const FileCloser connection{ConnectToServer(socketPath, deadline, exchange.outcome, exchange.reason)};
  if (connection.fd < 0) return exchange;
  if (!WriteAll(connection.fd, RequestLine(request), deadline, exchange.reason)) {
    exchange.outcome = Outcome::kBroken;
    return exchange;
  }
  std::string pending;
  std::string line;
  // Bounded by the deadline; lines that are not this request's answer (an event, a stray
  // answer) are passed over.
  while (ReadLine(connection.fd, pending, line, deadline, exchange.outcome, exchange.reason)) {
    Json::Value answer;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(line.data(), line.data() + line.size(), &answer, &errors) || !answer.isObject()) {
      exchange.outcome = Outcome::kBroken;
      exchange.reason = "the server's answer is not a JSON object";
      return exchange;
    }
    if (answer.isMember("event")) continue;
    const Json::Value& answerId = answer["id"];
    if (answerId.isNull() && answer.isMember("error")) {
      // An answer to no request in particular: the server could not read ours.
      exchange.outcome = Outcome::kAnswered;
      exchange.answer = answer;
      return exchange;
    }
    if (!answerId.isIntegral() || answerId.asInt64() != id) continue;
    exchange.outcome = Outcome::kAnswered;
    exchange.answer = answer;
    return exchange;
  }
  return exchange;
}

}  // namespace QzSSOClient
