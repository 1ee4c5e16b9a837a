// The server's command line.
#pragma once

#include <chrono>
#include <string>
#include <variant>
#include <vector>

namespace QzSSO::Server {

struct ServerOptions {
  std::string serverName = "Quenthal.SSO.DefaultServer-v2";
  bool allowRoot = false;
  std::chrono::seconds idleTimeout{600};
  std::chrono::seconds loginTimeout{300};
  std::chrono::seconds minValidity{60};
  std::chrono::seconds httpTimeout{10};
  std::string providerConfig;  // empty: the standard lookup
  bool help = false;
};

// The options, or a message naming the argument at fault.
std::variant<ServerOptions, std::string> ParseOptions(const std::vector<std::string>& arguments);

extern const char kUsage[];

}  // namespace QzSSO::Server
