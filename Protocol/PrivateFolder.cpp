// The private-folder check: mkdir 0700, then lstat for kind, owner and mode.
#include "Protocol/PrivateFolder.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace QzSSO::Protocol {

namespace {

std::string ModeText(mode_t mode) {
  return std::to_string((mode >> 6) & 7) + std::to_string((mode >> 3) & 7) + std::to_string(mode & 7);
}

}  // namespace

bool CheckPrivateFolder(const std::string& folder, uid_t uid, std::string& error, bool* missing) {
  if (missing != nullptr) *missing = false;
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) {
    if (missing != nullptr) *missing = errno == ENOENT;
    error = "Cannot inspect the directory " + folder + ": " + std::strerror(errno);
    return false;
  }
  // lstat: a symbolic link, even to a good folder, is "not a directory" here.
  if (!S_ISDIR(status.st_mode)) {
    error = "Refusing " + folder + ": it is not a directory.";
    return false;
  }
  if (status.st_uid != uid) {
    error = "Refusing " + folder + ": it belongs to another user (uid " + std::to_string(status.st_uid) + ").";
    return false;
  }
  if ((status.st_mode & 077) != 0) {
    error = "Refusing " + folder + ": it is open to group or others (mode " + ModeText(status.st_mode) +
            "), it must be 0700.";
    return false;
  }
  return true;
}

bool EnsurePrivateFolder(const std::string& folder, std::string& error) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "Cannot create the directory " + folder + ": " + std::strerror(errno);
    return false;
  }
  return CheckPrivateFolder(folder, ::geteuid(), error);
}

bool EnsurePrivateFolderWithParents(const std::string& folder, std::string& error) {
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    const std::string parent = folder.substr(0, slash);
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "Cannot create the directory " + parent + ": " + std::strerror(errno);
      return false;
    }
  }
  return EnsurePrivateFolder(folder, error);
}

}  // namespace QzSSO::Protocol
