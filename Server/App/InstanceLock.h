// The lock that makes this server the only one of its name for this user.
#pragma once

#include <string>

namespace QzSSO::Server {

class InstanceLock {
 public:
  enum class Outcome { kAcquired, kHeldByAnother, kFailed };

  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // flock(LOCK_EX | LOCK_NB) on lockPath, created 0600. kFailed sets error.
  Outcome Acquire(const std::string& lockPath, std::string& error);

  // Removes the lock file, then lets the lock go. Also done by the destructor.
  void Release();

 private:
  int mDescriptor = -1;
  std::string mPath;
};

}  // namespace QzSSO::Server
