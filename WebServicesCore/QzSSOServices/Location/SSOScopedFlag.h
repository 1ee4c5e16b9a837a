// Raising a flag of the resolver for one scope.
#pragma once

namespace Quenthal {
namespace SSO {

// Sets a flag for the life of the scope and restores what it held before, also when the scope
// is left by an exception.
class ScopedFlag {
 public:
  explicit ScopedFlag(bool& flag) : mFlag(flag), mPrevious(flag) { mFlag = true; }
  ~ScopedFlag() { mFlag = mPrevious; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& mFlag;
  bool mPrevious;
};

}  // namespace SSO
}  // namespace Quenthal
