// The kernel lists every TCP socket with its owner's uid; the connecting socket is the entry whose
// local end is the peer's address and whose remote end is the listener.
#include "Server/Oidc/LoopbackPeer.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace QzSSO::Oidc {

namespace {

// The table's "ADDRESS:PORT" as the kernel prints it: the address's bytes as native 32-bit words
// in hexadecimal, the port as a number.
std::string TableEndpoint(const void* addressBytes, std::size_t length, unsigned port) {
  std::string text;
  char word[16];
  for (std::size_t offset = 0; offset < length; offset += 4) {
    std::uint32_t value = 0;
    std::memcpy(&value, static_cast<const unsigned char*>(addressBytes) + offset, 4);
    std::snprintf(word, sizeof word, "%08X", value);
    text += word;
  }
  std::snprintf(word, sizeof word, ":%04X", port);
  return text + word;
}

bool Endpoint(const std::string& address, unsigned port, std::string& endpoint, bool& v6) {
  in_addr v4Address{};
  in6_addr v6Address{};
  if (inet_pton(AF_INET, address.c_str(), &v4Address) == 1) {
    endpoint = TableEndpoint(&v4Address, sizeof v4Address, port);
    v6 = false;
    return true;
  }
  if (inet_pton(AF_INET6, address.c_str(), &v6Address) == 1) {
    endpoint = TableEndpoint(&v6Address, sizeof v6Address, port);
    v6 = true;
    return true;
  }
  return false;
}

}  // namespace

std::optional<uid_t> LoopbackPeerOwner(const std::string& peerAddress, unsigned peerPort,
                                       const std::string& localAddress, unsigned localPort) {
  std::string peer;
  std::string local;
  bool peerV6 = false;
  bool localV6 = false;
  if (!Endpoint(peerAddress, peerPort, peer, peerV6) || !Endpoint(localAddress, localPort, local, localV6)) {
    return std::nullopt;
  }
  std::ifstream table(peerV6 ? "/proc/net/tcp6" : "/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    std::istringstream fields(line);
    std::string slot, from, to, state, queues, timer, retransmits;
    long uid = -1;
    if (!(fields >> slot >> from >> to >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (from == peer && to == local && uid >= 0) return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

}  // namespace QzSSO::Oidc
