// xdg-open finds the user's browser; the plug-in does not wait for it.
#include "Browser.h"

#include <cstdlib>

#include "PluginLog.h"
#include "ServerProcess.h"

namespace QzSSOClient {

namespace {

constexpr const char* kOpener = "/usr/bin/xdg-open";

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool HasDisplay() { return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"); }

bool OpenInBrowser(const std::string& address) {
  std::string reason;
  std::int64_t processId = 0;
  if (!SpawnDetached(kOpener, {address}, std::string(), processId, reason)) {
    LogWarning("Cannot open the browser: " + reason);
    return false;
  }
  return true;
}

}  // namespace QzSSOClient
