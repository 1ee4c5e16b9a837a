// The private-directory check: mkdir 0700, then lstat for kind, owner and mode.
#include "Server/Support/PrivateDirectory.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace QzSSO::Server {

bool EnsurePrivateDirectory(const std::string& directory, std::string& error) {
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "Cannot create the directory " + directory + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (::lstat(directory.c_str(), &status) != 0) {
    error = "Cannot inspect the directory " + directory + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    error = "Refusing " + directory + ": it is not a directory.";
    return false;
  }
  if (status.st_uid != ::geteuid()) {
    error = "Refusing " + directory + ": it belongs to another user (uid " + std::to_string(status.st_uid) + ").";
    return false;
  }
  if ((status.st_mode & 077) != 0) {
    error = "Refusing " + directory + ": it is open to group or others (mode " +
            std::to_string((status.st_mode >> 6) & 7) + std::to_string((status.st_mode >> 3) & 7) +
            std::to_string(status.st_mode & 7) + "), it must be 0700.";
    return false;
  }
  return true;
}

bool EnsurePrivateDirectoryWithParents(const std::string& directory, std::string& error) {
  for (std::size_t slash = directory.find('/', 1); slash != std::string::npos; slash = directory.find('/', slash + 1)) {
    const std::string parent = directory.substr(0, slash);
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "Cannot create the directory " + parent + ": " + std::strerror(errno);
      return false;
    }
  }
  return EnsurePrivateDirectory(directory, error);
}

}  // namespace QzSSO::Server
