// The running SSO server and its session, as the loaded plug-in reports them: where it listens,
// which provider it uses, who is signed in and which tokens it holds (scopes and expiry, never a
// token).
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <json/value.h>

#include "SessionStateJson.h"

namespace QzSSODoctor {

using SessionToken = QzSSOTools::SessionHeldToken;

struct SessionReport {
  // False when the plug-in does not speak of a server socket (the sample plug-in, for one):
  // nothing below was asked.
  bool asked = false;
  std::string socket;
  bool serverAnswered = false;
  std::string serverError;  // why it did not answer
  std::string serverName;
  std::string serverVersion;
  std::string processId;
  std::string protocol;

  bool hasState = false;  // the server's status and provider came back
  std::string issuer;
  std::string providerConfigFile;
  bool discovered = false;
  std::string discoveryError;
  std::vector<std::string> flows;
  bool revocation = false;
  bool endSession = false;
  std::string providerError;

  bool signedIn = false;
  std::string subject;
  std::string displayName;
  std::string email;
  std::int64_t loginTime = 0;
  bool refreshPossible = false;
  std::string store;  // where the session is kept (or would be): "keyring", "file" or "memory"
  std::string storeReason;
  std::vector<SessionToken> tokens;

  // The server's last sign-out, when it had one since it started.
  bool hasLastSignOut = false;
  std::int64_t lastSignOutTime = 0;
  bool lastSignOutRevoked = false;
  std::string lastSignOutRevocationError;
};

// Asks the loaded plug-in without starting a server: a diagnosis must not change what it looks at.
SessionReport CollectSession();

void WriteSessionText(std::ostringstream& out, const SessionReport& session);
Json::Value SessionJson(const SessionReport& session);

}  // namespace QzSSODoctor
