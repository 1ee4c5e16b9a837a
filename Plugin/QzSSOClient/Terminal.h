// The person's controlling terminal, for what must reach them and no log.
#pragma once

#include <string>

namespace QzSSOClient {

// Writes text to /dev/tty when the process has a controlling terminal (opened without becoming
// one's controlling process); without one, does nothing. False when nothing was written.
bool TellTerminal(const std::string& text);

}  // namespace QzSSOClient
