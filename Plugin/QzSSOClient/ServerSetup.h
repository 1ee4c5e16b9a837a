// What the server says about its setting: where the session lives, the provider configuration in
// use, the refresh retry schedule; and the events a host raises for every host of the user.
#pragma once

#include <string>

#include <QzSSOServices/WebServicesTypes.h>

namespace QzSSOClient {

// The server's `configuration` answer, read into what the plug-in hands out. Empty texts and
// false when no server answers.
struct ServerSetup {
  std::string sessionStore;  // the session store's file, or the keyring item that holds it
  std::string configFile;    // the provider.json in use
  std::string clientId;
  std::string accountUrl;
  bool machineWide = false;  // the system's provider.json, the same for every user
};
ServerSetup CurrentSetup();

// The folder of the session store; "" when the session lives elsewhere than in a file.
std::string CacheFolder(const ServerSetup& setup);

// The neutral schedule (every field 0) when no server answers. Set gives 1 when the server took
// it, 0 when it refused it (see the protocol's bounds) or could not be asked.
Quenthal::StdUtil::RetrySchedule ActiveRetrySchedule();
int SetRetrySchedule(const Quenthal::StdUtil::RetrySchedule& schedule);

// Asks the server to send the event to every subscribed host of the user, this one included.
bool RaiseEventForAllHosts(std::int32_t code);

}  // namespace QzSSOClient
