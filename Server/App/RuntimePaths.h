// Where this server's socket, lock and session store live, and the checks on those directories.
#pragma once

#include <string>

namespace QzSSO::Server {

// 1 to 100 characters of A-Z a-z 0-9 . _ -, not starting with '.', so it names a file inside the
// runtime directory and nothing else.
bool IsValidServerName(const std::string& name);

struct RuntimePaths {
  std::string runtimeDirectory;
  std::string socketPath;
  std::string lockPath;
};

// $XDG_RUNTIME_DIR/qzsso when XDG_RUNTIME_DIR is an absolute path, else /tmp/qzsso-<uid>.
std::string RuntimeDirectoryFor(const char* xdgRuntimeDir, unsigned uid);

// $XDG_STATE_HOME/qzsso when XDG_STATE_HOME is an absolute path, else <home>/.local/state/qzsso;
// empty when neither is usable.
std::string StateDirectoryFor(const char* xdgStateHome, const char* home);

RuntimePaths PathsFor(const std::string& runtimeDirectory, const std::string& serverName);

}  // namespace QzSSO::Server
