// Who is on the other end of a Unix socket, as the kernel tells it.
#pragma once

#include <optional>

#include <sys/types.h>

namespace QzSSO::Protocol {

struct PeerIdentity {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The credentials the peer had when it connected (SO_PEERCRED); nullopt when the kernel gives none.
std::optional<PeerIdentity> ReadPeerCredentials(int socketDescriptor);

}  // namespace QzSSO::Protocol
