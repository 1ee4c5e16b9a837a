// Runtime and state directory choice and the private-directory check.
#include "Server/App/RuntimePaths.h"

namespace QzSSO::Server {

bool IsValidServerName(const std::string& name) {
  if (name.empty() || name.size() > 100 || name.front() == '.') {
    return false;
  }
  for (const char c : name) {
    const bool allowed =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!allowed) {
      return false;
    }
  }
  return true;
}

std::string RuntimeDirectoryFor(const char* xdgRuntimeDir, unsigned uid) {
  if (xdgRuntimeDir != nullptr && xdgRuntimeDir[0] == '/') {
    return std::string(xdgRuntimeDir) + "/qzsso";
  }
  return "/tmp/qzsso-" + std::to_string(uid);
}

std::string StateDirectoryFor(const char* xdgStateHome, const char* home) {
  if (xdgStateHome != nullptr && xdgStateHome[0] == '/') {
    return std::string(xdgStateHome) + "/qzsso";
  }
  if (home != nullptr && home[0] == '/') {
    return std::string(home) + "/.local/state/qzsso";
  }
  return std::string();
}

RuntimePaths PathsFor(const std::string& runtimeDirectory, const std::string& serverName) {
  return RuntimePaths{runtimeDirectory, runtimeDirectory + "/" + serverName + ".sock",
                      runtimeDirectory + "/" + serverName + ".lock"};
}

}  // namespace QzSSO::Server
