// flock on the lock file, made safe against the file being removed by a server that is just ending.
#include "Server/App/InstanceLock.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QzSSO::Server {

InstanceLock::~InstanceLock() { Release(); }

InstanceLock::Outcome InstanceLock::Acquire(const std::string& lockPath, std::string& error) {
  // A server that ends removes the lock file before unlocking it. Whoever opened the old file in
  // between holds a lock on a name nobody else can find, so after locking, check that the path
  // still leads to the locked file, and start again when it does not.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int descriptor = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
      error = "Cannot open the lock file " + lockPath + ": " + std::strerror(errno);
      return Outcome::kFailed;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      const int flockError = errno;
      ::close(descriptor);
      if (flockError == EWOULDBLOCK) {
        return Outcome::kHeldByAnother;
      }
      error = "Cannot lock " + lockPath + ": " + std::strerror(flockError);
      return Outcome::kFailed;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(descriptor, &held) == 0 && ::stat(lockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      mDescriptor = descriptor;
      mPath = lockPath;
      return Outcome::kAcquired;
    }
    ::close(descriptor);
  }
  error = "The lock file " + lockPath + " keeps being replaced.";
  return Outcome::kFailed;
}

void InstanceLock::Release() {
  if (mDescriptor >= 0) {
    ::unlink(mPath.c_str());
    ::close(mDescriptor);
    mDescriptor = -1;
  }
}

}  // namespace QzSSO::Server
