// The system calls under the Linux platform layer. Paths here are byte strings (UTF-8) as the
// kernel and the loader hold them; nothing here knows about bundles.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Quenthal {
namespace StdUtil {
namespace LinuxSystem {

// The running executable's path as the kernel links it (/proc/self/exe); "" when the link
// cannot be read. Read once per lookup memo scope.
std::string ReadExecutablePath();

// realpath(3) of the path; false when it gives none. Asked once per path and lookup memo scope.
bool RealPath(const std::string& path, std::string& resolved);

// Paths of the loaded shared objects in the loader's order, as the loader holds them. The main
// program and the vDSO are left out: neither is a shared library that was loaded from a file.
std::vector<std::string> LoadedSharedObjectPaths();

// The current user's home directory from the password database; "" when the user has no
// entry or the entry names no home directory.
std::string CurrentUserHomeDirectory();

enum class EntryKind { kMissing, kDirectory, kOther };
// What is at the path, symbolic links followed; kMissing also when the query fails.
EntryKind KindOfEntry(const std::string& path);
// Whether a regular file is at the path, symbolic links followed; false when the query fails.
bool IsRegularFile(const std::string& path);

// The text a symbolic link holds; "" when the path is no symbolic link.
std::string ReadSymbolicLink(const std::string& path);

// The names in a directory without "." and "..", in byte order; empty when it cannot be read.
std::vector<std::string> ListDirectoryNames(const std::string& path);

// Reads a regular file of at most maxBytes; false (contents cleared) when it cannot be read, is
// larger, or is no regular file (a FIFO, a socket, a device), which is refused without waiting.
bool ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& contents);

}  // namespace LinuxSystem
}  // namespace StdUtil
}  // namespace Quenthal
