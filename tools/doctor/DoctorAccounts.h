// Every account (server name) of this user the doctor can find: running servers by their sockets,
// sessions kept in files, and the provider configurations in an account's own folder. A running
// server is asked who is signed in and where the session is kept; none is started.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <json/value.h>

namespace QzSSODoctor {

struct AccountReport {
  std::string serverName;
  std::string providerIssuer;  // from the server, else from the account's own provider.json
  std::string providerConfigFile;
  bool running = false;
  std::string processId;
  bool signedIn = false;
  std::string displayName;
  std::string subject;
  std::string store;  // "keyring", "file" or "memory" as the server says; empty when it does not run
  std::string storeReason;
  std::string sessionFile;  // a session file that exists for this account
};

// The folders are those the server uses: XDG_RUNTIME_DIR, XDG_STATE_HOME, XDG_CONFIG_HOME, HOME.
std::vector<AccountReport> CollectAccounts();

// "the desktop keyring", "the session file" or "memory only", for a status "store" value.
std::string StoreInWords(const std::string& store);

void WriteAccountsText(std::ostringstream& out, const std::vector<AccountReport>& accounts);
Json::Value AccountsJson(const std::vector<AccountReport>& accounts);

}  // namespace QzSSODoctor
