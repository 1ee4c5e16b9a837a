// What the server sets on its own process at start, before it reads anything from a client.
#pragma once

#include <cstddef>
#include <string>

namespace QzSSO::Server {

// Makes the process not dumpable (no core file, no ptrace or /proc/<pid>/mem for other processes
// of the user), sets the core-file limit to 0 and the umask to 077, and raises the soft limit on
// open files to the hard one. Returns the limit on open files now in force.
std::size_t HardenProcess();

// path made absolute against the current working folder; "" and absolute paths stay as they are.
std::string AbsolutePath(const std::string& path);

// Moves to "/", so that the server holds no folder of the host's busy and resolves nothing
// relative to it. On failure returns false and sets error.
bool LeaveWorkingFolder(std::string& error);

}  // namespace QzSSO::Server
