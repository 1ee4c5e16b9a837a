// Where a user's server listens, as the server and the plug-in both find it, and the plug-in's
// check that the server it reached there is the user's own.
#pragma once

#include <string>

#include <sys/types.h>

#include "Protocol/PeerCredentials.h"

namespace QzSSO::Protocol {

// 1 to 100 characters of A-Z a-z 0-9 . _ -, not starting with '.', so it names a file inside the
// socket folder and nothing else.
bool IsValidServerName(const std::string& name);

// $XDG_STATE_HOME/qzsso when XDG_STATE_HOME is an absolute path, else <home>/.local/state/qzsso;
// empty when neither is usable.
std::string StateDirectoryFor(const char* xdgStateHome, const char* home);

// What the choice of the socket folder depends on.
struct SocketFolderPlace {
  std::string xdgRuntimeDir;   // as the environment gives it, "" when unset
  std::string stateDirectory;  // StateDirectoryFor(...), "" when none
  uid_t uid = 0;
  std::string runUserRoot = "/run/user";  // where the login manager keeps each user's runtime folder
};

// The place of this process: its environment and its effective user.
SocketFolderPlace ThisProcessPlace();

enum class FolderRole {
  kServer,  // creates what is missing and checks it; the server holds the instance lock there
  kClient,  // only reads: a folder the server has not made yet is simply not there
};

// The socket folder, in this order:
//   $XDG_RUNTIME_DIR/qzsso when XDG_RUNTIME_DIR is an absolute path (as a user manager sets it);
//   <runUserRoot>/<uid>/qzsso when <runUserRoot>/<uid> is this user's private folder;
//   <state directory>/run otherwise. No other user can create any of these before the user.
// When the socket path in the last two would not fit a Unix socket address, a fresh folder made
// by mkdtemp under /tmp serves instead, its name recorded in <state directory>/<name>.folder and
// trusted from there only while the record and the folder pass the private-folder checks.
// For kServer the folder exists and is private on success; for kClient it may be missing.
// On failure returns "" and sets error.
std::string ChooseSocketFolder(const SocketFolderPlace& place, const std::string& serverName, FolderRole role,
                               std::string& error);

std::string SocketPathIn(const std::string& folder, const std::string& serverName);
std::string LockPathIn(const std::string& folder, const std::string& serverName);

// The plug-in's trust in the server it has just connected to through socketPath, checked before
// a single byte is sent: the socket's folder passes the server's own private-folder check for
// this user, and the peer (SO_PEERCRED) runs as this user. On refusal returns false and sets
// error to a sentence that names the folder or the socket and the reason. On success the peer's
// credentials go to *peer when given, so that nobody has to ask the kernel again.
bool TrustConnectedServer(int socketDescriptor, const std::string& socketPath, std::string& error,
                          PeerIdentity* peer = nullptr);

}  // namespace QzSSO::Protocol
