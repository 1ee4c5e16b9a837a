// The Unix socket listener: accepts, checks each peer's user, and keeps the live connections.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include <json/value.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>

#include "Server/Endpoint/Connection.h"

namespace QzSSO::Server {

class Listener {
 public:
  // Keeps at most maxConnections at a time; beyond that, new clients wait in the socket's backlog
  // until one closes. onCountChanged is told the number of live connections whenever it changes.
  Listener(boost::asio::io_context& io, std::size_t maxConnections, RequestHandler handler,
           std::function<void(std::size_t)> onCountChanged);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds the socket at socketPath (mode 0600; a leftover file there is replaced, so call it only
  // while holding the instance lock) and starts accepting. On failure returns false and sets error.
  bool Open(const std::string& socketPath, std::string& error);

  // Serves on a listening socket bound at socketPath that the service manager created and keeps
  // (socket activation); the socket file is left in place on Close.
  bool Adopt(int listeningFd, const std::string& socketPath, std::string& error);

  // Stops accepting and removes the socket file; each connection closes once its queued answers
  // are written.
  void Close();

  // To every connection that subscribed.
  void Broadcast(const Json::Value& event);

  std::size_t ConnectionCount() const { return mConnections.size(); }

 private:
  void AcceptNext();
  void Accepted(const boost::system::error_code& error, Connection::Socket socket);
  void Admit(Connection::Socket socket);
  void ConnectionClosed();

  boost::asio::io_context& mIo;
  boost::asio::local::stream_protocol::acceptor mAcceptor;
  RequestHandler mHandler;
  std::function<void(std::size_t)> mOnCountChanged;
  const std::size_t mMaxConnections;
  // A failing accept (no descriptors left, no memory) is retried after a pause, not at once.
  boost::asio::steady_timer mRetryTimer;
  std::size_t mFailedAccepts = 0;  // in the current run of failures, 0 when accepting works
  bool mAccepting = false;         // an accept or its retry is under way
  bool mAtCap = false;             // accepting waits for a connection to close
  std::list<std::shared_ptr<Connection>> mConnections;
  std::string mSocketPath;
  bool mOpen = false;
  bool mOwnsSocketFile = false;
};

}  // namespace QzSSO::Server
