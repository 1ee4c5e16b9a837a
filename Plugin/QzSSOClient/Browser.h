// Opening an address in the user's browser.
#pragma once

#include <string>

namespace QzSSOClient {

// True when the session has a display a browser can open on (DISPLAY or WAYLAND_DISPLAY).
bool HasDisplay();

// Hands the address to xdg-open, detached; true when xdg-open could be started.
bool OpenInBrowser(const std::string& address);

}  // namespace QzSSOClient
