// The proxy credentials as desktop keyring items, one per account, proxy host and port: schema
// com.quenthal.QzSSO.ProxyCredentials, attributes server_name, proxy_host and proxy_port, the user
// and password (with the host and port, so that a listing needs no attribute reads) as the secret.
#pragma once

#include <chrono>
#include <string>

#include "Server/Oidc/ProxyCredentials.h"
#include "Server/Support/Keyring.h"

namespace QzSSO::Server {

extern const char kProxyCredentialSchema[];

// Every call blocks for at most its limit, so callers keep it off the I/O thread.
class ProxyCredentialKeyring {
 public:
  ProxyCredentialKeyring(std::string serverName, std::chrono::milliseconds callLimit);

  // Adds this account's stored credentials to credentials; an item that cannot be read is skipped.
  KeyringAnswer Load(Oidc::ProxyCredentials& credentials) const;
  // Never prompts: a locked keyring leaves the credentials in memory only.
  KeyringAnswer Put(const std::string& host, int port, const Oidc::ProxyCredential& credential) const;
  // Removes every item of this account.
  KeyringAnswer RemoveAll() const;

  // "QzSSO: <server name>, proxy <host>:<port>", as a person sees it in a keyring tool.
  std::string Label(const std::string& host, int port) const;

 private:
  std::string mServerName;
  Keyring mKeyring;
};

}  // namespace QzSSO::Server
