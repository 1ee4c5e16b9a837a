// Opening an address in the user's browser.
#pragma once

#include <string>

namespace QzSSOClient {

// True when the session has a display a browser can open on (DISPLAY or WAYLAND_DISPLAY).
bool HasDisplay();

// Hands the address to xdg-open (found on PATH, else at /usr/bin) in a session of its own. Waits
// a few seconds for it to fail: false with the reason when it is missing, cannot run or ends with
// an error; true when it ended well or is still busy with the browser.
bool OpenInBrowser(const std::string& address, std::string& reason);

}  // namespace QzSSOClient
