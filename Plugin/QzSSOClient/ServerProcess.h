// Starting the server application's executable as a process of its own.
#pragma once

#include <string>
#include <vector>

namespace QzSSOClient {

// Starts executable with arguments (argv[0] is the executable) detached from the host: a new
// session, no parent to reap it (double fork, the middle process collected here), stdin and
// stdout on /dev/null, stderr appended to errorLogPath (or /dev/null). True when the executable
// could be started; whether it then serves is for the caller to find out. reason says why not.
bool SpawnDetached(const std::string& executable, const std::vector<std::string>& arguments,
                   const std::string& errorLogPath, std::string& reason);

}  // namespace QzSSOClient
