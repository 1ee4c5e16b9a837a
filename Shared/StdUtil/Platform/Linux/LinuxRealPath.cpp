// Canonical paths from the C library, which resolves an absolute path with one query per element.
#include <string>

#include "Shared/StdUtil/Platform/Linux/LinuxSystemCalls.h"
#include "Shared/StdUtil/StdGeneralUtil.h"

namespace Quenthal {
namespace StdUtil {
namespace StdGeneralUtil {

bool ResolveExistingAbsolutePath(const std::string& absolutePath, std::string& resolved) {
  // Two leading separators may name something else than one (POSIX leaves them to the
  // implementation, and the general form keeps them as a root name); left to the general form.
  if (absolutePath.empty() || absolutePath[0] != '/' || absolutePath.compare(0, 2, "//") == 0) return false;
  return LinuxSystem::RealPath(absolutePath, resolved);
}

}  // namespace StdGeneralUtil
}  // namespace StdUtil
}  // namespace Quenthal
