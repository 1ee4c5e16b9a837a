// SO_PEERCRED on Linux.
#include "Protocol/PeerCredentials.h"

#include <sys/socket.h>

namespace QzSSO::Protocol {

std::optional<PeerIdentity> ReadPeerCredentials(int socketDescriptor) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof(credentials)) {
    return std::nullopt;
  }
  return PeerIdentity{credentials.pid, credentials.uid, credentials.gid};
}

}  // namespace QzSSO::Protocol
