// Reading the library's files from disk: only regular files, and never waiting on one.
#include <limits>
#include <string>

#include "Shared/StdUtil/Platform/Linux/LinuxPathText.h"
#include "Shared/StdUtil/Platform/Linux/LinuxSystemCalls.h"
#include "Shared/StdUtil/StdGeneralUtil.h"

namespace Quenthal {
namespace StdUtil {
namespace StdGeneralUtil {

bool ReadRegularFile(const std::wstring& path, std::string& contents) {
  if (path.empty()) {
    contents.clear();
    return false;
  }
  return LinuxSystem::ReadSmallFile(LinuxPlatform::ToSystemPath(path), std::numeric_limits<std::size_t>::max(),
                                    contents);
}

bool IsRegularFile(const std::wstring& path) { return LinuxSystem::IsRegularFile(LinuxPlatform::ToSystemPath(path)); }

}  // namespace StdGeneralUtil
}  // namespace StdUtil
}  // namespace Quenthal
