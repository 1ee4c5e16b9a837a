// The library as qzsso uses it, through the public API alone: one account, chosen before the
// first call, and the few things the command asks of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SessionStateJson.h"

namespace Qzsso {

using HeldToken = QzSSOTools::SessionHeldToken;

struct StatusReport {
  bool signedIn = false;
  std::string serverName;
  std::string subject;
  std::string name;
  std::string email;
  std::vector<HeldToken> tokens;
  std::string store;  // where the session is kept ("keyring", "file", ... or the file's path)
  std::string providerConfigFile;
};

struct AccessToken {
  std::string token;
  std::string type = "Bearer";
  std::int64_t expiresAt = 0;
  std::string scope;
};

class Session {
 public:
  // With a server name, the library is given a private client configuration that names that
  // server (a file in a fresh 0700 folder, removed again with the session).
  explicit Session(const std::string& serverName);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // False with the reason when the account could not be chosen.
  bool Ready(std::string& error) const;

  // In the browser or, with device (or without a display), by the device flow, whose address and
  // code are shown on the terminal (stderr without one). scope adds to the default scopes.
  bool LoginInteractive(const std::string& scope, bool device, std::string& error);
  bool LoginPassword(const std::string& user, const std::string& password, const std::string& scope,
                     std::string& error);
  StatusReport Status();
  // The token of the scope set (the default one when empty), refreshed first when it is valid for
  // less than minValidity seconds, or when refresh is set. Never asks the person anything.
  bool Token(const std::string& scope, long minValidity, bool refresh, AccessToken& token, std::string& error);
  bool Logout(std::string& error);

 private:
  bool Restore();

  std::string mConfigFolder;
  std::string mError;
};

}  // namespace Qzsso
