// Who is at the other end of a loopback TCP connection: the owner of the connecting socket.
#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

namespace QzSSO::Oidc {

// peerAddress/peerPort: the connecting socket's own end (the accepted socket's remote endpoint);
// localAddress/localPort: the listener's end. Addresses as text ("127.0.0.1", "::1"). The owner
// comes from the kernel's table of TCP sockets (/proc/net/tcp, /proc/net/tcp6); nullopt when the
// connecting socket is not found there (it belongs to another network namespace, or is gone).
std::optional<uid_t> LoopbackPeerOwner(const std::string& peerAddress, unsigned peerPort,
                                       const std::string& localAddress, unsigned localPort);

}  // namespace QzSSO::Oidc
