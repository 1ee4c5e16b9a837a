// The standard folders on Linux. They are fixed places, not read from the environment: the
// library reads no environment variables.
#include "Shared/StdUtil/Platform/Linux/LinuxPathText.h"
#include "Shared/StdUtil/Platform/Linux/LinuxPlatformOverride.h"
#include "Shared/StdUtil/Platform/Linux/LinuxSystemCalls.h"
#include "Shared/StdUtil/StdGeneralUtil.h"

namespace Quenthal {
namespace StdUtil {
namespace StdGeneralUtil {

namespace {

std::wstring OverriddenOr(PlatformPath which, const std::wstring& systemAnswer) {
  std::wstring value;
  return LinuxPlatform::FindPlatformOverride(which, value) ? value : systemAnswer;
}

}  // namespace

// Add-on applications live in /opt.
std::wstring GetProgramFilesPath() { return OverriddenOr(PlatformPath::kProgramFiles, L"/opt"); }

// The user's data folder under the home directory that the password database gives; "" when it
// gives none.
std::wstring GetAppDataPath() {
  std::wstring value;
  if (LinuxPlatform::FindPlatformOverride(PlatformPath::kAppData, value)) return value;
  const std::string home = LinuxSystem::CurrentUserHomeDirectory();
  if (home.empty()) return std::wstring();
  return JoinPath(LinuxPlatform::FromSystemPath(home), L".local/share");
}

// Machine-wide data installed by the administrator, outside the package manager's tree.
std::wstring GetLibraryAppSupportPath() { return OverriddenOr(PlatformPath::kLibraryAppSupport, L"/usr/local/share"); }

}  // namespace StdGeneralUtil
}  // namespace StdUtil
}  // namespace Quenthal
