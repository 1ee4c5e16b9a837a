// Accepting connections on the server's Unix socket, with the peer's user checked first.
#include "Server/Endpoint/Listener.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "Protocol/PeerCredentials.h"
#include "Server/Support/ServerLog.h"

namespace QzSSO::Server {

namespace {

constexpr std::chrono::milliseconds kAcceptRetryPause{200};

}  // namespace

Listener::Listener(boost::asio::io_context& io, std::size_t maxConnections, RequestHandler handler,
                   std::function<void(std::size_t)> onCountChanged)
    : mIo(io),
      mAcceptor(io),
      mHandler(std::move(handler)),
      mOnCountChanged(std::move(onCountChanged)),
      mMaxConnections(maxConnections),
      mRetryTimer(io) {}

bool Listener::Open(const std::string& socketPath, std::string& error) {
  using boost::asio::local::stream_protocol;
  if (::unlink(socketPath.c_str()) != 0 && errno != ENOENT) {
    error = "Cannot remove the old socket " + socketPath + ": " + std::strerror(errno);
    return false;
  }
  boost::system::error_code code;
  mAcceptor.open(stream_protocol(), code);
  // The socket file is created by bind with the process umask; narrow it for the moment of binding
  // so that it never exists with wider permissions, even inside the private directory.
  const mode_t previousMask = ::umask(0177);
  if (!code) {
    mAcceptor.bind(stream_protocol::endpoint(socketPath), code);
  }
  ::umask(previousMask);
  if (!code) {
    mAcceptor.listen(boost::asio::socket_base::max_listen_connections, code);
  }
  if (code) {
    error = "Cannot listen on " + socketPath + ": " + code.message();
    boost::system::error_code ignored;
    mAcceptor.close(ignored);
    return false;
  }
  mSocketPath = socketPath;
  mOpen = true;
  mOwnsSocketFile = true;
  AcceptNext();
  return true;
}

bool Listener::Adopt(int listeningFd, const std::string& socketPath, std::string& error) {
  boost::system::error_code code;
  mAcceptor.assign(boost::asio::local::stream_protocol(), listeningFd, code);
  // Listening again makes the peer credentials of the connections to come name this process,
  // not the manager, which clients would otherwise take for the server.
  if (!code) mAcceptor.listen(boost::asio::socket_base::max_listen_connections, code);
  if (code) {
    error = "Cannot serve on the socket " + socketPath + " that the service manager passed: " + code.message();
    return false;
  }
  mSocketPath = socketPath;
  mOpen = true;
  mOwnsSocketFile = false;
  AcceptNext();
  return true;
}

void Listener::Close() {
  if (mOpen) {
    mOpen = false;
    boost::system::error_code ignored;
    mAcceptor.close(ignored);
    mRetryTimer.cancel();
    if (mOwnsSocketFile) ::unlink(mSocketPath.c_str());
  }
  // Closing a connection removes it from the list; work on a copy.
  const std::list<std::shared_ptr<Connection>> connections = mConnections;
  for (const std::shared_ptr<Connection>& connection : connections) {
    connection->CloseWhenWritten();
  }
}

void Listener::Broadcast(const Json::Value& event) {
  const std::list<std::shared_ptr<Connection>> connections = mConnections;
  for (const std::shared_ptr<Connection>& connection : connections) {
    connection->SendEvent(event);
  }
}

void Listener::AcceptNext() {
  if (!mOpen || mAccepting) {
    return;
  }
  if (mConnections.size() >= mMaxConnections) {
    if (!mAtCap) {
      LogLine("Holding new connections: " + std::to_string(mConnections.size()) +
              " are open, the most this server keeps; the next is accepted when one closes.");
    }
    mAtCap = true;
    return;
  }
  mAtCap = false;
  mAccepting = true;
  mAcceptor.async_accept([this](const boost::system::error_code& error, Connection::Socket socket) {
    mAccepting = false;
    Accepted(error, std::move(socket));
  });
}

void Listener::Accepted(const boost::system::error_code& error, Connection::Socket socket) {
  if (!mOpen || error == boost::asio::error::operation_aborted) {
    return;
  }
  if (error) {
    // Out of descriptors the same accept fails again at once: one line per run of failures and a
    // pause, or the loop would spin and fill the log.
    if (mFailedAccepts++ == 0) {
      LogLine("Accepting a connection failed: " + error.message() + "; trying again every " +
              std::to_string(kAcceptRetryPause.count()) + " ms until it works.");
    }
    mAccepting = true;
    mRetryTimer.expires_after(kAcceptRetryPause);
    mRetryTimer.async_wait([this](const boost::system::error_code& timerError) {
      mAccepting = false;
      if (!timerError) {
        AcceptNext();
      }
    });
    return;
  }
  if (mFailedAccepts > 0) {
    LogLine("Accepting connections again after " + std::to_string(mFailedAccepts) + " failed attempts.");
    mFailedAccepts = 0;
  }
  Admit(std::move(socket));
  AcceptNext();
}

void Listener::ConnectionClosed() {
  if (mOnCountChanged) {
    mOnCountChanged(mConnections.size());
  }
  if (mAtCap) {
    AcceptNext();
  }
}

void Listener::Admit(Connection::Socket socket) {
  const std::optional<Protocol::PeerIdentity> peer = Protocol::ReadPeerCredentials(socket.native_handle());
  if (!peer) {
    LogLine("Refused a connection whose peer credentials cannot be read.");
    return;
  }
  if (peer->uid != ::geteuid()) {
    LogLine("Refused a connection from another user (uid " + std::to_string(peer->uid) + ", pid " +
            std::to_string(peer->pid) + ").");
    return;
  }
  auto connection = std::make_shared<Connection>(std::move(socket), mHandler, nullptr);
  auto position = mConnections.insert(mConnections.end(), connection);
  // The list owns the connection; its close removes it, found by the iterator taken here.
  connection->SetOnClosed([this, position] {
    mConnections.erase(position);
    ConnectionClosed();
  });
  if (mOnCountChanged) {
    mOnCountChanged(mConnections.size());
  }
  connection->Start();
}

}  // namespace QzSSO::Server
