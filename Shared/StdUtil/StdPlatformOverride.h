// Test seam of the platform layer: points one platform answer somewhere else for a scope.
#pragma once

#include <string>

namespace Quenthal {
namespace StdUtil {
namespace StdGeneralUtil {

enum class PlatformPath {
  kProgramFiles,       // GetProgramFilesPath, and where applications are looked up by identifier
  kAppData,            // GetAppDataPath
  kLibraryAppSupport,  // GetLibraryAppSupportPath
  kExecutableFile,     // the running executable's path, and with it the main bundle
};

// While alive, the given platform answer is value instead of what the system says. Overrides
// nest; the destructor restores what was in force before. Not thread-safe: tests only.
class ScopedPlatformOverride {
 public:
  ScopedPlatformOverride(PlatformPath which, std::wstring value);
  ~ScopedPlatformOverride();
  ScopedPlatformOverride(const ScopedPlatformOverride&) = delete;
  ScopedPlatformOverride& operator=(const ScopedPlatformOverride&) = delete;

 private:
  PlatformPath mWhich;
  bool mHadPrevious;
  std::wstring mPrevious;
};

}  // namespace StdGeneralUtil
}  // namespace StdUtil
}  // namespace Quenthal
