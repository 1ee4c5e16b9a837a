// Which store keeps an account's session, and why: the configured one, else the desktop keyring
// when a usable Secret Service is there, else the session file. The reason is what status and the
// doctor show.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "Server/Session/SessionKeeper.h"

namespace QzSSO::Server {

struct StoreChoiceInput {
  std::string preference;      // provider.json "store": "", "keyring" or "file"
  std::string serverName;      // the account
  std::string stateDirectory;  // where the session file lives; empty: no file
  std::string issuer;          // the configured provider, whose keyring item is read first
  std::string clientId;
  std::chrono::milliseconds callLimit{3000};  // for each call to the Secret Service
};

std::unique_ptr<SessionKeeper> ChooseSessionKeeper(const StoreChoiceInput& input, SessionKeeper::Settings settings);

}  // namespace QzSSO::Server
