// Finding a loaded shared library by its file name in the loader's list of loaded objects.
#include <string>

#include "Shared/StdUtil/Platform/Linux/LinuxPathText.h"
#include "Shared/StdUtil/Platform/Linux/LinuxSystemCalls.h"
#include "Shared/StdUtil/StdGeneralUtil.h"

namespace Quenthal {
namespace StdUtil {
namespace StdGeneralUtil {

// The path is the one the loader holds, as the object was opened: absolute for objects found
// along a search path, as given to dlopen otherwise. Names match exactly, letter case included.
std::wstring GetModuleFilePath(const std::wstring& fileName) {
  if (fileName.empty()) return std::wstring();
  const std::string wanted = LinuxPlatform::ToSystemPath(fileName);
  for (const std::string& path : LinuxSystem::LoadedSharedObjectPaths()) {
    const std::string::size_type slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name == wanted) return LinuxPlatform::FromSystemPath(path);
  }
  return std::wstring();
}

std::wstring GetModuleDirPath(const std::wstring& fileName) { return ParentPath(GetModuleFilePath(fileName)); }

std::wstring GetModuleRealFilePath(const std::wstring& fileName) {
  const std::wstring loaderPath = GetModuleFilePath(fileName);
  if (loaderPath.empty()) return loaderPath;
  std::string resolved;
  return LinuxSystem::RealPath(LinuxPlatform::ToSystemPath(loaderPath), resolved)
             ? LinuxPlatform::FromSystemPath(resolved)
             : loaderPath;
}

}  // namespace StdGeneralUtil
}  // namespace StdUtil
}  // namespace Quenthal
