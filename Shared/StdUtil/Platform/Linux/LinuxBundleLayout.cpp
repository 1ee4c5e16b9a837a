// Telling bundle layouts apart on disk and naming their directories.
#include "Shared/StdUtil/Platform/Linux/LinuxBundleLayout.h"

#include "Shared/StdUtil/Platform/Linux/LinuxInfoPlist.h"
#include "Shared/StdUtil/Platform/Linux/LinuxPathText.h"
#include "Shared/StdUtil/Platform/Linux/LinuxSystemCalls.h"
#include "Shared/StdUtil/StdGeneralUtil.h"

namespace Quenthal {
namespace StdUtil {
namespace LinuxPlatform {

namespace {

using StdGeneralUtil::JoinPath;

bool IsDirectory(const std::wstring& path) {
  return LinuxSystem::KindOfEntry(ToSystemPath(path)) == LinuxSystem::EntryKind::kDirectory;
}

BundleLayout ShallowBundleLayout(const std::wstring& versionDirectory) {
  BundleLayout layout;
  layout.contents = versionDirectory;
  layout.resources = JoinPath(versionDirectory, L"Resources");
  layout.infoPlist = JoinPath(layout.resources, L"Info.plist");
  layout.frameworks = JoinPath(versionDirectory, L"Frameworks");
  layout.plugins = JoinPath(versionDirectory, L"PlugIns");
  layout.executableDir = versionDirectory;
  return layout;
}

// Versions/Current names the version that is in use; like NSBundle we answer with that
// version's own directory (Versions/A), so that paths do not change meaning when Current is
// moved. A Current that is a real directory, or a link leading elsewhere, is used as it is.
std::wstring CurrentVersionDirectory(const std::wstring& bundle) {
  const std::wstring versions = JoinPath(bundle, L"Versions");
  const std::wstring current = JoinPath(versions, L"Current");
  const std::wstring target = FromSystemPath(LinuxSystem::ReadSymbolicLink(ToSystemPath(current)));
  const bool namesSibling =
      !target.empty() && target.find(L'/') == std::wstring::npos && target != L"." && target != L"..";
  return namesSibling ? JoinPath(versions, target) : current;
}

}  // namespace

BundleLayout DeepBundleLayout(const std::wstring& bundle) {
  BundleLayout layout;
  layout.contents = JoinPath(bundle, L"Contents");
  layout.infoPlist = JoinPath(layout.contents, L"Info.plist");
  layout.resources = JoinPath(layout.contents, L"Resources");
  layout.frameworks = JoinPath(layout.contents, L"Frameworks");
  layout.plugins = JoinPath(layout.contents, L"PlugIns");
  layout.executableDir = JoinPath(layout.contents, L"MacOS");
  return layout;
}

BundleLayout FlatBundleLayout(const std::wstring& directory) {
  BundleLayout layout;
  layout.contents = directory;
  layout.infoPlist = JoinPath(directory, L"Info.plist");
  layout.resources = directory;
  layout.frameworks = JoinPath(directory, L"Frameworks");
  layout.plugins = JoinPath(directory, L"PlugIns");
  layout.executableDir = directory;
  return layout;
}

bool FindBundleLayout(const std::wstring& bundle, BundleLayout& layout) {
  if (bundle.empty() || !IsDirectory(bundle)) return false;
  if (IsDirectory(JoinPath(bundle, L"Contents"))) {
    layout = DeepBundleLayout(bundle);
  } else if (IsDirectory(JoinPath(bundle, L"Versions/Current"))) {
    layout = ShallowBundleLayout(CurrentVersionDirectory(bundle));
  } else if (IsDirectory(JoinPath(bundle, L"Resources"))) {
    layout = ShallowBundleLayout(bundle);
  } else {
    layout = FlatBundleLayout(bundle);
  }
  return true;
}

std::wstring BundleExecutableFile(const BundleLayout& layout) {
  const std::string name = ReadInfoPlistString(layout.infoPlist, "CFBundleExecutable");
  if (name.empty()) return std::wstring();
  const std::wstring executable = JoinPath(layout.executableDir, FromSystemPath(name));
  return LinuxSystem::KindOfEntry(ToSystemPath(executable)) == LinuxSystem::EntryKind::kOther ? executable
                                                                                              : std::wstring();
}

}  // namespace LinuxPlatform
}  // namespace StdUtil
}  // namespace Quenthal
