// Queries of a bundle given by its path. A path where no directory exists is no bundle, and
// every query of it gives "".
#include "Shared/StdUtil/Platform/Linux/LinuxBundleLayout.h"
#include "Shared/StdUtil/Platform/Linux/LinuxInfoPlist.h"
#include "Shared/StdUtil/Platform/Linux/LinuxPathText.h"
#include "Shared/StdUtil/StdGeneralUtil.h"

namespace Quenthal {
namespace StdUtil {
namespace StdGeneralUtil {

namespace {

template <typename Member>
std::wstring BundleDirectory(const std::wstring& bundlePath, Member member) {
  LinuxPlatform::BundleLayout layout;
  return LinuxPlatform::FindBundleLayout(bundlePath, layout) ? layout.*member : std::wstring();
}

}  // namespace

std::wstring GetBundleContentsDirPathInBundleFile(const std::wstring& bundlePath) {
  return BundleDirectory(bundlePath, &LinuxPlatform::BundleLayout::contents);
}

std::wstring GetBundleFrameworksDirPathInBundleFile(const std::wstring& bundlePath) {
  return BundleDirectory(bundlePath, &LinuxPlatform::BundleLayout::frameworks);
}

std::wstring GetBundlePluginsDirPathInBundleFile(const std::wstring& bundlePath) {
  return BundleDirectory(bundlePath, &LinuxPlatform::BundleLayout::plugins);
}

std::wstring GetBundleResourcesDirPathInBundleFile(const std::wstring& bundlePath) {
  return BundleDirectory(bundlePath, &LinuxPlatform::BundleLayout::resources);
}

std::wstring GetBundleExecutableFilePathInBundleFile(const std::wstring& bundlePath) {
  LinuxPlatform::BundleLayout layout;
  if (!LinuxPlatform::FindBundleLayout(bundlePath, layout)) return std::wstring();
  return LinuxPlatform::BundleExecutableFile(layout);
}

std::wstring GetBundleExecutableDirPathInBundleFile(const std::wstring& bundlePath) {
  return ParentPath(GetBundleExecutableFilePathInBundleFile(bundlePath));
}

std::wstring GetBundleInfoPlistFilePathInBundleFile(const std::wstring& bundlePath) {
  return BundleDirectory(CleanPath(bundlePath), &LinuxPlatform::BundleLayout::infoPlist);
}

std::wstring GetPlistValueFromBundle(const std::wstring& bundlePath, const std::wstring& key) {
  LinuxPlatform::BundleLayout layout;
  if (!LinuxPlatform::FindBundleLayout(CleanPath(bundlePath), layout)) return std::wstring();
  const std::string value = LinuxPlatform::ReadInfoPlistString(layout.infoPlist, LinuxPlatform::ToSystemPath(key));
  return LinuxPlatform::FromSystemPath(value);
}

}  // namespace StdGeneralUtil
}  // namespace StdUtil
}  // namespace Quenthal
