// Turns each request into the operation it names and its outcome into the answer.
#pragma once

#include <functional>
#include <string>

#include "Protocol/Messages.h"
#include "Server/App/HostOperations.h"
#include "Server/Endpoint/Connection.h"
#include "Server/Session/SessionService.h"

namespace QzSSO::Server {

class Dispatcher {
 public:
  Dispatcher(std::string serverName, SessionService& session, HostOperations& hostOperations,
             std::function<void()> requestShutdown);

  // On the I/O thread, for each request of each connection.
  void Handle(Connection& connection, const Protocol::Request& request, Reply reply);

 private:
  std::string mServerName;
  SessionService& mSession;
  HostOperations& mHostOperations;
  std::function<void()> mRequestShutdown;
};

}  // namespace QzSSO::Server
