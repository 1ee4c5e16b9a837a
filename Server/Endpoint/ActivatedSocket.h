// The listening socket a service manager hands over (systemd's LISTEN_PID and LISTEN_FDS).
#pragma once

#include <string>

namespace QzSSO::Server {

struct ActivatedSocket {
  enum class Outcome {
    kNone,     // nothing was handed to this process: the server binds its socket itself
    kAdopted,  // fd is the listening socket at the expected path
    kRefused,  // something was handed over, but not that socket; error says what
  };
  Outcome outcome = Outcome::kNone;
  int fd = -1;
  std::string error;
};

// Takes the first passed descriptor (3) when LISTEN_PID names this process, and accepts it only
// when it is a listening Unix stream socket bound to socketPath. The variables are removed either
// way, so that programs this server starts do not take them for their own.
ActivatedSocket TakeActivatedSocket(const std::string& socketPath);

}  // namespace QzSSO::Server
