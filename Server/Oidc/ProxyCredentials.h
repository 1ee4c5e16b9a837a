// The user names and passwords for the proxies the provider is reached through, per host and port.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace QzSSO::Oidc {

struct ProxyCredential {
  std::string user;
  std::string password;
};

// Thread-safe: the session sets them on the I/O thread while provider requests read them on the
// workers. Host names compare without regard to case. Nothing here is ever logged.
class ProxyCredentials {
 public:
  void Set(const std::string& host, int port, ProxyCredential credential);
  std::optional<ProxyCredential> Find(const std::string& host, int port) const;
  // Every host and port that has credentials, for the status; never the credentials.
  std::vector<std::pair<std::string, int>> Hosts() const;
  bool Empty() const;
  void Clear();

 private:
  mutable std::mutex mMutex;
  std::map<std::pair<std::string, int>, ProxyCredential> mCredentials;
};

// A host name as the credentials are kept under it: in lower case.
std::string LoweredHost(std::string host);

// The host and port of a proxy address ("http://proxy.example:3128", "proxy.example:3128"); the
// port defaults as libcurl's does (443 for https proxies, else 1080). Nothing when it cannot be read.
std::optional<std::pair<std::string, int>> ProxyHostPort(const std::string& proxyUrl);

// The proxy libcurl uses for url from the environment, as host and port: https_proxy (or
// HTTPS_PROXY) for https addresses, http_proxy for http ones, else all_proxy (or ALL_PROXY);
// no_proxy is libcurl's own business (credentials for a proxy it skips are never sent). Nothing
// when no proxy variable applies.
std::optional<std::pair<std::string, int>> EnvironmentProxyFor(const std::string& url);

}  // namespace QzSSO::Oidc
