// Starting the server application's executable as a process of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QzSSOClient {

// Starts executable with arguments (argv[0] is the executable) detached from the host: a new
// session, no parent to reap it (double fork, the middle process collected here), stdin and
// stdout on /dev/null, stderr appended to errorLogPath (or /dev/null). True when the executable
// could be started, with its process id in processId; whether it then serves is for the caller
// to find out. reason says why not; an executable that another user could have put where it is
// (StdFileTrust::CheckFile) is not started, and reason is then the refusal message.
bool SpawnDetached(const std::string& executable, const std::vector<std::string>& arguments,
                   const std::string& errorLogPath, std::int64_t& processId, std::string& reason);

// False once the process has ended. It is not our child, so its exit is seen as its absence, or
// as a zombie its parent (a service manager, a container's first process) has not reaped yet.
bool ProcessExists(std::int64_t processId);

}  // namespace QzSSOClient
